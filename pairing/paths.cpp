#include "pairing/pairing.h"
// Stub: to be written.
int classify_path(const char*) { return PATH_MISSING; }
int path_split(const char*, PathParts* parts) { *parts = PathParts{}; return 0; }
std::string path_merge(const std::string& d, const std::string& dir, const std::string& n, const std::string& e) { return d + dir + n + e; }
