// The host service layer: the console, keyboard, break handling, speaker,
// files, directory search, time stamps and the program file, offered under
// the names of the PC and DOS services that the rest of TALVO was written
// against. This header is the only interface to the host; nothing outside
// platform/ includes a POSIX header.
//
// One source file per host service:
//   terminal.cpp  the console (controlling terminal or standard error),
//                 the bell, delays, cursor visibility
//   text.cpp      how the terminal shows text: character set, glyphs, widths
//   keyboard.cpp  key reading and key codes
//   signals.cpp   break, terminal restore on every way out, stop/continue,
//                 signals kept off the worker threads
//   files.cpp     standard output, streams, lengths, sizes, time stamps
//   find.cpp      directory search and the name.extension wildcard matcher
//   clock.cpp     local time, and a clock for lengths of time
//   program.cpp   the program's own file and its safe replacement
//   processors.cpp  the processors the program may use
//   rights.cpp    the user and group IDs the program runs with
//   memory.cpp    large buffers on large pages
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

// Called first by every worker thread: signals sent to the program are
// then handled by its main thread alone.
void host_worker_thread_start();

// When the program runs with other user or group IDs than its user's own
// (a copy installed set-user-ID or set-group-ID), sets every ID to the
// user's real ones for good. Called before anything is opened. False when
// the IDs could not be given up; the run must then end.
bool host_give_up_extra_rights();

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
// Writes text (names, messages, the program's own words) at the cursor:
// CR, LF, BEL and BS act as with console_put_char, every other byte is
// shown as terminal_text_unit says, so that on a UTF-8 terminal a UTF-8
// name appears as its characters. A character wider than what is left of
// the row starts the next one.
void console_put_text(const char* text);
// console_put_text of the formatted text.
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
// True while the program is in the terminal's foreground process group.
// Only then do the status line, the bell and the cursor changes reach the
// terminal, and only then are its settings changed: a run in the background
// leaves the shell's screen alone. False without a terminal.
bool console_in_foreground();
// Counts the times the program was continued (after a stop, or by the
// shell bringing it to the front). What it drew before may be gone from
// the screen then.
unsigned console_continue_count();
// Returns once the program is in the terminal's foreground: a run in the
// background stops, as a read from the terminal would stop it, until it is
// brought to the front. Returns at once when nobody can do that (no
// terminal, or a process group that the shell has left behind).
void console_wait_for_foreground();

// -------------------------------------------------------------------- text

// How the terminal shows text, the same for the console and for lines
// written straight to standard output. On a UTF-8 terminal (the locale's
// character set is UTF-8) a valid UTF-8 character that the terminal prints
// is shown as itself; every other byte is shown as its code page 437
// glyph, among them the control characters (C0, DEL, and the C1 controls
// U+0080 to U+009F, which terminals take as the start of control
// sequences) and the bytes of the characters that would change the layout
// or show as nothing (format characters such as the bidirectional
// overrides and the zero-width spaces, line and paragraph separators,
// fillers, variation selectors and tags). Elsewhere a byte is sent as it is where it is printable
// (20h to 7Eh, A0h to FFh), and as "?" where it is not. Either way BEL, BS,
// LF and CR are shown as "?": the console acts on them only when they are
// the program's own, and never asks this routine about them then.
struct TextUnit {
    size_t length;      // bytes of the text that it shows, at least 1
    const char* bytes;  // what the terminal is sent for them
    size_t count;       // how many bytes that is
    int columns;        // columns it takes on the screen: 0, 1 or 2
};
// The unit at the start of a text that is not empty: one character with
// the zero-width characters that follow it, or one byte.
TextUnit terminal_text_unit(const char* text);
// The columns that the text takes on the screen, unit by unit.
int terminal_text_columns(const char* text);
// The unit as a UTF-8 terminal shows it, whatever the terminal in use
// takes: for a listing written as UTF-8 text.
TextUnit utf8_text_unit(const char* text);
// The UTF-8 text of the code page 437 glyph of the byte (00h: a blank).
const char* cp437_glyph_utf8(unsigned char c);
// What the terminal is sent for the byte shown as its code page 437 glyph
// (a raw cell, the dump's characters, the information screens).
const char* terminal_glyph(unsigned char c);
// For the tests: shows text as a UTF-8 terminal (C.UTF-8) or the C locale
// would.
void text_set_utf8_for_test(bool utf8);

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
    KEY_RESUMED = 0xFFFF,   // no key: see bios_read_key_or_resume
};

// Non-zero when a key waits (a recorded break counts as a waiting Ctrl-C).
int bios_key_ready();
// Waits for a key and removes it. A break recorded before or while waiting
// gives KEY_CTRL_BREAK (KEY_CTRL_C when bios_key_ready showed it); without
// a terminal it gives KEY_ENTER at once, and when the terminal is gone
// KEY_ESC.
uint16_t bios_read_key();
// The same wait, for a key that answers a prompt: it gives KEY_RESUMED
// instead, at once, when console_continue_count is no longer the count
// given (the program was stopped and continued since the prompt was
// drawn), so that the caller draws its prompt again and waits anew.
uint16_t bios_read_key_or_resume(unsigned continue_count);

// ------------------------------------------------------------------ break

