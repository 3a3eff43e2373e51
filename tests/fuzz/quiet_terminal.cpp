// A silent terminal for the fuzz targets: every console, keyboard, break,
// speaker and cursor operation of platform/platform.h does nothing, so that
// inputs run fast and the real terminal is never touched. Formatted console
// text is still formatted (into a scratch buffer), so that the sanitizers
// see every argument the program hands to console_print.
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>

namespace {
int quiet_column = 1;
}

void host_start() {}
void host_worker_thread_start() {}
ConsoleInfo console_get_info() { return {0x07, 25, quiet_column, 1}; }
void console_set_attr(int) {}
void console_put_char(unsigned char c) { quiet_column = c == '\r' ? 1 : quiet_column + 1; }
void console_put_text(const char* text) {
    while (*text) console_put_char(static_cast<unsigned char>(*text++));
}
void console_print(const char* format, ...) {
    char scratch[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
}
void console_clear_eol() {}
void console_clear_screen() { quiet_column = 1; }
void console_cursor_pos(int* column, int* row) {
    *column = quiet_column;
    *row = 1;
}
void console_write_cell(int, int, unsigned char, int) {}
void console_flush() {}
bool console_is_terminal() { return false; }
int console_width() { return 80; }
bool console_in_foreground() { return false; }
unsigned console_continue_count() { return 0; }
void console_wait_for_foreground() {}
int bios_key_ready() { return 0; }
uint16_t bios_read_key() { return KEY_ENTER; }
uint16_t bios_read_key_or_resume(unsigned) { return KEY_ENTER; }
void dos_break_check() {}
bool host_break_recorded() { return false; }
void host_break_ends_at_once() {}
void blocking_wait_begin() {}
void blocking_wait_end() {}
void speaker_on(int) {}
void speaker_off() {}
void delay_ms(int) {}
int bios_active_page() { return 0; }
void bios_select_page(int) {}
uint16_t bios_get_cursor_shape(int) { return 0x0607; }
void bios_set_cursor_shape(uint16_t) {}
