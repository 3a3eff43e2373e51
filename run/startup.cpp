#include "run/run.h"
#include <cstdlib>
// Stub: to be written.
int16_t to_screen = 0;
int16_t screen_rows = 25;
int16_t normal_attr = 0x07;
int16_t prompt_attr = 0x70;
const char* file_names[2] = {nullptr, nullptr};
int derive_prompt_attr(int) { return 0x70; }
void disk_space_probe() {}
void talvo_main(int argc, char** argv) { process_command_line(argc, argv); std::exit(0); }
