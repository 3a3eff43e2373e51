#include "run/run.h"
// Stub: to be written.
void process_command_line(int, char**) {}
