// The option records and the parsing of one option argument.
#include "options/options.h"

#include <bit>
#include <cstddef>
#include <string>

#include "console/errors.h"
#include "console/screen.h"
#include "console/text.h"

// The record is kept in the program file exactly as it lies in memory, so
// its layout is a file format: 24 bytes, little-endian, no gaps.
static_assert(std::endian::native == std::endian::little,
              "the stored option record is little-endian and copied as is");
static_assert(sizeof(OptionRecord) == 24);
static_assert(offsetof(OptionRecord, option_marker) == 0);
static_assert(offsetof(OptionRecord, record_offset) == 4);
static_assert(offsetof(OptionRecord, screen_values) == 8);
static_assert(offsetof(OptionRecord, file_values) == 16);

const char option_letters[] = "asxc";

OptionRecord cleared_options = {{0, 0, 0, 0}, 0, {0, 0, 0, 0}, {0, 0, 0, 0}};

// The defaults as the program file holds them. Writable, initialised data
// with external linkage, so that the executable carries these 24 bytes
// verbatim in its data and the loader fills the record from there; an update
// finds them by the marker (or by record_offset once it is known) and
// rewrites them in place. The marker bytes must appear nowhere in the file
// before this record: code that looks for them reads them from this object.
OptionRecord stored_defaults = {{0x91, 0x53, 0x2B, 0xCF}, 0, {0, 0, 1, 0}, {0, 0, 1, 0}};

OptionRecord working_options = {{0, 0, 0, 0}, 0, {-1, -1, -1, -1}, {-1, -1, -1, -1}};

int16_t update_mode = 0;

int option_value(int index) {
    return to_screen ? working_options.screen_values[index] : working_options.file_values[index];
}

int parse_option(const char* argument, int index, int lower_limit, int upper_limit,
                 int bare_value) {
    const char letter = option_letters[index];
    if (argument[0] == '\0' || argument[1] != letter) return 0;

    const char target = argument[2];
    const bool has_suffix = target == 's' || target == 'f';
    const char* value_text = has_suffix ? argument + 3 : argument + 2;

    int value;
    if (value_text[0] == '\0') {
        value = bare_value;
    } else if (value_text[0] == '-' && value_text[1] == '\0') {
        value = to_screen ? cleared_options.screen_values[index]
                          : cleared_options.file_values[index];
    } else {
        value = parse_number(value_text);
        std::string message;
        if (value < 0) {
            message = format_text("the -%c option value %s is wrong", letter, value_text);
        } else if (lower_limit == 0 && upper_limit == 0) {
            message = format_text("the -%c option doesn't accept a value", letter);
        } else if (upper_limit > 0 && value > upper_limit) {
            message = format_text("%s is too large a value for option -%c - the limit is %d",
                                  value_text, letter, upper_limit);
        } else if (upper_limit > 0 && value < lower_limit) {
            message = format_text("%s is too small a value for option -%c - the lower limit is %d",
                                  value_text, letter, lower_limit);
        }
        if (!message.empty()) fatal_error(message.c_str(), true);
    }

    const int16_t stored = static_cast<int16_t>(value);
    if (!has_suffix || target == 's') working_options.screen_values[index] = stored;
    if (!has_suffix || target == 'f') working_options.file_values[index] = stored;
    return 1;
}

int parse_number(const char* text) {
    if (text[0] == '\0') return -1;
    long value = 0;
    const char* scan = text;
    for (; *scan >= '0' && *scan <= '9'; ++scan) {
        value = value * 10 + (*scan - '0');
        if (value > 32767) value = 32767;
    }
    if (*scan != '\0') return -2;
    return static_cast<int>(value);
}
