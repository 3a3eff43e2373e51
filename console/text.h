// printf-style formatting into a std::string, for messages, headings and
// listing lines of any length (file names have no length limit here).
#pragma once

#include <string>

std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text as the terminal shows it, in the bytes the terminal is sent:
// every byte is shown as terminal_text_unit decides (on a UTF-8 terminal
// UTF-8 characters as themselves, other bytes as code page 437 glyphs;
// BEL, BS, LF and CR as "?"), so that no byte of a name can ring, move the
// cursor, overwrite what is shown or start a control sequence. Every way
// a name or a message takes to the terminal passes through here: the
// listing, the status line, error messages and the lines written straight
// to standard output. Its result shows unchanged through the console.
std::string console_safe(const char* text);

// A file name (or a message holding one) as the listing shows it: as it is
// in a redirected listing, console_safe on the screen.
std::string shown_name(const char* name);

// The columns that a text from shown_name takes in the listing: what the
// terminal shows on the screen, one a byte in a redirected listing.
size_t shown_width(const std::string& shown);
