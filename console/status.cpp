#include "console/status.h"
// Stub: to be written.
void show_status(const char*) {}
void set_cursor_hidden(bool) {}
void alarm_beep(int, int) {}
