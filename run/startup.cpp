// Program entry and the run sequence: start-up values, the console and
// standard output prepared, the command line, every pair, the final check
// of a redirected listing.
#include "run/run.h"

#include <cstdlib>
#include <new>

#include "console/errors.h"
#include "console/output.h"
#include "console/screen.h"
#include "console/status.h"
#include "console/text.h"
#include "engine/engine.h"
#include "pairing/pairing.h"
#include "platform/platform.h"

const char* file_names[2] = {nullptr, nullptr};
bool summary_option = false;

namespace {

constexpr size_t OUTPUT_BUFFER_BYTES = 8192;
constexpr int MAX_SCREEN_ROWS = 200;
// A page needs a line of listing and the prompt line; a terminal that
// reports fewer rows would otherwise prompt before every character.
constexpr int MIN_SCREEN_ROWS = 2;
const char OUTPUT_FAILED[] = "output failed, disk probably full";

// The closing line of --summary, after a rule as between pairs.
void write_summary() {
    emit_separator('_');
    emit_text("\r\n");
    emit_text(format_text("File pairs: %lld - %lld identical, %lld different, %lld not compared\r\n",
                          pair_tally.identical + pair_tally.different + pair_tally.not_compared,
                          pair_tally.identical, pair_tally.different, pair_tally.not_compared)
                  .c_str());
}

void restore_cursor_on_exit() {
    set_cursor_hidden(false);
}

// Flushes standard output; a failure means the listing did not reach it.
void flush_listing_or_fail() {
    if (std::fflush(output_stream) != 0 || std::ferror(output_stream)) {
        fatal_error(OUTPUT_FAILED, false);
    }
}

}  // namespace

int derive_prompt_attr(int attr) {
    // Foreground and background change places; intensity and blink go.
    int prompt = ((attr & 0x07) << 4) | ((attr & 0x70) >> 4);
    bool blink = (attr & 0x80) != 0;
    bool intense = (attr & 0x08) != 0;
    if (blink != intense) {
        if ((prompt & 0x07) == ((prompt >> 4) & 0x07)) prompt ^= 0x03;
        if ((prompt & 0x07) != 0 && (prompt & 0x07) != 1) prompt |= 0x08;
    }
    int foreground = prompt & 0x07;
    if (foreground == 2 || foreground == 3 || foreground == 6) prompt |= 0x08;
    return prompt;
}

void finish_redirected_listing() {
    // A full disk, a quota or a file size limit shows itself as a failing
    // write, flush or close; a network file system may report only at the
    // close. Nothing is added to the file and nothing of it is cut: it may
    // be shared with other writers, opened for appending, or larger than
    // any length that could be taken before the end.
    flush_listing_or_fail();
    if (dos_close(output_stream) != 0) {
        output_stream = nullptr;
        fatal_error(OUTPUT_FAILED, false);
    }
    output_stream = nullptr;
}

void talvo_main(int argc, char** argv) {
    // Nothing is opened with rights that the user does not have.
    const bool own_rights = host_give_up_extra_rights();
    host_start();
    output_stream = stdout;
    to_screen = dos_is_device(stdout) ? 1 : 0;

    ConsoleInfo info = console_get_info();
    normal_attr = static_cast<int16_t>(info.attr);
    prompt_attr = static_cast<int16_t>(derive_prompt_attr(info.attr));
    int rows = info.rows >= MAX_SCREEN_ROWS ? MAX_SCREEN_ROWS : info.rows;
    screen_rows = static_cast<int16_t>(rows < MIN_SCREEN_ROWS ? MIN_SCREEN_ROWS : rows);
    if (!own_rights) fatal_error("couldn't give up the rights of the program file's owner", false);

    if (bios_active_page() != 0) bios_select_page(0);
    std::atexit(restore_cursor_on_exit);
    set_cursor_hidden(true);
    set_binary_mode(stdout);

    if (!to_screen) {
        // Kept for the whole run: stdout uses it until the program ends.
        static char* buffer = new (std::nothrow) char[OUTPUT_BUFFER_BYTES];
        if (!buffer || std::setvbuf(stdout, buffer, _IOFBF, OUTPUT_BUFFER_BYTES) != 0) {
            fatal_error("not enough memory to process these files", false);
        }
        // Nothing but the end of the run can follow a break here (no pager
        // reads keys), and a write to a pipe that nobody reads may wait for
        // ever: a break ends the run as soon as it comes.
        host_break_ends_at_once();
    }

    process_command_line(argc, argv);
    compare_all_pairs(file_names[0], file_names[1]);
    if (summary_option) write_summary();
    if (!to_screen) finish_redirected_listing();
    std::exit(run_exit_status());
}
