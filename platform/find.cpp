#include "platform/platform.h"
// Stub: to be written.
int dos_find_first(const char*, int, FindRecord*) { return -1; }
int dos_find_next(FindRecord*) { return -1; }
bool wildcard_match(const char*, const char*) { return false; }
