#include "platform/platform.h"
// Stub: to be written.
bool dos_is_device(std::FILE*) { return false; }
bool dos_is_regular_file(std::FILE*) { return false; }
void set_binary_mode(std::FILE*) {}
std::FILE* dos_open_read(const char* path) { return std::fopen(path, "rb"); }
int dos_get_file_time(std::FILE*, uint16_t*, uint16_t*) { return -1; }
int dos_set_file_time(std::FILE*, uint16_t, uint16_t) { return -1; }
int32_t dos_file_length(std::FILE*) { return -1; }
int dos_change_size(std::FILE*, int32_t) { return -1; }
