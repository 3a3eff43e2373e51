#include "console/output.h"
// Stub: to be written.
int16_t line_count = 0;
int16_t column = 0;
std::FILE* output_stream = stdout;
void emit_text(const char* text) { std::fputs(text, output_stream); }
void emit_separator(char) {}
