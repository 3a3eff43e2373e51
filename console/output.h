// The output sink: every listing text passes through emit_text, paged on the
// screen or written unchanged (with --utf8: as UTF-8 text) to redirected
// standard output.
#pragma once

#include <cstdint>
#include <cstdio>

// Lines written to the screen since the last pager stop (negative after the
// scroll key); column of the next character. Never reset between pairs.
extern int16_t line_count;
extern int16_t column;

// Where redirected listing text goes: standard output, set at start-up.
// Tests point it at a file of their own.
extern std::FILE* output_stream;

// --utf8: what goes to a redirected standard output is UTF-8 text with LF
// line ends, every character as a UTF-8 terminal shows it (names as the
// console shows them, file contents and the boxes as their code page 437
// glyphs). Set before anything is written; the screen is not affected.
extern bool utf8_listing;

// Text: on the screen shown as the console shows text (a UTF-8 name as its
// characters on a UTF-8 terminal) and counted in the columns it takes.
void emit_text(const char* text);
// One byte of file contents (the dump's character column): on the screen
// always its code page 437 glyph, never part of a character; unchanged in
// a redirected listing, its glyph again in a UTF-8 listing.
void emit_glyph(unsigned char c);
// 80 - column copies of the fill character, then CR LF in file mode (LF in
// a UTF-8 listing).
void emit_separator(char fill);

// A line written straight to standard output, bypassing the pager: the
// text, then CR LF (LF in a UTF-8 listing); line_count grows by one so the pager counts it. On the
// screen the console is written out first, so the line lands after what the
// console already shows.
void write_direct_line(const char* text);
// The same without a line of its own and without counting (the empty line
// that starts the heading on the screen is written this way).
void write_direct_text(const char* text);
