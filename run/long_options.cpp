// The long options: one table of names, each row saying whether the option
// takes a value ("--name=value") and what it does. Options that change how
// any answer is written or how any run ends (--utf8, and --exit-code, which
// an argument refused before it must not miss) are taken first; --help and
// --version are answered next, before anything else is looked at; the
// others set what they set in the subsystem that owns it, in command-line
// order among the letter options, so that the first bad argument is the
// one refused. An argument that is not exactly one of these
// names (with "=value" where a value is taken) is no long option and is
// taken by the letter options, which refuse it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/errors.h"
#include "console/output.h"
#include "console/text.h"
#include "engine/engine.h"
#include "options/options.h"
#include "run/run.h"

namespace {

// Ends the run with status 0 once an answer is written out in full.
[[noreturn]] void end_answered() {
    if (std::fflush(output_stream) != 0 || std::ferror(output_stream)) {
        fatal_error("output failed, disk probably full", false);
    }
    std::exit(0);
}

[[noreturn]] void answer_help(const char*) {
    show_info_screen(1);
    show_long_options();
    end_answered();
}

[[noreturn]] void answer_version(const char*) {
    std::fputs(version_line, output_stream);
    std::fputc('\n', output_stream);
    end_answered();
}

void take_exit_code(const char*) { exit_code_option = true; }
void take_utf8(const char*) { utf8_listing = true; }
void take_summary(const char*) { summary_option = true; }

// --max-size=SIZE: the largest file that may be compared.
void take_max_size(const char* value) {
    if (!set_size_limit(value)) {
        fatal_error("the --max-size value must be a size from 1 to 1G (bytes, or with K, M or G)",
                    true);
    }
}

// --minimal: the search is exact whatever it costs.
void take_minimal(const char*) { search_minimal = true; }

enum : int {
    ANSWERS = 1,        // answered at once, ending the run
    TAKES_VALUE = 2,    // written --name=value, the value handed on
    TAKEN_FIRST = 4,    // taken before the answers and every other argument
};

struct LongOption {
    const char* name;  // without the leading "--"
    int kind;
    void (*take)(const char* value);  // the value is null unless TAKES_VALUE
};

constexpr LongOption LONG_OPTIONS[] = {
    {"help", ANSWERS, answer_help},
    {"version", ANSWERS, answer_version},
    {"exit-code", TAKEN_FIRST, take_exit_code},
    {"utf8", TAKEN_FIRST, take_utf8},
    {"summary", 0, take_summary},
    {"max-size", TAKES_VALUE, take_max_size},
    {"minimal", 0, take_minimal},
};

// The row the argument names, and its value (after "=") when it takes one;
// the value is null for a value option written without "=".
const LongOption* find_long_option(const char* argument, const char** value) {
    *value = nullptr;
    if (argument[0] != '-' || argument[1] != '-') return nullptr;
    const char* text = argument + 2;
    for (const LongOption& option : LONG_OPTIONS) {
        const size_t length = std::strlen(option.name);
        if (std::strncmp(text, option.name, length) != 0) continue;
        if (text[length] == '\0') return &option;
        if ((option.kind & TAKES_VALUE) && text[length] == '=') {
            *value = text + length + 1;
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

void answer_information_options(int argc, char** argv) {
    for (int kind : {TAKEN_FIRST, ANSWERS}) {
        for (int i = 1; i < argc; ++i) {
            const char* value;
            const LongOption* option = find_long_option(argv[i], &value);
            if (option && (option->kind & kind)) option->take(value);
        }
    }
}

bool take_long_option(const char* argument) {
    const char* value;
    const LongOption* option = find_long_option(argument, &value);
    if (!option) return false;
    if (option->kind & (ANSWERS | TAKEN_FIRST)) return true;  // taken before the run began
    if ((option->kind & TAKES_VALUE) && !value) {
        fatal_error(format_text("the --%s option needs a value", option->name).c_str(), true);
    }
    option->take(value);
    return true;
}
