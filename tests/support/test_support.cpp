/*
 * Creates scratch directories, moves whole files in and out as raw bytes, and counts open
 * descriptors; write and directory-creation failures throw.
 */
#include "tests/support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/talvo-test-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path = name.data();
}

TempDir::~TempDir() {
    // The error_code overload reports failure without throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string read_stream(std::FILE* stream) {
    std::fflush(stream);
    // The current position is taken as the length, so the stream must stand at its end; ftell's -1
    // yields an empty string.
    long end = std::ftell(stream);
    std::rewind(stream);
    std::string bytes(end > 0 ? static_cast<size_t>(end) : 0, '\0');
    size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), stream);
    bytes.resize(got);
    // Repositioning lets the caller resume writing after the read, at the end.
    std::fseek(stream, 0, SEEK_END);
    return bytes;
}

size_t open_descriptors() {
    size_t count = 0;
    // The iterator's own descriptor is counted too, so compare counts rather than reading one as
    // absolute.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}
