// printf-style formatting into a std::string, for messages, headings and
// listing lines of any length (file names have no length limit here).
#pragma once

#include <string>

std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text as the console may show it: the four control characters that
// the console acts on (BEL, BS, LF, CR) become "?", so that a file name
// holding them can neither ring, nor move the cursor, nor overwrite what is
// shown. The console shows every other byte as its glyph by itself.
std::string console_safe(const char* text);

// A file name (or a message holding one) as the listing shows it: as it is
// in a redirected listing, console_safe on the screen.
std::string shown_name(const char* name);
