// Options that may not be on together (a with s, s with c): refusing them on
// the command line, settling a clash with the stored defaults, and merging
// the defaults into the working record.
#include "options/options.h"

#include <cstdio>
#include <string>

#include "console/errors.h"
#include "console/output.h"
#include "console/screen.h"
#include "console/text.h"

namespace {

int16_t& working_screen(int index) { return working_options.screen_values[index]; }
int16_t& working_file(int index) { return working_options.file_values[index]; }
int16_t& default_screen(int index) { return stored_defaults.screen_values[index]; }
int16_t& default_file(int index) { return stored_defaults.file_values[index]; }

int default_value(int index) {
    return to_screen ? stored_defaults.screen_values[index] : stored_defaults.file_values[index];
}

bool working_uniform(int index) { return working_screen(index) == working_file(index); }
bool default_uniform(int index) { return default_screen(index) == default_file(index); }

// A warning is a line of its own, written straight to standard output and
// counted for the pager.
void print_warning(const std::string& message) {
    write_direct_line(message.c_str());
}

}  // namespace

void check_pair_conflict(int first, int second) {
    const char first_letter = option_letters[first];
    const char second_letter = option_letters[second];
    std::string message;
    if (option_value(first) > 0 && option_value(second) > 0 &&
        (update_mode == 0 || (working_uniform(first) && working_uniform(second)))) {
        message = format_text("both -%c and -%c options specified together", first_letter,
                              second_letter);
    } else if (working_screen(first) > 0 && working_screen(second) > 0) {
        message = format_text("both -%cs and -%cs options specified together", first_letter,
                              second_letter);
    } else if (working_file(first) > 0 && working_file(second) > 0) {
        message = format_text("both -%cf and -%cf options specified together", first_letter,
                              second_letter);
    }
    if (!message.empty()) fatal_error(message.c_str(), true);
}

// Between s and a the command line wins either way: the clashing default is
// dropped. Between s and c, s always wins: a command-line s drops a default
// c, and a command-line c gives way to a default s.
void reconcile_defaults(int s_index, int other) {
    const char s_letter = option_letters[s_index];
    const char other_letter = option_letters[other];
    const bool s_always_wins = other == OPTION_C;

    // Rules 1 and 2 act on both targets; with -u only when every value they
    // look at is the same for the screen and the file.
    if (option_value(s_index) > 0 && option_value(other) == -1 && default_value(other) > 0 &&
        (update_mode == 0 || (working_uniform(s_index) && working_uniform(other) &&
                              default_uniform(other)))) {
        print_warning(format_text("Warning: -%c default option ignored because -%c option specified",
                                  other_letter, s_letter));
        default_screen(other) = 0;
        default_file(other) = 0;
    }
    if (option_value(other) > 0 && option_value(s_index) == -1 && default_value(s_index) > 0 &&
        (update_mode == 0 || (working_uniform(other) && working_uniform(s_index) &&
                              default_uniform(s_index)))) {
        if (s_always_wins) {
            print_warning(format_text(
                "Warning: -%c option ignored because it conflicts with -%c default option",
                other_letter, s_letter));
            working_screen(other) = 0;
            working_file(other) = 0;
        } else {
            print_warning(format_text(
                "Warning: -%c default option ignored because -%c option specified", s_letter,
                other_letter));
            default_screen(s_index) = 0;
            default_file(s_index) = 0;
        }
    }
    if (update_mode == 0) return;

    // Rules 3 to 6, with -u only: each target by itself.
    struct Target {
        char suffix;
        int16_t* working;
        int16_t* defaults;
    };
    const Target targets[2] = {
        {'s', working_options.screen_values, stored_defaults.screen_values},
        {'f', working_options.file_values, stored_defaults.file_values},
    };
    for (const Target& target : targets) {
        const char t = target.suffix;
        if (target.working[s_index] > 0 && target.working[other] == -1 &&
            target.defaults[other] > 0) {
            print_warning(format_text(
                "Warning: -%c%c default option ignored because -%c%c option specified",
                other_letter, t, s_letter, t));
            target.defaults[other] = 0;
        }
        if (target.working[other] > 0 && target.working[s_index] == -1 &&
            target.defaults[s_index] > 0) {
            if (s_always_wins) {
                print_warning(format_text(
                    "Warning: -%c%c option ignored because it conflicts with -%c%c default option",
                    other_letter, t, s_letter, t));
                target.working[other] = 0;
            } else {
                print_warning(format_text(
                    "Warning: -%c%c default option ignored because -%c%c option specified",
                    s_letter, t, other_letter, t));
                target.defaults[s_index] = 0;
            }
        }
    }
}

void merge_defaults() {
    for (int index = 0; index < 4; ++index) {
        if (working_options.screen_values[index] == -1)
            working_options.screen_values[index] = stored_defaults.screen_values[index];
        if (working_options.file_values[index] == -1)
            working_options.file_values[index] = stored_defaults.file_values[index];
    }
}
