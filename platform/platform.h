// The host service layer: the console, keyboard, break handling, speaker,
// files, directory search, time stamps and the program file, offered under
// the names of the PC and DOS services that the rest of TALVO was written
// against. This header is the only interface to the host; nothing outside
// platform/ includes a POSIX header.
//
// One source file per host service:
//   terminal.cpp  the console (controlling terminal or standard error),
//                 the bell, delays, cursor visibility
//   keyboard.cpp  key reading and key codes
//   signals.cpp   break, terminal restore on every way out, stop/continue
//   files.cpp     standard output, streams, lengths, sizes, time stamps
//   find.cpp      directory search and the name.extension wildcard matcher
//   clock.cpp     local time
//   program.cpp   the program's own file and its safe replacement
//   processors.cpp  the processors the program may use
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---------------------------------------------------------------- start-up

// Opens the console, puts the terminal into key-by-key mode and installs the
// signal handlers that give the terminal back on every way out. Called once,
// first thing in the run; calling it again does nothing.
void host_start();

// ----------------------------------------------------------------- console

// Console state. At start the attribute is 07h (no terminal can be asked
// for the attribute under the cursor); rows is the terminal's height, 25
// when unknown. column and row are the tracked cursor position, 1-based.
struct ConsoleInfo {
    int attr;
    int rows;
    int column;
    int row;
};

ConsoleInfo console_get_info();
void console_set_attr(int attr);
// Writes one code page 437 character at the cursor. CR returns to column 1,
// LF moves one row down (to column 1 as well where the terminal makes LF a
// new line: always write CR first), BEL rings the terminal bell, BS moves
// one column left; after the 80th column the cursor wraps to the next row.
// Without a terminal the text goes to standard error as it is, without bell
// and without line breaks of the console's own.
void console_put_char(unsigned char c);
void console_put_text(const char* text);
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_clear_eol();
void console_clear_screen();
void console_cursor_pos(int* column, int* row);
// Stores exactly that cell (control codes shown as their glyphs); the
// cursor does not move.
void console_write_cell(int column, int row, unsigned char c, int attr);
// Writes out what the console holds in its buffer. The console flushes by
// itself before every wait for a key, every delay and every way out.
void console_flush();
// True when the console is a real terminal (false: standard error, where
// the status line must not appear; clearing, cells, colours and the cursor
// have no effect there).
bool console_is_terminal();
// The console's width: 80 columns, or the terminal's own width when it is
// narrower. The console wraps its lines after that many columns itself
// (80 when unknown or without a terminal).
int console_width();

// ---------------------------------------------------------------- keyboard

// Key codes: scan code in the high byte, character code in the low byte.
enum : uint16_t {
    KEY_CTRL_BREAK = 0x0000,
    KEY_ESC = 0x011B,
    KEY_CTRL_Q = 0x1011,
    KEY_ENTER = 0x1C0D,
    KEY_S_LOWER = 0x1F73,
    KEY_S_UPPER = 0x1F53,
    KEY_CTRL_C = 0x2E03,
    KEY_SPACE = 0x3920,
    KEY_FUNCTION = 0x4800,  // any escape sequence: a function or arrow key
};

// Non-zero when a key waits (a recorded break counts as a waiting Ctrl-C).
int bios_key_ready();
// Waits for a key and removes it. A break recorded before or while waiting
// gives KEY_CTRL_BREAK (KEY_CTRL_C when bios_key_ready showed it); without
// a terminal it gives KEY_ENTER at once, and when the terminal is gone
// KEY_ESC.
uint16_t bios_read_key();

// ------------------------------------------------------------------ break

// Acts on a recorded Ctrl-C: gives the terminal back and ends the program at
// once with exit status 130, without exit handlers and without writing out
// standard output.
void dos_break_check();

// --------------------------------------------------------- speaker, delay

void speaker_on(int hz);
void speaker_off();
void delay_ms(int milliseconds);

// -------------------------------------------------- display page, cursor

int bios_active_page();
void bios_select_page(int page);
uint16_t bios_get_cursor_shape(int page);
// 2000h hides the cursor; any shape read before shows it.
void bios_set_cursor_shape(uint16_t shape);

