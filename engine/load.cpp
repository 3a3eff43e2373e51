#include "engine/engine.h"
// Stub: to be written.
int load_file(const char*, FileImage*) { return 0; }
