// The run sequence: start-up, the command line, the pairs, the end.
#pragma once

#include <string>

struct LocalTime;

// The two file-name arguments in command-line order (null when not given).
extern const char* file_names[2];

// The attribute of the pager prompt, derived from the start-up attribute.
int derive_prompt_attr(int attr);

// --help and --version anywhere on the command line: the answer is written
// to standard output and the run ends with status 0.
void answer_information_options(int argc, char** argv);
// --summary: the listing closes with the counts of the pairs.
extern bool summary_option;

// Takes the argument when it is one of the long options (refusing a bad
// value as every argument error is refused); false when it is not one.
bool take_long_option(const char* argument);

// Turns the command line into the run's settings and writes the heading.
// Returns only when file pairs are to be compared.
void process_command_line(int argc, char** argv);

// The date text of the heading: "Dec 20 06:07:15 2026" and a line feed,
// with English month names whatever the locale.
std::string date_text(const LocalTime& now);

// The end of a redirected listing: standard output written out and closed,
// either failure ending the run with "output failed, disk probably full".
void finish_redirected_listing();

// The whole program; never returns.
[[noreturn]] void talvo_main(int argc, char** argv);
