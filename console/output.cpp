// The output sink. Listing text either goes to the console character by
// character, with line counting and a pager that stops after each
// screenful, or is written unchanged to redirected standard output.
#include "console/output.h"

#include "console/errors.h"
#include "console/screen.h"
#include "console/status.h"
#include "console/text.h"
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

int16_t line_count = 0;
int16_t column = 0;
std::FILE* output_stream = stdout;
bool utf8_listing = false;

namespace {

// Line starts written to the screen since the last break check.
int16_t emit_break_counter = 0;

// A break check is made at every this many line starts on the screen.
constexpr int16_t break_check_interval = 26;

// Width of the listing's lines; the screen is as wide, or narrower when
// the terminal is, and then the console wraps there: every wrapped part is
// a line of its own for the pager, which thus never stops later than a
// screenful.
constexpr int16_t listing_columns = 80;

int16_t screen_columns() {
    int width = console_width();
    return static_cast<int16_t>(width > 0 && width < listing_columns ? width : listing_columns);
}

// The scroll key lets this many lines pass, plus a screenful.
constexpr int16_t scroll_line_count = -32701;

constexpr char pager_prompt[] =
    "   Enter=>next page, space=>next line, s=>scroll, ESC=>quit - any key pauses   ";

bool is_quit_key(uint16_t key) {
    return key == KEY_ESC || key == KEY_CTRL_C || key == KEY_CTRL_BREAK;
}

// The user has had enough: an orderly end, the exit handlers restore the
// cursor and the terminal.
[[noreturn]] void quit_listing() {
    console_flush();
    std::exit(run_exit_status());
}

// One stop of the pager. key_waiting: a key was found waiting at a line
// start. Returns true when the pager test is to be made again, false when
// the character is to be written at once.
bool pager_step(bool key_waiting) {
    // Without a terminal nobody can answer: the listing simply goes on, and
    // no prompt is written among the text on standard error.
    if (!console_is_terminal()) {
        line_count = 0;
        return false;
    }
    if (key_waiting) {
        uint16_t key = bios_read_key();
        if (is_quit_key(key)) quit_listing();
        if (key == KEY_CTRL_Q) {
            // Output is held until one more key comes; only a break ends it.
            uint16_t next = bios_read_key();
            if (next == KEY_CTRL_C || next == KEY_CTRL_BREAK) quit_listing();
            return false;
        }
        // Any other key only pauses: it is dropped and the prompt follows.
    }

    // A run in the background waits here until it is brought to the front:
    // the prompt and its key need the terminal.
    console_wait_for_foreground();
    int attr_before = console_get_info().attr;
    // On a terminal narrower than the prompt, the prompt is cut to fit one
    // line, so that erasing it leaves nothing of it behind.
    std::string prompt = pager_prompt;
    int width = console_width();
    if (width < static_cast<int>(prompt.size()) + 1 && width > 1) prompt.resize(static_cast<size_t>(width - 1));
    uint16_t key;
    for (;;) {
        unsigned drawn_at = console_continue_count();
        if (console_get_info().attr != prompt_attr) console_set_attr(prompt_attr);
        console_put_text(prompt.c_str());
        console_set_attr(normal_attr);
        key = bios_read_key_or_resume(drawn_at);
        if (key != KEY_RESUMED) break;
        // Stopped and continued while waiting: the shell has written on
        // the screen meanwhile. The prompt is drawn again on the cursor's
        // line, and the wait starts anew.
        console_wait_for_foreground();
        console_put_char('\r');
        console_clear_eol();
    }

    console_put_char('\r');
    console_clear_eol();
    if (is_quit_key(key)) quit_listing();
    if (attr_before == prompt_attr) console_set_attr(prompt_attr);

    switch (key & 0xFF) {
    case 0x20:  // Space: one more line
        line_count = static_cast<int16_t>(screen_rows - 2);
        break;
    case 0x73:  // 's': scroll on for a long while
        line_count = scroll_line_count;
        break;
    case 0x0D:  // Enter: a full page
        line_count = 0;
        break;
    default:
        alarm_beep(300, 100);
        line_count = static_cast<int16_t>(screen_rows - 1);
        return true;
    }
    column = 0;
    return false;
}

// One unit of text on the screen: a character of the terminal (bytes,
// length) that takes the given columns, or one byte shown as its glyph.
void emit_screen_unit(const char* bytes, size_t length, int columns) {
    unsigned char c = static_cast<unsigned char>(bytes[0]);
    // Line ends on the screen come from LF alone.
    if (c == '\r') return;

    // A wide character that finds one column left of the line starts the
    // next one, as the console does it: that line break is counted like any
    // other.
    int16_t width = screen_columns();
    if (columns > 1 && column > 0 && column < width && column + columns > width) {
        emit_screen_unit("\n", 1, 1);
    }

    if (column == 0) {
        emit_break_counter += 1;
        if (emit_break_counter >= break_check_interval) {
            emit_break_counter = 0;
            dos_break_check();
        }
    }

    for (;;) {
        bool key_waiting = column == 0 && bios_key_ready() != 0;
        if (!key_waiting && line_count < screen_rows - 1) break;
        if (!pager_step(key_waiting)) break;
    }

    // The console moves down on LF without returning to column 1.
    if (c == '\n') console_put_char('\r');
    if (length == 1) {
        console_put_char(c);
    } else {
        console_put_text(std::string(bytes, length).c_str());
    }

    // The cursor now stands at the start of the next line. When the prompt
    // attribute is current there, that line is cleared in the normal one.
    if (c == '\n' || column + columns >= width) {
        if (console_get_info().attr == prompt_attr) {
            console_set_attr(normal_attr);
            console_clear_eol();
            console_set_attr(prompt_attr);
        }
    }

    column = static_cast<int16_t>(column + columns);
    if (c == '\n' || column >= width) {
        line_count += 1;
        column = 0;
    }
}

void write_file_bytes(const char* text, size_t length) {
    size_t written = std::fwrite(text, 1, length, output_stream);
    if (written != length || std::ferror(output_stream)) {
        fatal_error("output failed, disk probably full", false);
    }
}

void emit_file_text(const char* text, size_t length) {
    if (utf8_listing) {
        const std::string utf8 = utf8_listing_text(text, &column);
        write_file_bytes(utf8.data(), utf8.size());
        return;
    }
    write_file_bytes(text, length);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            column = 0;
        } else if (column < std::numeric_limits<int16_t>::max()) {
            // A very long line keeps column at its top value instead of
            // running over into negative columns.
            column += 1;
        }
    }
}

}  // namespace

