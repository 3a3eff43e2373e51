// A scripted stand-in for the terminal services (console, keyboard, break,
// speaker, cursor), linked into the unit tests in place of the real ones.
// It records what the program does to the console and plays back keys.
//
// The cursor is tracked like the PC console: 80 columns, 1-based; CR goes
// to column 1, LF one row down in the same column, BS one column left, BEL
// is kept as a character and does not move the cursor; after the 80th
// column the cursor wraps to the next row, and below the last row the
// screen scrolls (the row stays at the last one).
//
// Console text of a dying child. A death test (EXPECT_EXIT) cannot look at
// this record after the child has ended, so the console text can be copied
// to standard error as it arrives, where the death test's regex sees it:
// either set `echo_to_stderr` inside the death-test statement (or before
// it), or set the environment variable TALVO_FAKE_ECHO to any value for the
// whole test binary. Only the text is copied, byte for byte, without the
// other events.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct FakeTerminal {
    // Every character written with console_put_char / console_put_text /
    // console_print, in order, as raw code page 437 bytes.
    std::string text;
    // Everything in order, one entry per operation: "put:<c>" is not kept
    // (see text); the rest are "attr:70", "clear_eol", "clear_screen",
    // "cell:<col>,<row>,<hex byte>,<attr hex>", "speaker_on:300",
    // "speaker_off", "delay:100", "shape:2000", "select_page:0",
    // "break_check", "read_key", "key_ready". Text written between two
    // events is recorded as one "text:<bytes>" entry.
    std::vector<std::string> events;

    // Keys typed ahead: bios_key_ready sees them, bios_read_key takes them
    // first, front first.
    std::deque<uint16_t> keys;
    int attr = 0x07;            // current attribute
    int rows = 25;              // reported height
    int column = 1;             // tracked cursor, 1-based
    int row = 1;
    int active_page = 0;
    uint16_t cursor_shape = 0x0607;
    int break_checks = 0;       // calls of dos_break_check
    // Called at every break check, after it is counted; lets a test act
    // while a file is being read, for instance.
    std::function<void()> at_break_check;
    int key_polls = 0;          // calls of bios_key_ready

    bool is_terminal = true;     // what console_is_terminal reports
    int columns = 80;            // what console_width reports
    // Keys pressed only once the program waits for one: bios_read_key takes
    // them when `keys` is empty, bios_key_ready never sees them (answers to
    // a prompt, for instance).
    std::deque<uint16_t> answers;
    int default_key = -1;        // read when both queues are empty; -1: none
    // Called with every key that bios_read_key hands out, after it has been
    // taken; lets a test make keys arrive at a given moment.
    std::function<void(uint16_t key)> after_read;
    int shape_reads = 0;         // calls of bios_get_cursor_shape
    bool echo_to_stderr = false; // copy console text to standard error
    bool foreground = true;      // what console_in_foreground reports (with is_terminal)
    // What console_continue_count reports. A KEY_RESUMED taken by
    // bios_read_key_or_resume from a queue counts one continue first, as a
    // stop and continue during the wait would.
    unsigned continues = 0;
};

FakeTerminal& fake_terminal();
// Empties the record and the key queue and sets the starting state (the
// default key and the echo flag included; TALVO_FAKE_ECHO still applies).
void fake_terminal_reset(int rows = 25, int attr = 0x07);
// The key read when both queues are empty; by default the test fails, since
// the program would wait for ever: the read then gives KEY_ESC, so that the
// program ends, and the test binary's exit status is made 1 however the
// program ends. Tests that do not care set KEY_ENTER. -1 takes the default
// key away again.
void fake_terminal_set_default_key(int key);