// ------------------------------------------------------------------ files

// True when the stream is a character device (a terminal, /dev/null).
// Standard output that was closed when the program started is no device.
bool dos_is_device(std::FILE* stream);
// True when the stream is a regular file (one that can be cut back).
bool dos_is_regular_file(std::FILE* stream);
void set_binary_mode(std::FILE* stream);
// Opens a regular file for binary reading without ever blocking (FIFOs,
// devices and directories are refused). Null on any failure.
std::FILE* dos_open_read(const char* path);
// Time and date words of the open file's modification time, local time,
// clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58. 0 on success.
int dos_get_file_time(std::FILE* stream, uint16_t* time, uint16_t* date);
int dos_set_file_time(std::FILE* stream, uint16_t time, uint16_t date);
// Length of the open file; -1 on failure. The position is unchanged.
int32_t dos_file_length(std::FILE* stream);
// Cuts the file to the length; 0 on success.
int dos_change_size(std::FILE* stream, int32_t length);
// The next byte of a buffered stream, EOF at its end or on an error. The
// stream belongs to one thread, so no locking is done per byte.
int dos_read_byte(std::FILE* stream);

// ------------------------------------------------------- directory search

enum : uint8_t {
    ATTR_DIRECTORY = 0x10,
    MASK_FILES = 0x07,
    MASK_FILES_AND_DIRECTORIES = 0x17,
};

// One directory search. The public fields describe the current entry; the
// rest carries the search from one match to the next.
struct FindRecord {
    uint8_t attribute = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    int32_t size = 0;
    std::string name;

    std::vector<std::string> matches;
    int mask = 0;
    size_t next = 0;
    std::string directory;  // the pattern's directory part, "" for the current one
};

// Lists the pattern's directory (its directory part, or the current one) in
// byte order of the names and returns the entries whose name matches the
// final component. Regular files are files; directories carry 10h and come
// only with mask 17h; nothing else is ever returned. 0 when found.
int dos_find_first(const char* pattern, int mask, FindRecord* record);
int dos_find_next(FindRecord* record);
// The name.extension wildcard rules: both texts are split at their last
// dot; names match names and extensions match extensions; "*" matches any
// run, "?" any one character or nothing at the end of the part.
bool wildcard_match(const char* pattern_component, const char* name);

// ------------------------------------------------------------------- time

struct LocalTime {
    int year;    // e.g. 2026
    int month;   // 1..12
    int day;     // 1..31
    int hour;    // 0..23
    int minute;
    int second;
};
LocalTime host_local_time();

// ------------------------------------------------------------ processors

// The processors this process may run on (its affinity mask), fewer where
// the CPU quota of its control group allows less; at least 1. Reads system
// files: ask once.
int host_processor_count();

// ---------------------------------------------------------- program file

// The path of the running program's own file: /proc/self/exe, else
// argument 0 searched along PATH. Empty when it cannot be found.
std::string host_program_path(const char* argv0);

// A file rewritten through a complete copy in its own directory, which then
// replaces it in one step: the original is never touched until the rename.
struct ReplaceFile {
    std::string target;
    std::string temporary;
    std::FILE* stream = nullptr;  // the copy, open for update, at byte 0

    // The original's state when the copy was made, given to the copy on
    // commit: permission bits, owner, and access and modification times.
    unsigned original_mode = 0;
    unsigned original_uid = 0;
    unsigned original_gid = 0;
    int64_t original_atime_sec = 0;
    long original_atime_nsec = 0;
    int64_t original_mtime_sec = 0;
    long original_mtime_nsec = 0;
};

// Makes the copy. 0 on success; on failure nothing is left behind.
int replace_file_begin(const char* path, ReplaceFile* replace);
// Gives the copy the original's mode, owner (where permitted) and exact
// modification time, writes it to disk and renames it over the original.
// 0 on success; on failure the copy is removed and the original stays.
int replace_file_commit(ReplaceFile* replace);
// Removes the copy; the original stays as it was.
void replace_file_abort(ReplaceFile* replace);