// Acts on a recorded Ctrl-C: gives the terminal back and ends the program at
// once with exit status 130, without exit handlers and without writing out
// standard output.
void dos_break_check();
// Whether a Ctrl-C is recorded and waits for the next break check: for
// work that makes its break checks only when one is due.
bool host_break_recorded();
// From here on a break ends the program as soon as it arrives, the same
// way, instead of at the next break check: for a redirected listing, whose
// writes may wait on a pipe that nobody reads.
void host_break_ends_at_once();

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
// True when both streams write to one file that is not a device (the same
// device and inode: a file, a pipe or a socket), as standard output and
// standard error do after "> log 2>&1", whether they share one open file
// description or were opened apart ("> log 2>> log"): either way text
// written to both lands in that one file.
bool dos_is_same_file(std::FILE* first, std::FILE* second);
void set_binary_mode(std::FILE* stream);
// Opens a regular file for binary reading without ever blocking (FIFOs,
// devices and directories are refused). Null on any failure.
std::FILE* dos_open_read(const char* path);

// A regular file open for reading by descriptor, with what the one look at
// it on opening gave: its length and the time and date words of its last
// change (local time, clamped as for dos_get_file_time).
struct ReadFile {
    int descriptor = -1;
    int64_t length = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    bool blocking = false;  // false while the descriptor is non-blocking
};
// Opens a regular file as dos_open_read does (never blocking at the open;
// FIFOs, devices and directories are refused). 0 on success; on failure
// nothing is held and the record is closed.
int dos_open_file(const char* path, ReadFile* file);
// Reads up to size bytes at the file's position into the buffer. A read
// interrupted by a signal makes a break check (dos_break_check) and is made
// again; one that would block puts the descriptor into blocking mode and is
// made again. The bytes read (0 at the end of the file), or -1 on an error.
long dos_read_file(ReadFile* file, void* buffer, size_t size);
// Reads up to size bytes from the given offset of the file into the buffer,
// leaving the file's position alone; several threads may read one file at
// once. A read interrupted by a signal is made again (the caller makes the
// break checks); one that would block makes the descriptor blocking once.
// The bytes read (0 at the end of the file), or -1 on an error.
long dos_read_file_at(ReadFile* file, void* buffer, size_t size, int64_t offset);
// Closes the file if it is open; the record is left closed.
void dos_close_file(ReadFile* file);
// Time and date words of the open file's modification time, local time,
// clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58. 0 on success.
int dos_get_file_time(std::FILE* stream, uint16_t* time, uint16_t* date);
int dos_set_file_time(std::FILE* stream, uint16_t time, uint16_t date);
// Length of the open file, in 64 bits; -1 on failure. The position is
// unchanged.
int64_t dos_file_length(std::FILE* stream);
// Writes out what the stream holds and closes it; 0 when both succeeded
// (a file system may report a failed write only at the close).
int dos_close(std::FILE* stream);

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
    int64_t size = 0;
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
// Milliseconds of a clock that only moves forward (for how long something
// has lasted).
int64_t clock_milliseconds();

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
// Symbolic links on the way are resolved and the real file is replaced; a
// hard link is not kept (the name used gets the new file). Replacements of
// one file are serialised: the file is locked before it is copied, and the
// copy is locked before it takes the file's place. The locks stay held
// after the commit until replace_file_release, the next replacement or the
// end of the program, so that what the caller reports about the new file
// is still true when it is reported.
struct ReplaceFile {
    std::string target;           // the path as given
    std::string file;             // the real file it names
    std::string temporary;        // the copy's name beside it, while it has one
    std::FILE* stream = nullptr;  // the copy, open for update, at byte 0
    bool unnamed = false;         // the copy has no name until the commit
    int directory = -1;           // the real file's directory
    int original = -1;            // the original, open and locked
    int copy_lock = -1;           // the copy, open for reading and locked, from
                                  // just before its rename (both kept by the
                                  // commit)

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

// Waits for the lock on the file and makes the copy. When the lock is not
// had within about a second, waiting (when given) is called with true as
// the wait goes on, and with false once it has ended. 0 on success; on
// failure nothing is left behind and nothing stays locked.
int replace_file_begin(const char* path, ReplaceFile* replace, void (*waiting)(bool) = nullptr);
// Gives the copy the original's owner (where permitted), mode, extended
// attributes and exact times, writes it to disk and renames it over the
// original, provided the name still holds the original (another file put
// there meanwhile stays). 0 on success; on failure (an attribute that the
// copy cannot take among them) the copy is removed, the file under the
// name stays and nothing stays locked.
int replace_file_commit(ReplaceFile* replace);
// Removes the copy and lets go of the locks; the original stays as it was.
void replace_file_abort(ReplaceFile* replace);
// Lets go of the locks that the last commit kept.
void replace_file_release();

// ------------------------------------------------------------ memory

// A buffer of at least the given size in fresh pages of its own, whose
// byte `lead` (below 4096) starts a large page, advised to be backed by
// large pages where the system has them: a buffer of many megabytes that is
// written whole then costs a few page faults instead of thousands, and
// reads from a file go to an aligned place. Null when the system has no
// memory for it. Given back with memory_give_back_large and the same size
// and lead.
void* memory_take_large(size_t bytes, size_t lead);
void memory_give_back_large(void* buffer, size_t bytes, size_t lead);
