// On a UTF-8 terminal, the characters that would change the layout or show
// as nothing are sent as the glyphs of their bytes, each one column wide;
// their neighbours among the printable characters are not.
#include <gtest/gtest.h>

#include <string>

#include "platform/host_internal.h"
#include "platform/platform.h"

namespace {

std::string utf8_of(unsigned long c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// What the terminal is sent for the text, and the columns it takes.
std::string sent_for(const std::string& text, int* columns) {
    std::string sent;
    *columns = 0;
    for (const char* at = text.c_str(); *at != '\0';) {
        TextUnit unit = terminal_text_unit(at);
        sent.append(unit.bytes, unit.count);
        *columns += unit.columns;
        at += unit.length;
    }
    return sent;
}

TEST(InvisibleText, LayoutAndEmptyCharactersAreSentAsTheGlyphsOfTheirBytes) {
    text_set_utf8_for_test(true);
    const unsigned long hidden[] = {
        0x202A, 0x202B, 0x202C, 0x202D, 0x202E,  // embeddings and overrides
        0x2066, 0x2067, 0x2068, 0x2069,          // isolates
        0x200B, 0x200C, 0x200D, 0x200E, 0x200F,  // zero-width space, joiners, marks
        0x2060, 0xFEFF, 0x00AD, 0x061C,          // word joiner, byte order mark, soft hyphen
        0x2028, 0x2029,                          // line and paragraph separators
        0xE0001, 0xE0020, 0xE0041, 0xE007F,      // tags
        0x115F, 0x1160, 0x3164, 0xFFA0,          // fillers
        0xFE0F, 0xE0100, 0x034F, 0x180E,         // selectors, grapheme joiner, vowel separator
    };
    for (unsigned long c : hidden) {
        const std::string raw = utf8_of(c);
        std::string glyphs;
        for (unsigned char byte : raw) glyphs += cp437_glyph_utf8(byte);
        int columns = 0;
        EXPECT_EQ(sent_for("a" + raw + "b", &columns), "a" + glyphs + "b") << std::hex << c;
        EXPECT_EQ(columns, static_cast<int>(raw.size()) + 2) << std::hex << c;
    }
    // Printable neighbours, a combining accent with its base, and wide
    // characters still go as themselves.
    for (unsigned long c : {0x00E9ul, 0x2027ul, 0x2030ul, 0x4E2Dul, 0xFB01ul, 0x1F600ul}) {
        int columns = 0;
        EXPECT_EQ(sent_for(utf8_of(c), &columns), utf8_of(c)) << std::hex << c;
    }
    int columns = 0;
    EXPECT_EQ(sent_for("e\u0301x", &columns), "e\u0301x");
    EXPECT_EQ(columns, 2);
    text_set_utf8_for_test(false);
}

}  // namespace
