#include "platform/platform.h"
// Stub: to be written.
int bios_key_ready() { return 0; }
uint16_t bios_read_key() { return KEY_ENTER; }
