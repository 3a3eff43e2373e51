/*
 * Formats messages and turns text into the bytes that a terminal or a listing receives. The safe
 * versions share one loop, which takes a unit at a time from the function passed in: it appends
 * the unit's bytes and steps over the input they came from. Names are converted according to
 * to_screen first, then utf8_listing, and widths are measured by the same tests in the same order,
 * so the two agree.
 */
#include "console/text.h"

#include <cstdarg>
#include <cstdio>

#include "console/output.h"
#include "console/screen.h"
#include "platform/platform.h"

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs a copy of its own.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    // A negative length means that formatting failed; the result is then empty, as for length 0.
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        // The extra byte is the terminating null, which lands on the string's own.
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

namespace {

std::string safe_text(const char* text, TextUnit (*text_unit)(const char*)) {
    std::string shown;
    if (text == nullptr) return shown;
    while (*text != '\0') {
        TextUnit unit = text_unit(text);
        shown.append(unit.bytes, unit.count);
        text += unit.length;
    }
    return shown;
}

}  // namespace

std::string console_safe(const char* text) { return safe_text(text, terminal_text_unit); }

std::string utf8_safe(const char* text) { return safe_text(text, utf8_text_unit); }

std::string utf8_listing_text(const char* text, int16_t* column) {
    std::string utf8;
    int columns = column ? *column : 0;
    while (*text != '\0') {
        const unsigned char c = static_cast<unsigned char>(*text);
        // CR goes without moving the column: "ab\r\n" becomes "ab\n" and leaves column 0.
        if (c == '\r' || c == '\n') {
            if (c == '\n') utf8 += '\n';
            if (c == '\n') columns = 0;
            ++text;
            continue;
        }
        // Most of a listing is printable ASCII, which stays as it is.
        if (c >= 0x20 && c <= 0x7E) {
            utf8 += *text++;
            columns += 1;
            continue;
        }
        TextUnit unit = utf8_text_unit(text);
        utf8.append(unit.bytes, unit.count);
        columns += unit.columns;
        text += unit.length;
    }
    // A very long line keeps the column at its top value.
    if (column) *column = static_cast<int16_t>(columns < INT16_MAX ? columns : INT16_MAX);
    return utf8;
}

std::string utf8_glyph_text(const char* bytes, size_t length) {
    std::string utf8;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') continue;
        utf8 += c == '\n' ? "\n" : cp437_glyph_utf8(c);
    }
    return utf8;
}

std::string shown_name(const char* name) {
    if (to_screen) return console_safe(name);
    if (utf8_listing) return utf8_safe(name);
    return std::string(name ? name : "");
}

size_t shown_width(const std::string& shown) {
    if (to_screen) return static_cast<size_t>(terminal_text_columns(shown.c_str()));
    if (utf8_listing) {
        // Counting starts from column 0 and stops at 32767, however long the name.
        int16_t columns = 0;
        utf8_listing_text(shown.c_str(), &columns);
        return static_cast<size_t>(columns);
    }
    return shown.size();
}
