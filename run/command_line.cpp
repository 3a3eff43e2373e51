// The command line: information screens, -u and -u-, option and name
// arguments in command-line order, the checks, the heading of the listing,
// the defaults, and either the update of the defaults or the options line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/errors.h"
#include "console/output.h"
#include "console/screen.h"
#include "console/text.h"
#include "options/options.h"
#include "pairing/pairing.h"
#include "platform/platform.h"
#include "run/run.h"

namespace {

// How each option argument is offered to parse_option, in this order.
struct OptionOffer {
    int index;
    int lower_limit;
    int upper_limit;
    int bare_value;
};
constexpr OptionOffer OPTION_OFFERS[] = {
    {OPTION_A, 0, 0, 1},
    {OPTION_C, 0, 100, 1},
    {OPTION_S, 0, 0, 1},
    {OPTION_X, 0, 0, 1},
};

// Whatever follows the question mark is ignored. An empty argument fails both tests before its
// second character is read.
bool asks_for_usage(const char* argument) {
    if (argument[0] == '?') return true;
    return (argument[0] == '-' || argument[0] == '/') && argument[1] == '?';
}

// The first argument beginning "-u" decides: -u- clears the stored values
// for this run, any other character after "-u" is refused.
void scan_update_option(int argc, char** argv) {
    update_mode = 0;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // A long option such as --utf8 passes by, because its second character is a dash. With "-u
        // -u-" the stored values stay, since the first match ends the scan.
        if (argument[0] != '-' || argument[1] != 'u') continue;
        if (argument[2] == '-') {
            // Only the values in memory are cleared here; process_command_line writes them out
            // once every argument has passed, so a refusal in between leaves the stored ones
            // alone.
            for (int k = 0; k < 4; ++k) {
                stored_defaults.screen_values[k] = cleared_options.screen_values[k];
                stored_defaults.file_values[k] = cleared_options.file_values[k];
            }
        } else if (argument[2] != '\0') {
            fatal_error("the -u option doesn't accept a value", true);
        }
        update_mode = 1;
        return;
    }
}

void take_option_argument(const char* argument) {
    for (const OptionOffer& offer : OPTION_OFFERS) {
        if (parse_option(argument, offer.index, offer.lower_limit, offer.upper_limit,
                         offer.bare_value)) {
            return;
        }
    }
    // Arguments beginning "-u" were settled by the scan for -u.
    if (argument[1] == 'u') return;
    fatal_error(format_text("argument %s is invalid", argument).c_str(), true);
}

}  // namespace

std::string date_text(const LocalTime& now) {
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Month 12 gives index 11, Dec; a month outside 1 to 12, such as 0 or 13, falls back to Jan
    // instead of reading outside the table.
    int month = now.month >= 1 && now.month <= 12 ? now.month - 1 : 0;
    return format_text("%s %02d %02d:%02d:%02d %04d\n", MONTHS[month], now.day, now.hour,
                       now.minute, now.second, now.year);
}

void process_command_line(int argc, char** argv) {
    answer_information_options(argc, argv);
    if (argc <= 1) {
        show_info_screen(0);
        std::exit(1);
    }
    // Only the first argument is tested: further on, "/?" is taken as a file name and "-?" goes to
    // the option parsers.
    if (asks_for_usage(argv[1])) {
        show_info_screen(1);
        std::exit(1);
    }

    // Runs ahead of the main loop, so a bad -u form is refused even when another bad argument
    // stands before it.
    scan_update_option(argc, argv);

    int names = 0;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            // Relies on fatal_error not returning: a third name would otherwise be stored past the
            // end of file_names. The pointers go into argv, which lasts as long as the program.
            if (names == 2) fatal_error("more than two file names specified", true);
            file_names[names++] = argument;
        } else if (!take_long_option(argument)) {
            take_option_argument(argument);
        }
    }

    check_pair_conflict(OPTION_A, OPTION_S);
    check_pair_conflict(OPTION_S, OPTION_C);
    // Past these two checks names is 0 in update mode and 2 otherwise, so neither entry of
    // file_names is null when pairs are compared.
    if (!update_mode && names != 2) fatal_error("fewer than two file names specified", true);
    if (update_mode && names > 0) fatal_error("file names can't be used with the -u option", true);

    // The heading.
    if (to_screen) write_direct_text("\r\n");
    std::string version = std::string(version_line) + " - " + date_text(host_local_time());
    emit_text(version.c_str());
    emit_text("\r\n");
    if (names == 2) {
        PathParts parts;
        int flags = path_split(file_names[0], &parts);
        // Two plain files get no such line. Only the first name decides, and classify_path is
        // asked only when that name has no wildcards.
        if ((flags & HAS_WILDCARDS) || classify_path(file_names[0]) == PATH_DIRECTORY) {
            emit_text("Compare files: ");
            emit_text(shown_name(file_names[0]).c_str());
            emit_text(" ");
            emit_text(shown_name(file_names[1]).c_str());
            emit_text("\r\n");
        }
    }

    reconcile_defaults(OPTION_S, OPTION_A);
    reconcile_defaults(OPTION_S, OPTION_C);
    merge_defaults();

    if (update_mode) {
        std::string program = host_program_path(argv[0]);
        write_stored_defaults(program.c_str());
        std::string report = "New default options are: ";
        format_options(report);
        write_direct_line(report.c_str());
        write_direct_line(format_text("Options in %s updated", program.c_str()).c_str());
        // Ending here keeps talvo_main from going on to the pairs: in update mode both file names
        // are still null.
        std::exit(0);
    }

    std::string options = "Options are: ";
    format_options(options);
    emit_text(options.c_str());
    emit_text("\r\n");
}
