#include "console/errors.h"
#include <cstdlib>
// Stub: to be written.
const char hint_text[] = "To learn about TALVO, type 'talvo ?'";
void fatal_error(const char*, bool) { std::exit(1); }
void pair_error(const char*) { throw PairAbandoned{}; }
