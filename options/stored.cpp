// Writing the effective options into the program file as its new defaults.
//
// A running executable cannot be opened for writing, and rewriting a mapped
// program in place could change the running process, so the record is
// written into a complete copy of the program file that then replaces the
// file in one step (with the original's mode, owner, extended attributes
// and modification time). The replacement keeps the program file locked
// until the run ends, so that the report printed after the update, or the
// error, is still true when it is printed.
#include "options/options.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "console/errors.h"
#include "console/status.h"
#include "console/text.h"
#include "platform/platform.h"

namespace {

constexpr size_t MARKER_SIZE = sizeof(stored_defaults.option_marker);

[[noreturn]] void update_failed() { fatal_error("couldn't update default options", false); }

[[noreturn]] void update_failed(ReplaceFile* replace) {
    replace_file_abort(replace);
    update_failed();
}

// The program file whose update this run waits for.
const char* waited_for = "";

// While the update waits for the lock of another update: a status line on
// the screen, or a line of its own on standard error without one.
void show_lock_wait(bool waiting) {
    const std::string text = format_text("Waiting for another update of %s", waited_for);
    if (console_is_terminal()) {
        show_status(waiting ? text.c_str() : "");
    } else if (waiting) {
        console_print("%s\r\n", console_safe(text.c_str()).c_str());
    }
    console_flush();
}

// The marker as the record in memory holds it. It is read from the object
// at run time, never written as a constant: a constant would sit in the
// program file before the record, and the search would find it there.
void read_marker(uint8_t marker[MARKER_SIZE]) {
    const volatile uint8_t* source = stored_defaults.option_marker;
    for (size_t i = 0; i < MARKER_SIZE; ++i) marker[i] = source[i];
}

// Position of the first byte of the first occurrence of the marker, read
// from the stream's current position byte by byte; -1 when the file ends
// first.
int32_t find_marker(std::FILE* stream, const uint8_t marker[MARKER_SIZE]) {
    uint8_t window[MARKER_SIZE] = {};
    int64_t position = 0;  // bytes read so far
    for (int c; (c = std::fgetc(stream)) != EOF;) {
        std::memmove(window, window + 1, MARKER_SIZE - 1);
        window[MARKER_SIZE - 1] = static_cast<uint8_t>(c);
        ++position;
        if (position >= static_cast<int64_t>(MARKER_SIZE) &&
            std::memcmp(window, marker, MARKER_SIZE) == 0) {
            const int64_t start = position - static_cast<int64_t>(MARKER_SIZE);
            return start > INT32_MAX ? -1 : static_cast<int32_t>(start);
        }
    }
    return -1;
}

// A file that nobody may write to (no write permission bit at all) counts
// as read-only and is left alone, even though its directory would let it
// be replaced.
bool marked_read_only(const char* path) {
    using std::filesystem::perms;
    std::error_code error;
    const perms mode = std::filesystem::status(path, error).permissions();
    if (error) return true;
    return (mode & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none;
}

}  // namespace

void write_stored_defaults(const char* path) {
    if (marked_read_only(path)) update_failed();

    ReplaceFile replace;
    waited_for = path;
    if (replace_file_begin(path, &replace, show_lock_wait) != 0) update_failed();
    std::FILE* copy = replace.stream;

    uint8_t marker[MARKER_SIZE];
    read_marker(marker);
    if (stored_defaults.record_offset == 0) {
        const int32_t found = find_marker(copy, marker);
        if (found <= 0) update_failed(&replace);
        stored_defaults.record_offset = found;
    }

    // The record's place must still hold the record: a position that lies
    // elsewhere (or beyond the end) would overwrite other bytes of the
    // program.
    uint8_t present[MARKER_SIZE] = {};
    if (stored_defaults.record_offset <= 0 ||
        std::fseek(copy, stored_defaults.record_offset, SEEK_SET) != 0 ||
        std::fread(present, 1, MARKER_SIZE, copy) != MARKER_SIZE ||
        std::memcmp(present, marker, MARKER_SIZE) != 0)
        update_failed(&replace);

    std::memcpy(working_options.option_marker, marker, MARKER_SIZE);
    working_options.record_offset = stored_defaults.record_offset;

    if (std::fseek(copy, working_options.record_offset, SEEK_SET) != 0 ||
        std::fwrite(&working_options, 1, sizeof working_options, copy) != sizeof working_options ||
        std::fflush(copy) != 0)
        update_failed(&replace);

    // The commit removes the copy itself when it fails.
    if (replace_file_commit(&replace) != 0) update_failed();

    std::FILE* check = dos_open_read(path);
    if (!check) update_failed();
    const bool positioned = std::fseek(check, working_options.record_offset, SEEK_SET) == 0;
    stored_defaults = cleared_options;
    if (positioned) std::fread(&stored_defaults, 1, sizeof stored_defaults, check);
    std::fclose(check);
    if (std::memcmp(&working_options, &stored_defaults, sizeof stored_defaults) != 0)
        update_failed();
}
