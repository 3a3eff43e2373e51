#include "pairing/pairing.h"
#include "engine/engine.h"
// Stub: to be written.
int name_width = 12;
void compare_all_pairs(const char* first, const char* second) { compare_pair(first, second); }
int name_column_width(const char*, const char*) { return 12; }
std::string map_second_name(const char* second, const char*) { return second; }
