// Fuzz target of the option routines: parse_number, parse_option,
// check_pair_conflict, reconcile_defaults, merge_defaults and
// format_options, on argument vectors and stored defaults taken from the
// input, in the order the command line uses them. Refused arguments end in
// fatal_error, which throws FatalOutcome in this build.
//
// Input: byte 0 chooses the target (screen or file) and -u; the next 16
// bytes are the stored screen and file values; the rest are arguments
// separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/output.h"
#include "console/screen.h"
#include "options/options.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "option check failed: %s for \"%s\"\n", what, text.c_str());
    std::abort();
}

struct Offer {
    int index, lower, upper, bare;
};
constexpr Offer OFFERS[] = {{OPTION_A, 0, 0, 1}, {OPTION_C, 0, 100, 1}, {OPTION_S, 0, 0, 1}, {OPTION_X, 0, 0, 1}};

// parse_number by another route: -1 empty, -2 any non-digit, else the
// value saturated at 32767.
int expected_number(const char* text) {
    if (*text == '\0') return -1;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -2;
        if (value < 100000) value = value * 10 + (*p - '0');
    }
    return value > 32767 ? 32767 : static_cast<int>(value);
}

void check_number(const char* text) {
    if (parse_number(text) != expected_number(text)) fail("parse_number", text);
}

// Every value parse_option stores lies within its option's limits.
void check_values(const std::string& argument) {
    for (const Offer& offer : OFFERS) {
        for (int16_t v : {working_options.screen_values[offer.index], working_options.file_values[offer.index]}) {
            const int upper = offer.upper > 0 ? offer.upper : 1;
            if (v < -1 || v > upper) fail("stored value outside the limits", argument);
        }
    }
}

bool on(const int16_t* values, int index) { return values[index] > 0; }

// The summary names exactly the options that are on, each in its form.
void check_summary(const std::string& summary) {
    std::string expected;
    for (int index : {OPTION_A, OPTION_S, OPTION_X}) {
        const char letter = option_letters[index];
        const bool s = on(working_options.screen_values, index), f = on(working_options.file_values, index);
        if (s && f) expected += std::string("-") + letter + " ";
        else if (s) expected += std::string("-") + letter + "s ";
        else if (f) expected += std::string("-") + letter + "f ";
    }
    const int cs = working_options.screen_values[OPTION_C], cf = working_options.file_values[OPTION_C];
    if (cs > 0 && cf > 0 && cs == cf) {
        expected += "-c" + std::to_string(cs) + " ";
    } else {
        if (cs > 0) expected += "-cs" + std::to_string(cs) + " ";
        if (cf > 0) expected += "-cf" + std::to_string(cf) + " ";
    }
    if (summary != expected) fail("summary", summary + " | expected " + expected);
}

std::FILE* sink() {
    static std::FILE* null_file = std::fopen("/dev/null", "wb");
    return null_file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 17) return 0;
    output_stream = sink();
    to_screen = data[0] & 1;
    update_mode = (data[0] >> 1) & 1;
    working_options = cleared_options;
    for (int k = 0; k < 4; ++k) {
        working_options.screen_values[k] = -1;
        working_options.file_values[k] = -1;
    }
    // Stored defaults: small values mostly, any 16-bit value sometimes.
    for (int k = 0; k < 4; ++k) {
        int16_t s = static_cast<int16_t>(static_cast<int8_t>(data[1 + 2 * k]));
        int16_t f = static_cast<int16_t>(static_cast<int8_t>(data[2 + 2 * k]));
        if (data[0] & 4) {
            s = static_cast<int16_t>(data[1 + 2 * k] | data[9 + 2 * k] << 8);
            f = static_cast<int16_t>(data[2 + 2 * k] | data[10 + 2 * k] << 8);
        }
        stored_defaults.screen_values[k] = s;
        stored_defaults.file_values[k] = f;
    }
    const OptionRecord defaults_given = stored_defaults;

    std::vector<std::string> arguments(1);
    for (size_t i = 17; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back() += static_cast<char>(data[i]);
        }
    }

    try {
        for (const std::string& argument : arguments) {
            check_number(argument.c_str());
            if (argument.size() > 2) check_number(argument.c_str() + 2);
            if (argument.empty() || argument[0] != '-') continue;
            bool taken = false;
            for (const Offer& offer : OFFERS) {
                if (parse_option(argument.c_str(), offer.index, offer.lower, offer.upper, offer.bare)) {
                    taken = true;
                    break;
                }
            }
            check_values(argument);
            if (!taken && argument[1] != 'u') break;  // the program refuses the argument here
        }
        check_pair_conflict(OPTION_A, OPTION_S);
        check_pair_conflict(OPTION_S, OPTION_C);
        if (update_mode == 0 && option_value(OPTION_A) > 0 && option_value(OPTION_S) > 0) {
            fail("a and s together accepted", "");
        }
        reconcile_defaults(OPTION_S, OPTION_A);
        reconcile_defaults(OPTION_S, OPTION_C);
        merge_defaults();
    } catch (const FatalOutcome&) {
        stored_defaults = defaults_given;
        return 0;
    }

    // Without -u and with defaults that hold no clash of their own, the
    // effective options of this run never combine s with a or with c.
    auto clash_free = [](const int16_t* v) {
        return !(v[OPTION_S] > 0 && (v[OPTION_A] > 0 || v[OPTION_C] > 0));
    };
    const int16_t* given = to_screen ? defaults_given.screen_values : defaults_given.file_values;
    const int16_t* effective = to_screen ? working_options.screen_values : working_options.file_values;
    if (update_mode == 0 && clash_free(given) && !clash_free(effective)) fail("s combined with a or c", "");
    for (int k = 0; k < 4; ++k) {
        if (working_options.screen_values[k] == -1 && defaults_given.screen_values[k] != -1 &&
            stored_defaults.screen_values[k] != -1) {
            fail("value left unset after the merge", "");
        }
    }

    std::string summary;
    format_options(summary);
    check_summary(summary);
    stored_defaults = defaults_given;
    return 0;
}
