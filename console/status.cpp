// The status line, the text cursor and the alarm.
//
// The status line is the console line at the cursor. It is written with the
// console operations directly, so it never reaches redirected output and
// never moves line_count or column.
#include "console/status.h"

#include "console/text.h"

#include "platform/platform.h"

#include <cstdint>
#include <string>

namespace {

// Longest text the status line holds; one column stays free so that the
// console never wraps.
constexpr size_t status_width = 79;

// What the status line shows now (empty: the line is clear).
std::string status_text;

// The cursor shape found when the cursor was first hidden; 0 until then.
uint16_t saved_cursor_shape = 0;

constexpr uint16_t hidden_cursor_shape = 0x2000;

}  // namespace

void show_status(const char* text) {
    if (text == nullptr) text = "";
    if (status_text == text) return;
    status_text.assign(text);
    if (status_text.size() > status_width) status_text.resize(status_width);

    // Without a terminal the console is standard error, where transient
    // progress texts would only be clutter.
    if (!console_is_terminal()) return;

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
