// Error reporting. fatal_error ends the run; pair_error gives up the file
// pair being compared and lets the run go on with the next one.
//
// Messages are always printed as the argument of a "%s" format, never as a
// format of their own, so file names holding '%' come out unchanged.
#include "console/errors.h"

#include "console/output.h"
#include "console/screen.h"
#include "console/status.h"
#include "console/text.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

const char hint_text[] = "To learn about TALVO, type 'talvo ?'";

bool exit_code_option = false;

namespace {

int worst_finding = FOUND_IDENTICAL;

}  // namespace

void note_finding(int finding) {
    if (finding > worst_finding) worst_finding = finding;
}

int run_exit_status() {
    return exit_code_option ? worst_finding : 0;
}

void fatal_error(const char* message, bool show_hint) {
    if (message == nullptr) message = "";
    show_status("");
    alarm_beep(300, 100);
    // Without a terminal the console is standard error; when that is the
    // redirected listing's own file (2>&1), the listing's line below is the
    // message's only copy, and the hint follows it there.
    const bool listing_open = !to_screen && output_stream != nullptr;
    const bool console_copy =
        !listing_open || console_is_terminal() || !dos_is_same_file(output_stream, stderr);
    if (console_copy) console_print("\r\nTALVO error: %s\r\n", console_safe(message).c_str());
    // The redirected listing ends with the same line, unless it is closed
    // already. A failure of this write (often the very error being
    // reported) changes nothing.
    if (listing_open) {
        if (utf8_listing) {
            std::fprintf(output_stream, "TALVO error: %s\n", utf8_safe(message).c_str());
        } else {
            std::fprintf(output_stream, "TALVO error: %s\r\n", message);
        }
    }
    if (!console_copy) std::fflush(output_stream);
    if (show_hint) console_print("\r\n%s\r\n", hint_text);
    console_flush();
#ifdef TALVO_FUZZ
    throw FatalOutcome{};
#else
    std::exit(exit_code_option ? FOUND_TROUBLE : 1);
#endif
}

void pair_error(const char* message) {
    if (message == nullptr) message = "";
    show_status("");
    emit_text("TALVO error: ");
    emit_text(shown_name(message).c_str());
    emit_text("\r\n");
    throw PairAbandoned{};
}
