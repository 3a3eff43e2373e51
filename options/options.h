// Option records, option arguments, conflicts, the defaults stored in the
// program file, the option summary and the information screens.
#pragma once

#include <cstdint>
#include <string>

// Option indices: positions of the letters in option_letters.
enum : int { OPTION_A = 0, OPTION_S = 1, OPTION_X = 2, OPTION_C = 3 };

// The 24-byte record, the same in memory and in the program file:
// little-endian, no gaps.
struct OptionRecord {
    uint8_t option_marker[4];
    int32_t record_offset;
    int16_t screen_values[4];
    int16_t file_values[4];
};

extern const char option_letters[];  // "asxc"

extern OptionRecord cleared_options;   // all zero, never changes
extern OptionRecord stored_defaults;   // the defaults kept in the program file
extern OptionRecord working_options;   // the command line, then the effective options

// 1 when the command line holds -u or -u-.
extern int16_t update_mode;

// The effective value of an option for the current target (the screen value
// when to_screen is set, else the file value) in working_options.
int option_value(int index);

// 1 when the argument names the option (its values are then stored),
// 0 when it does not. Refused values end the program.
int parse_option(const char* argument, int index, int lower_limit, int upper_limit,
                 int bare_value);
// -1 for an empty text, -2 for a non-digit, else the value saturated at 32767.
int parse_number(const char* text);

// Refuses a command line that turns on both options of a pair.
void check_pair_conflict(int first, int second);
// Settles a clash between s and the other option (a or c) given on the
// command line and in the defaults, with a warning.
void reconcile_defaults(int s_index, int other);
// Fills every value the command line left at -1 from stored_defaults.
void merge_defaults();

// Appends the one-line summary of working_options ("-a -xs -c2 ").
void format_options(std::string& text);

extern const char version_line[];  // "TALVO version 1.2"

// 0: the about screen; non-zero: the usage screen with the stored defaults.
void show_info_screen(int selector);
// The lines that --help writes after the usage screen: the long options,
// one a line with what each does.
void show_long_options();

// Writes working_options into the program file as the new defaults and
// reads them back; ends the program with "couldn't update default options"
// on any failure.
void write_stored_defaults(const char* path);
