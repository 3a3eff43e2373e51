#include "options/options.h"
// Stub: to be written.
void write_stored_defaults(const char*) {}
