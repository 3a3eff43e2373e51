// Lines that go straight to standard output instead of through emit_text:
// the empty line before the heading, the default-option warnings and the
// two lines that report an update of the defaults.
//
// On the screen standard output is the terminal itself, reached apart
// from the console, so what is written there is shown by console_safe,
// exactly as the console would show the same text.
#include <cstdio>
#include <string>

#include "console/output.h"
#include "console/screen.h"
#include "console/text.h"
#include "platform/platform.h"

namespace {

// The text as the terminal shows it, keeping the program's own line ends
// (a text of this file ends its lines with CR LF itself).
std::string shown_lines(const char* text) {
    std::string shown;
    std::string part;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r' || *p == '\n') {
            shown += console_safe(part.c_str());
            shown += *p;
            part.clear();
        } else {
            part += *p;
        }
    }
    return shown + console_safe(part.c_str());
}

}  // namespace

void write_direct_text(const char* text) {
    // On the screen standard output and the console reach the same
    // terminal by different ways: what the console holds must come first,
    // and this text must be out before the console writes again.
    if (to_screen) {
        console_flush();
        std::fputs(shown_lines(text).c_str(), output_stream);
        std::fflush(output_stream);
    } else if (utf8_listing) {
        std::fputs(utf8_listing_text(text, nullptr).c_str(), output_stream);
    } else {
        std::fputs(text, output_stream);
    }
}

void write_direct_line(const char* text) {
    line_count = static_cast<int16_t>(line_count + 1);
    if (to_screen) {
        console_flush();
        std::fprintf(output_stream, "%s\r\n", console_safe(text).c_str());
        std::fflush(output_stream);
    } else if (utf8_listing) {
        std::fprintf(output_stream, "%s\n", utf8_safe(text).c_str());
    } else {
        std::fprintf(output_stream, "%s\r\n", text);
    }
}
