// Fuzz target of the path operations: path_split, path_merge, the
// name.extension wildcard matcher and map_second_name on arbitrary texts.
//
// Input: up to three texts separated by NUL bytes. Checked on every input:
// a split path merges back to the whole path, leading blanks included; the parts
// and flags agree with each other; the matcher ends and a pattern without
// wildcards matches only its own text; map_second_name keeps the second
// pattern's directory and fills "*" and ".*" from the first name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pairing/pairing.h"
#include "platform/platform.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "path check failed: %s for \"%s\"\n", what, text.c_str());
    std::abort();
}

bool has_wildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

void check_split(const std::string& path) {
    PathParts parts;
    const int flags = path_split(path.c_str(), &parts);
    if (!parts.drive.empty() || (flags & HAS_DRIVE)) fail("a drive", path);
    const std::string joined = parts.directory + parts.name + parts.extension;
    if (joined != path) fail("parts do not join to the path", path);
    const std::string merged = path_merge(parts.drive, parts.directory, parts.name, parts.extension);
    if (merged != joined) {
        // path_merge adds a "/" after a directory that lacks one: that is
        // the only change it may make.
        const bool slash_added = !parts.directory.empty() && parts.directory.back() != '/' &&
                                 merged == parts.directory + "/" + parts.name + parts.extension;
        if (!slash_added) fail("merge changes the path", path);
    }
    if (((flags & HAS_NAME) != 0) != !parts.name.empty()) fail("name flag", path);
    if (((flags & HAS_EXTENSION) != 0) != !parts.extension.empty()) fail("extension flag", path);
    if (((flags & HAS_DIRECTORY) != 0) != !parts.directory.empty()) fail("directory flag", path);
    if (((flags & HAS_WILDCARDS) != 0) != (has_wildcard(parts.name) || has_wildcard(parts.extension))) {
        fail("wildcard flag", path);
    }
    if (!parts.extension.empty() && parts.extension[0] != '.') fail("extension without its dot", path);
    if (parts.extension.find('.', 1) != std::string::npos) fail("two dots in the extension", path);
    if (parts.name.find('/') != std::string::npos || parts.extension.find('/') != std::string::npos) {
        fail("separator in the final component", path);
    }
    if (!parts.directory.empty() && parts.directory.back() != '/' && !parts.name.empty()) {
        fail("directory not ended by a separator before a name", path);
    }
}

void check_match(const std::string& pattern, const std::string& name) {
    const bool matched = wildcard_match(pattern.c_str(), name.c_str());
    if (!has_wildcard(pattern) && matched != (pattern == name)) {
        // Without wildcards only the text itself matches (the extensionless
        // name and the name with a lone dot are the one allowed exception).
        if (!(pattern + "." == name || name + "." == pattern)) fail("plain pattern", pattern + " | " + name);
    }
    if (!has_wildcard(name) && !wildcard_match(name.c_str(), name.c_str())) fail("name does not match itself", name);
    if (pattern == "*" || pattern == "*.*") {
        if (name.find('/') == std::string::npos && !wildcard_match("*.*", name.c_str())) {
            fail("*.* misses a name", name);
        }
    }
}

void check_map(const std::string& second, const std::string& first) {
    if (second.empty()) return;
    PathParts pattern;
    path_split(second.c_str(), &pattern);
    // The first name is a directory entry: its final component, split at
    // its last dot.
    std::string component = first.substr(first.find_last_of('/') + 1);
    const size_t dot = component.find_last_of('.');
    const std::string file_name = component.substr(0, dot);
    const std::string file_extension = dot == std::string::npos ? "" : component.substr(dot);
    const std::string mapped = map_second_name(second.c_str(), first.c_str());
    std::string expected = pattern.directory;
    expected += (pattern.name == "*" || pattern.name == "?") ? file_name : pattern.name;
    if (pattern.extension == ".*" || pattern.extension == ".?") {
        expected += file_extension;
    } else {
        expected += pattern.extension;
    }
    if (mapped != expected) fail("mapped name", second + " | " + first + " -> " + mapped);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string texts[3];
    int n = 0;
    for (size_t i = 0; i < size && n < 3; ++i) {
        if (data[i] == 0) {
            ++n;
        } else {
            texts[n] += static_cast<char>(data[i]);
        }
    }
    for (const std::string& t : texts) check_split(t);
    check_match(texts[0], texts[1]);
    check_match(texts[1], texts[0]);
    if (!texts[2].empty()) check_match(texts[2], texts[1]);
    check_map(texts[0], texts[1]);
    return 0;
}
