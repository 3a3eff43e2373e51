// The scripted terminal: every terminal operation of platform/platform.h
// works on one FakeTerminal record instead of a real console.
#include "tests/support/fake_terminal.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Keeps the whole state of the simulated console in one record, which the platform functions below
// read and change and which tests reach through fake_terminal(). Written text goes through
// put_one, which stores it, tracks the cursor and merges neighbouring characters into one event;
// the other recorded operations add an event of their own. Key reads go through next_key, which
// takes scripted keys in a fixed order and fails the test when none is left. The state outlives a
// single test, so it has to be reset between tests.
FakeTerminal fake;

constexpr int console_columns = 80;

// Pads with zeros to at least the given width but does not cut longer values, which is why
// attributes are masked to one byte before they come here: 7 with two digits gives "07".
std::string hex_text(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

void record(const std::string& event) { fake.events.push_back(event); }

bool echo_wanted() { return fake.echo_to_stderr || std::getenv("TALVO_FAKE_ECHO") != nullptr; }

void next_row() {
    if (fake.row < fake.rows) fake.row += 1;  // else the screen scrolls up
}

// Text and event are stored before the cursor moves, so control characters are kept too. Any other
// event in between, such as a clear_eol, ends the current "text:" entry and the next character
// starts a new one.
void put_one(unsigned char c) {
    fake.text += static_cast<char>(c);
    if (!fake.events.empty() && fake.events.back().rfind("text:", 0) == 0) {
        fake.events.back() += static_cast<char>(c);
    } else {
        record(std::string("text:") + static_cast<char>(c));
    }
    if (echo_wanted()) std::fputc(c, stderr);

    switch (c) {
    case '\r':
        fake.column = 1;
        break;
    case '\n':
        next_row();
        break;
    case '\b':
        if (fake.column > 1) fake.column -= 1;
        break;
    case '\a':
        break;
    // A tab or any other control byte not listed above also counts as one column.
    default:
        fake.column += 1;
        // The wrap happens at once: a character written in column 80 leaves the cursor in column 1
        // of the next row, so a line feed after a full line moves down a second row. The width is
        // the fixed 80, not the columns field that console_width reports.
        if (fake.column > console_columns) {
            fake.column = 1;
            next_row();
        }
        break;
    }
}

// Runs as an exit handler, where calling std::exit again would be undefined; std::_Exit sets the
// status to 1 and ends the process directly.
[[noreturn]] void fail_at_exit() {
    std::fputs("\nfake terminal: a key was read that no test had scripted\n", stderr);
    std::_Exit(1);
}

}  // namespace

FakeTerminal& fake_terminal() { return fake; }

// Assigning a fresh record also removes the hooks and zeroes the counters, so a test must script
// its keys and hooks after this call.
void fake_terminal_reset(int rows, int attr) {
    fake = FakeTerminal{};
    fake.rows = rows;
    fake.attr = attr;
}

void fake_terminal_set_default_key(int key) { fake.default_key = key; }

void host_start() {}
void host_worker_thread_start() {}

ConsoleInfo console_get_info() { return {fake.attr, fake.rows, fake.column, fake.row}; }

void console_set_attr(int attr) {
    fake.attr = attr;
    record("attr:" + hex_text(static_cast<unsigned>(attr) & 0xFFu, 2));
}

void console_put_char(unsigned char c) { put_one(c); }

void console_put_text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) put_one(static_cast<unsigned char>(*p));
}

// The first pass only measures and uses up args, so the second needs its own copy. The size plus
// one lets the terminating NUL fall on the string's own terminator. A formatting error gives a
// negative length and prints nothing, and an embedded NUL ends the output early.
void console_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    console_put_text(text.c_str());
}

// Only the event is kept: text already recorded stays, and the cursor does not move.
void console_clear_eol() { record("clear_eol"); }

void console_clear_screen() {
    record("clear_screen");
    fake.column = 1;
    fake.row = 1;
}

void console_cursor_pos(int* column, int* row) {
    *column = fake.column;
    *row = fake.row;
}

// Neither moves the cursor nor touches text, so a character written earlier at that position still
// shows in text.
void console_write_cell(int column, int row, unsigned char c, int attr) {
    record("cell:" + std::to_string(column) + "," + std::to_string(row) + "," + hex_text(c, 2) + "," +
           hex_text(static_cast<unsigned>(attr) & 0xFFu, 2));
}

void console_flush() {}

bool console_is_terminal() { return fake.is_terminal; }

int console_width() { return fake.columns; }

bool console_in_foreground() { return fake.is_terminal && fake.foreground; }

unsigned console_continue_count() { return fake.continues; }

// Returns at once, so a test with foreground set to false does not hang here.
void console_wait_for_foreground() {}

int bios_key_ready() {
    record("key_ready");
    fake.key_polls += 1;
    return fake.keys.empty() ? 0 : 1;
}

namespace {

// Typed keys go first, then answers, then the default key, which is not used up and may be 0. The
// failure is non-fatal, so the function must still return a key; the exit handler is registered
// once, however often this happens.
uint16_t next_key() {
    if (!fake.keys.empty()) {
        uint16_t key = fake.keys.front();
        fake.keys.pop_front();
        return key;
    }
    if (!fake.answers.empty()) {
        uint16_t key = fake.answers.front();
        fake.answers.pop_front();
        return key;
    }
    if (fake.default_key >= 0) return static_cast<uint16_t>(fake.default_key);
    ADD_FAILURE() << "the program waits for a key, but no key is scripted";
    // Esc ends the program with exit status 0, which would hide the failure.
    static bool exit_guard_set = false;
    if (!exit_guard_set) {
        exit_guard_set = true;
        std::atexit(fail_at_exit);
    }
    return KEY_ESC;
}

}  // namespace

uint16_t bios_read_key() {
    record("read_key");
    uint16_t key = next_key();
    // The key has already left its queue, so keys added by the hook are meant for the next read.
    if (fake.after_read) fake.after_read(key);
    return key;
}

// A count that no longer matches returns KEY_RESUMED without taking a key or recording an event. A
// scripted KEY_RESUMED raises the count from, say, 0 to 1, so a caller that waits again with 0
// gets KEY_RESUMED at once; it must fetch the count anew.
uint16_t bios_read_key_or_resume(unsigned continue_count) {
    if (continue_count != fake.continues) return KEY_RESUMED;
    record("read_key");
    uint16_t key = next_key();
    if (key == KEY_RESUMED) fake.continues += 1;
    if (fake.after_read) fake.after_read(key);
    return key;
}

void dos_break_check() {
    record("break_check");
    fake.break_checks += 1;
    if (fake.at_break_check) fake.at_break_check();
}

bool host_break_recorded() { return false; }

void host_break_ends_at_once() { record("break_ends_at_once"); }
void blocking_wait_begin() {}
void blocking_wait_end() {}

void speaker_on(int hz) { record("speaker_on:" + std::to_string(hz)); }

void speaker_off() { record("speaker_off"); }

// Does not sleep; the requested time is only recorded.
void delay_ms(int milliseconds) { record("delay:" + std::to_string(milliseconds)); }

int bios_active_page() { return fake.active_page; }

void bios_select_page(int page) {
    record("select_page:" + std::to_string(page));
    fake.active_page = page;
}

uint16_t bios_get_cursor_shape(int) {
    fake.shape_reads += 1;
    return fake.cursor_shape;
}

// The stored cursor_shape is left alone, so bios_get_cursor_shape keeps returning the value the
// test set.
void bios_set_cursor_shape(uint16_t shape) { record("shape:" + hex_text(shape, 4)); }
