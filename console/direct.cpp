// Lines that go straight to standard output instead of through emit_text:
// the empty line before the heading, the default-option warnings and the
// two lines that report an update of the defaults.
#include <cstdio>

#include "console/output.h"
#include "platform/platform.h"
#include "run/run.h"

void write_direct_text(const char* text) {
    // On the screen standard output and the console reach the same
    // terminal by different ways: what the console holds must come first,
    // and this text must be out before the console writes again.
    if (to_screen) console_flush();
    std::fputs(text, output_stream);
    if (to_screen) std::fflush(output_stream);
}

void write_direct_line(const char* text) {
    line_count = static_cast<int16_t>(line_count + 1);
    if (to_screen) console_flush();
    std::fprintf(output_stream, "%s\r\n", text);
    if (to_screen) std::fflush(output_stream);
}
