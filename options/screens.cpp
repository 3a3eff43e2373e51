#include "options/options.h"
// Stub: to be written.
void format_options(std::string&) {}
void show_info_screen(int) {}
