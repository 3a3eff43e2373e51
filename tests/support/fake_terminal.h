// A scripted stand-in for the terminal services (console, keyboard, break,
// speaker, cursor), linked into the unit tests in place of the real ones.
// It records what the program does to the console and plays back keys.
#pragma once

#include <cstdint>
#include <deque>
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

    std::deque<uint16_t> keys;  // keys still to be read, front first
    int attr = 0x07;            // current attribute
    int rows = 25;              // reported height
    int column = 1;             // tracked cursor, 1-based
    int row = 1;
    int active_page = 0;
    uint16_t cursor_shape = 0x0607;
    int break_checks = 0;       // calls of dos_break_check
    int key_polls = 0;          // calls of bios_key_ready
};

FakeTerminal& fake_terminal();
// Empties the record and the key queue and sets the starting state.
void fake_terminal_reset(int rows = 25, int attr = 0x07);
// The key read when the queue is empty; by default the test fails, since
// the program would wait for ever. Tests that do not care set KEY_ENTER.
void fake_terminal_set_default_key(int key);
