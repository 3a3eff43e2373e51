#include "platform/platform.h"
// Stub: to be written.
std::string host_program_path(const char* argv0) { return argv0 ? argv0 : ""; }
int replace_file_begin(const char*, ReplaceFile*) { return -1; }
int replace_file_commit(ReplaceFile*) { return -1; }
void replace_file_abort(ReplaceFile*) {}
