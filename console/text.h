// printf-style formatting into a std::string, for messages, headings and
// listing lines of any length (file names have no length limit here).
#pragma once

#include <cstdint>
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
// The same as a UTF-8 terminal shows it, whatever the terminal in use
// takes: names and messages in a listing written as UTF-8 text (--utf8).
std::string utf8_safe(const char* text);

// The program's own listing text (names in it already made safe) as a
// listing written as UTF-8 text holds it: each character as a UTF-8
// terminal shows it, LF kept, CR left out. column (when not null) follows
// the text as the listing's column does: columns taken, 0 after each LF.
std::string utf8_listing_text(const char* text, int16_t* column);
// Bytes shown as their code page 437 glyphs, one glyph each (the boxes of
// the information screens), LF kept and CR left out.
std::string utf8_glyph_text(const char* bytes, size_t length);

// A file name (or a message holding one) as the listing shows it: as it is
// in a redirected listing, console_safe on the screen, utf8_safe in a
// listing written as UTF-8 text.
std::string shown_name(const char* name);

// The columns that a text from shown_name takes in the listing: what the
// terminal shows on the screen, what a UTF-8 terminal would show in a
// listing written as UTF-8 text, one a byte in other redirected listings.
size_t shown_width(const std::string& shown);
