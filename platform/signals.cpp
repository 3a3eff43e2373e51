#include "platform/platform.h"
// Stub: to be written.
void dos_break_check() {}
