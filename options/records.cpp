#include "options/options.h"
// Stub: to be written.
const char option_letters[] = "asxc";
OptionRecord cleared_options = {};
OptionRecord stored_defaults = {{0x91, 0x53, 0x2B, 0xCF}, 0, {0, 0, 1, 0}, {0, 0, 1, 0}};
OptionRecord working_options = {{0, 0, 0, 0}, 0, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
int16_t update_mode = 0;
int option_value(int) { return 0; }
int parse_option(const char*, int, int, int, int) { return 0; }
int parse_number(const char*) { return -1; }
