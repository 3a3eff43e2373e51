// Dump lines: up to 16 bytes a line, the offset of the first, the bytes in
// hexadecimal in four groups and the same bytes as characters. The bytes
// come from the images that the pair loaded and compared, so a file that
// changes after it was loaded does not change its dump.
#include <cstdint>
#include <string>

#include "console/output.h"
#include "console/screen.h"
#include "console/text.h"
#include "engine/engine.h"
#include "options/options.h"
#include "platform/platform.h"
#include "report/report.h"

namespace {

constexpr int LINE_BYTES = 16;
constexpr unsigned char MIDDLE_DOT = 0xFA;  // code page 437

// The pending dump line.
uint8_t dump_line_bytes[LINE_BYTES];
int dump_line_fill = 0;
int dump_line_start = 0;

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// The character column shows file contents, not text: each byte goes out
// by itself as its code page 437 glyph, also where bytes in a row would
// read as a UTF-8 character.
void emit_char(unsigned char c) { emit_glyph(c); }

// One byte of the character column. Bytes outside 20h..7Eh show as a middle
// dot unless option x is on; then the screen shows every glyph (control
// bytes as raw cells, which no console action can take for BEL, BS, LF or
// CR), a listing written as UTF-8 text every glyph as well, and another
// redirected listing every byte that cannot break its layout: NUL becomes
// a space, TAB, LF and CR stay middle dots.
void show_char(unsigned char c) {
    if (c >= 0x20 && c <= 0x7E) {
        emit_char(c);
        return;
    }
    if (option_value(OPTION_X) == 0) {
        emit_char(MIDDLE_DOT);
        return;
    }
    if (to_screen) {
        if (is_control(c)) {
            put_raw_char(c, normal_attr);
            column += 1;
        } else {
            emit_char(c);
        }
        return;
    }
    // In UTF-8 text every byte has a one-column glyph of its own, as on the
    // screen.
    if (utf8_listing) {
        emit_char(c);
        return;
    }
    if (c == 0x00) {
        emit_char(' ');
    } else if (c == 0x09 || c == 0x0A || c == 0x0D) {
        emit_char(MIDDLE_DOT);
    } else {
        emit_char(c);
    }
}

void print_dump_line() {
    std::string head = format_text("   %04X: ", dump_line_start);
    for (int i = 0; i < LINE_BYTES; ++i) {
        if (i % 4 == 0) head += ' ';
        if (i < dump_line_fill) {
            head += format_text("%02X", dump_line_bytes[i]);
        } else {
            head += "  ";
        }
    }
    head += "    \"";
    emit_text(head.c_str());
    for (int i = 0; i < dump_line_fill; ++i) show_char(dump_line_bytes[i]);
    emit_text("\"\r\n");
}

}  // namespace

int read_byte_at(int file, int position) {
    const FileImage& image = file == 0 ? image1 : image2;
    if (position < 1 || position > image.count) return 0xFF;
    return image.bytes[static_cast<size_t>(position)];
}

void dump_line_add(int offset, int value) {
    if (dump_line_fill == 0) dump_line_start = offset;
    if (value != -1) {
        dump_line_bytes[dump_line_fill] = static_cast<uint8_t>(value);
        dump_line_fill += 1;
    }
    if (dump_line_fill >= LINE_BYTES || (value == -1 && dump_line_fill > 0)) {
        print_dump_line();
        dump_line_fill = 0;
    }
}

void dump_bytes(int file, int first, int last) {
    for (int p = first; p <= last; ++p) dump_line_add(p - 1, read_byte_at(file, p));
    dump_line_add(0, -1);
}

void put_raw_char(unsigned char c, int attr) {
    int cursor_column = 0;
    int cursor_row = 0;
    console_cursor_pos(&cursor_column, &cursor_row);
    console_put_char(' ');
    console_write_cell(cursor_column, cursor_row, c, attr);
}
