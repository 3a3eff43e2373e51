#include "platform/platform.h"
// Stub: to be written.
void host_start() {}
ConsoleInfo console_get_info() { return {0x07, 25, 1, 1}; }
void console_set_attr(int) {}
void console_put_char(unsigned char) {}
void console_put_text(const char*) {}
void console_print(const char*, ...) {}
void console_clear_eol() {}
void console_clear_screen() {}
void console_cursor_pos(int* column, int* row) { *column = 1; *row = 1; }
void console_write_cell(int, int, unsigned char, int) {}
void console_flush() {}
bool console_is_terminal() { return false; }
void speaker_on(int) {}
void speaker_off() {}
int bios_active_page() { return 0; }
void bios_select_page(int) {}
uint16_t bios_get_cursor_shape(int) { return 0x0607; }
void bios_set_cursor_shape(uint16_t) {}
void delay_ms(int) {}
