#include "tests/support/fake_terminal.h"
#include "platform/platform.h"
// Stub: to be written.
static FakeTerminal fake;
FakeTerminal& fake_terminal() { return fake; }
void fake_terminal_reset(int rows, int attr) { fake = FakeTerminal{}; fake.rows = rows; fake.attr = attr; }
void fake_terminal_set_default_key(int) {}
void host_start() {}
ConsoleInfo console_get_info() { return {fake.attr, fake.rows, fake.column, fake.row}; }
void console_set_attr(int attr) { fake.attr = attr; }
void console_put_char(unsigned char c) { fake.text += static_cast<char>(c); }
void console_put_text(const char* t) { fake.text += t; }
void console_print(const char*, ...) {}
void console_clear_eol() {}
void console_clear_screen() {}
void console_cursor_pos(int* column, int* row) { *column = fake.column; *row = fake.row; }
void console_write_cell(int, int, unsigned char, int) {}
void console_flush() {}
bool console_is_terminal() { return true; }
int bios_key_ready() { return !fake.keys.empty(); }
uint16_t bios_read_key() { if (fake.keys.empty()) return KEY_ESC; uint16_t k = fake.keys.front(); fake.keys.pop_front(); return k; }
void dos_break_check() { ++fake.break_checks; }
void speaker_on(int) {}
void speaker_off() {}
void delay_ms(int) {}
int bios_active_page() { return fake.active_page; }
void bios_select_page(int page) { fake.active_page = page; }
uint16_t bios_get_cursor_shape(int) { return fake.cursor_shape; }
void bios_set_cursor_shape(uint16_t) {}
