// Lines that go straight to standard output instead of through emit_text:
// the empty line before the heading, the default-option warnings and the
// two lines that report an update of the defaults.
#include <cstdio>
#include <string>

#include "console/output.h"
#include "platform/platform.h"
#include "run/run.h"

namespace {

// What reaches a terminal straight through standard output bypasses the
// console's glyphs: every control character but CR and LF is shown as "?"
// there, so that no byte of a name can arrive as a control sequence.
std::string terminal_safe(const char* text) {
    std::string shown = text;
    for (char& c : shown) {
        unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\r' && c != '\n') || byte == 0x7F) c = '?';
    }
    return shown;
}

}  // namespace

void write_direct_text(const char* text) {
    // On the screen standard output and the console reach the same
    // terminal by different ways: what the console holds must come first,
    // and this text must be out before the console writes again.
    if (to_screen) {
        console_flush();
        std::fputs(terminal_safe(text).c_str(), output_stream);
        std::fflush(output_stream);
    } else {
        std::fputs(text, output_stream);
    }
}

void write_direct_line(const char* text) {
    line_count = static_cast<int16_t>(line_count + 1);
    if (to_screen) {
        console_flush();
        std::fprintf(output_stream, "%s\r\n", terminal_safe(text).c_str());
        std::fflush(output_stream);
    } else {
        std::fprintf(output_stream, "%s\r\n", text);
    }
}
