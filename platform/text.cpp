// How the terminal shows text: the character set the locale gives it, the
// code page 437 glyphs, and the one decision of what the terminal is sent
// for each byte of a name or a message, and how many columns that takes.
//
// The console and the lines written straight to standard output both ask
// terminal_text_unit, so a name looks the same whichever way it reaches
// the terminal. What the routine hands out is always printable: shown
// again, it comes out unchanged (the glyphs are one-column characters of
// their own), so text that was made safe once may pass through the console
// a second time.
#include "platform/platform.h"
#include "platform/host_internal.h"

#include <cstring>
#include <cwchar>

#include <langinfo.h>
#include <locale.h>
#include <wchar.h>

namespace {

// Set when the terminal takes UTF-8; the locale object then gives the
// character decoding and widths. The rest of the program keeps the C
// locale: the object is used only here, for the calling thread alone.
bool utf8 = false;
locale_t text_locale = static_cast<locale_t>(0);

// The glyphs of code page 437, as UTF-8.
const char* const cp437_table[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\xC2\xA0",
};

// Each byte by itself, for a terminal without UTF-8.
struct SingleBytes {
    char text[256][2];
    constexpr SingleBytes() : text{} {
        for (int c = 0; c < 256; ++c) text[c][0] = static_cast<char>(c);
    }
};
constexpr SingleBytes single_bytes;

// A locale object for the named locale ("": the user's own) when its
// character set is UTF-8, else null.
locale_t utf8_locale(const char* name) {
    locale_t made = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (made == static_cast<locale_t>(0)) return made;
    const char* codeset = nl_langinfo_l(CODESET, made);
    if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return made;
    freelocale(made);
    return static_cast<locale_t>(0);
}

void use_utf8_locale(locale_t made) {
    if (text_locale != static_cast<locale_t>(0)) freelocale(text_locale);
    text_locale = made;
    utf8 = made != static_cast<locale_t>(0);
}

// The console acts on these four when they come from the program's own
// text; from a name they are shown as "?".
bool is_console_action(unsigned char c) { return c == '\a' || c == '\b' || c == '\n' || c == '\r'; }

// Characters that a terminal would take as layout rather than show: the
// format characters (general category Cf: the bidirectional embeddings,
// overrides and isolates, the zero-width spaces and joiners, the byte order
// mark, the tags), the line and paragraph separators, and the characters
// that are drawn as nothing at all (the Hangul fillers, the variation
// selectors and the other default-ignorable code points). Sent as they are,
// one can reverse the rest of a line or make two different names look the
// same.
bool is_invisible(unsigned long c) {
    struct Range {
        unsigned long first;
        unsigned long last;
    };
    static const Range ranges[] = {
        {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
        {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
        {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    for (const Range& range : ranges) {
        if (c >= range.first && c <= range.last) return true;
    }
    return false;
}

// The character at text, when it is valid UTF-8 that the terminal prints
// (not a control character, C1 included, and nothing is_invisible names):
// its length in bytes and its columns. 0 when there is none.
size_t printable_character(const char* text, locale_t locale, int* columns) {
    size_t available = 0;
    while (available < 4 && text[available] != '\0') ++available;
    locale_t previous = uselocale(locale);
    std::mbstate_t state{};
    wchar_t wide = 0;
    size_t length = std::mbrtowc(&wide, text, available, &state);
    int width = -1;
    // Code points past U+10FFFF are no Unicode, whatever the decoder says.
    unsigned long code = static_cast<unsigned long>(wide);
    if (length >= 1 && length <= 4 && code <= 0x10FFFF && !is_invisible(code)) width = wcwidth(wide);
    uselocale(previous);
    if (width < 0) return 0;
    *columns = width;
    return length;
}

// The unit at the start of the text as a terminal shows it, in UTF-8 with
// the locale object or with single bytes.
TextUnit text_unit(const char* text, bool in_utf8, locale_t locale) {
    unsigned char c = static_cast<unsigned char>(text[0]);
    if (is_console_action(c)) return {1, "?", 1, 1};
    size_t length = 0;
    int columns = 1;
    if (c >= 0x20 && c <= 0x7E) {
        length = 1;
    } else if (in_utf8 && c >= 0x80) {
        length = printable_character(text, locale, &columns);
    }
    if (length == 0) {
        const char* glyph = in_utf8 ? cp437_table[c] : terminal_glyph(c);
        return {1, glyph, std::strlen(glyph), 1};
    }
    // The zero-width characters that follow (combining accents) stay with
    // their base character, so that no line break of the console's own
    // comes between them.
    if (in_utf8 && columns > 0) {
        int more = 0;
        size_t next = 0;
        while (static_cast<unsigned char>(text[length]) >= 0x80 &&
               (next = printable_character(text + length, locale, &more)) > 0 && more == 0) {
            length += next;
        }
    }
    return {length, text, length, columns};
}

}  // namespace

void text_start() {
    use_utf8_locale(utf8_locale(""));
}

void text_set_utf8_for_test(bool on) {
    if (on == utf8) return;
    use_utf8_locale(on ? utf8_locale("C.UTF-8") : static_cast<locale_t>(0));
}

const char* cp437_glyph_utf8(unsigned char c) { return cp437_table[c]; }

const char* terminal_glyph(unsigned char c) {
    if (utf8) return cp437_table[c];
    bool printable = (c >= 0x20 && c <= 0x7E) || c >= 0xA0;
    return printable ? single_bytes.text[c] : "?";
}

TextUnit terminal_text_unit(const char* text) { return text_unit(text, utf8, text_locale); }

TextUnit utf8_text_unit(const char* text) {
    // Made once, on the first use: a UTF-8 text is wanted whatever the
    // terminal takes.
    static const locale_t utf8_text_locale = utf8_locale("C.UTF-8");
    return text_unit(text, true, utf8_text_locale);
}

int terminal_text_columns(const char* text) {
    int columns = 0;
    while (*text != '\0') {
        TextUnit unit = terminal_text_unit(text);
        columns += unit.columns;
        text += unit.length;
    }
    return columns;
}
