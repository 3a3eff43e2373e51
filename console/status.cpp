// The status line, the text cursor and the alarm.
//
// The status line is the console line at the cursor. It is written with the
// console operations directly, so it never reaches redirected output and
// never moves line_count or column. It is cut to one column less than the
// console's width, so that it always stays on one row, which clearing it
// removes whole. It is drawn only while the program is in the terminal's
// foreground; after a stop, or a time in the background, the screen may
// hold anything at the cursor, so the next text is drawn whatever the line
// held before.
#include "console/status.h"

#include "console/text.h"

#include "platform/platform.h"

#include <cstdint>
#include <string>

namespace {

// What the status line shows now (empty: the line is clear).
std::string status_text;

// False when the screen may not show status_text: it was not drawn (the
// program ran in the background), or the program was continued since.
bool status_on_screen = true;
unsigned status_continue_count = 0;

// The cursor shape found when the cursor was first hidden; 0 until then.
uint16_t saved_cursor_shape = 0;

constexpr uint16_t hidden_cursor_shape = 0x2000;

}  // namespace

void show_status(const char* text) {
    if (text == nullptr) text = "";
    // One column stays free, so that the console never wraps the line. The
    // text is cut between the characters the terminal shows, never inside
    // one, after as many as fit in the columns they take.
    int width = console_width() - 1;
    size_t fits = 0;
    for (int columns = 0; text[fits] != '\0';) {
        TextUnit unit = terminal_text_unit(text + fits);
        if (columns + unit.columns > width) break;
        columns += unit.columns;
        fits += unit.length;
    }
    std::string shown(text, fits);

    unsigned continues = console_continue_count();
    if (continues != status_continue_count) status_on_screen = false;
    if (status_on_screen && status_text == shown) return;
    status_text = shown;

    // Without a terminal the console is standard error, where transient
    // progress texts would only be clutter.
    if (!console_is_terminal()) return;
    // In the background the line at the cursor is the shell's.
    if (!console_in_foreground()) {
        status_on_screen = false;
        return;
    }
    status_on_screen = true;
    status_continue_count = continues;

    set_cursor_hidden(true);
    console_put_char('\r');
    console_clear_eol();
    console_put_text(console_safe(status_text.c_str()).c_str());
    console_put_char('\r');
    if (!status_text.empty()) set_cursor_hidden(false);
}

void set_cursor_hidden(bool hidden) {
    if (saved_cursor_shape == 0) {
        saved_cursor_shape = bios_get_cursor_shape(bios_active_page());
    }
    bios_set_cursor_shape(hidden ? hidden_cursor_shape : saved_cursor_shape);
}

void alarm_beep(int hz, int milliseconds) {
    speaker_off();
    delay_ms(1);
    speaker_on(hz);
    delay_ms(milliseconds);
    speaker_off();
}