void emit_text(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    if (!to_screen) {
        emit_file_text(text, std::strlen(text));
        return;
    }
    // The text is shown unit by unit as the terminal shows it, so that a
    // name with characters of more than one byte, or of two columns, is
    // counted in the columns that it takes.
    for (const char* p = text; *p != '\0';) {
        unsigned char c = static_cast<unsigned char>(*p);
        size_t length = 1;
        int columns = 1;
        // The console's own actions stay what they are.
        if (c != '\r' && c != '\n' && c != '\a' && c != '\b') {
            TextUnit unit = terminal_text_unit(p);
            length = unit.length;
            columns = unit.columns;
        }
        emit_screen_unit(p, length, columns);
        p += length;
    }
}

void emit_glyph(unsigned char c) {
    char text[2] = {static_cast<char>(c), '\0'};
    if (!to_screen && utf8_listing) {
        const char* glyph = cp437_glyph_utf8(c);
        write_file_bytes(glyph, std::strlen(glyph));
        if (column < std::numeric_limits<int16_t>::max()) column += 1;
        return;
    }
    if (!to_screen) {
        emit_file_text(text, 1);
        return;
    }
    emit_screen_unit(text, 1, 1);
}

void emit_separator(char fill) {
    int16_t width = to_screen ? screen_columns() : listing_columns;
    if (column < width) {
        std::string rule(static_cast<size_t>(width - column), fill);
        emit_text(rule.c_str());
    }
    if (!to_screen) emit_text("\r\n");
}
