// Option arguments: which option takes an argument, what it stores for
// which target, the refused values, and the number parser.
#include "tests/options/options_fixture.h"

namespace {

// Offers the argument to the options in the command line's order and
// returns the letter of the one that took it, or 0.
char offer(const char* argument) {
    // Each call passes the lower limit, the upper limit and the value stored when no number
    // follows. Limits 0 and 0 make -a, -s and -x plain switches that refuse any number, while -c
    // takes 0 to 100 and stores 1 when bare.
    if (parse_option(argument, OPTION_A, 0, 0, 1)) return 'a';
    if (parse_option(argument, OPTION_C, 0, 100, 1)) return 'c';
    if (parse_option(argument, OPTION_S, 0, 0, 1)) return 's';
    if (parse_option(argument, OPTION_X, 0, 0, 1)) return 'x';
    return 0;
}

using ParseOptions = OptionsTest;

// A -1 in the tables marks a slot the argument left as reset_option_records() set it. The columns
// run a, s, x, c, the index order of the records, not the order in which offer() asks.
TEST_F(ParseOptions, StoresValuesForTheTargetsThatTheSuffixNames) {
    struct Case {
        const char* argument;
        char taken_by;
        int16_t screen[4];  // a, s, x, c
        int16_t file[4];
    };
    // After the letter, "s" or "f" limits the store to one target and no suffix means both. "-cf7"
    // puts 7 in the file slot of c and leaves its screen slot at -1. A final minus stores 0, the
    // same value as "-c0".
    const Case cases[] = {
        {"-a", 'a', {1, -1, -1, -1}, {1, -1, -1, -1}},
        {"-a-", 'a', {0, -1, -1, -1}, {0, -1, -1, -1}},
        {"-as", 'a', {1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"-af-", 'a', {-1, -1, -1, -1}, {0, -1, -1, -1}},
        {"-ss", 's', {-1, 1, -1, -1}, {-1, -1, -1, -1}},
        {"-sf", 's', {-1, -1, -1, -1}, {-1, 1, -1, -1}},
        {"-x", 'x', {-1, -1, 1, -1}, {-1, -1, 1, -1}},
        {"-xf-", 'x', {-1, -1, -1, -1}, {-1, -1, 0, -1}},
        {"-c", 'c', {-1, -1, -1, 1}, {-1, -1, -1, 1}},
        {"-cs", 'c', {-1, -1, -1, 1}, {-1, -1, -1, -1}},
        {"-cf7", 'c', {-1, -1, -1, -1}, {-1, -1, -1, 7}},
        {"-c100", 'c', {-1, -1, -1, 100}, {-1, -1, -1, 100}},
        {"-c007", 'c', {-1, -1, -1, 7}, {-1, -1, -1, 7}},
        {"-c0", 'c', {-1, -1, -1, 0}, {-1, -1, -1, 0}},
        {"-c-", 'c', {-1, -1, -1, 0}, {-1, -1, -1, 0}},
        {"-cs-", 'c', {-1, -1, -1, 0}, {-1, -1, -1, -1}},
        // Names of no option: nothing is stored.
        {"-A", 0, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"-C3", 0, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"-", 0, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"-u", 0, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"--a", 0, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"", 0, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
    };
    // The whole table runs under both output modes because parsing must depend on the suffix
    // alone, not on where the listing goes.
    for (int target : {1, 0}) {
        to_screen = static_cast<int16_t>(target);
        for (const Case& c : cases) {
            // Without this reset, values from the case before would remain and the -1 columns
            // would fail.
            reset_option_records();
            EXPECT_EQ(offer(c.argument), c.taken_by) << c.argument;
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(working_options.screen_values[i], c.screen[i])
                    << c.argument << " screen value " << option_letters[i];
                EXPECT_EQ(working_options.file_values[i], c.file[i])
                    << c.argument << " file value " << option_letters[i];
            }
        }
    }
}

// The screen slot goes 3, 5, 0 and the file slot 3, 3, 0: the "s" argument leaves the file value
// alone, and the last one, without a suffix, clears both.
TEST_F(ParseOptions, LaterArgumentOverwritesOnlyItsOwnTargets) {
    offer("-c3");
    offer("-cs5");
    EXPECT_EQ(working_options.screen_values[OPTION_C], 5);
    EXPECT_EQ(working_options.file_values[OPTION_C], 3);
    offer("-c-");
    EXPECT_EQ(working_options.screen_values[OPTION_C], 0);
    EXPECT_EQ(working_options.file_values[OPTION_C], 0);
}

// Both values are stored before to_screen is set, so option_value() has to choose when it is
// called, not when the argument is parsed.
TEST_F(ParseOptions, EffectiveValueFollowsTheTarget) {
    offer("-cs4");
    offer("-cf9");
    to_screen = 1;
    EXPECT_EQ(option_value(OPTION_C), 4);
    to_screen = 0;
    EXPECT_EQ(option_value(OPTION_C), 9);
}

using ParseOptionsDeath = OptionsTest;

TEST_F(ParseOptionsDeath, RefusedValuesEndTheRunWithTheHint) {
    struct Case {
        const char* argument;
        const char* message;
    };
    // The quoted value is what remains after the letter and one suffix. In "-sss" that is the
    // third s, and in "-cf200" it is 200 without the f. A minus means off only when nothing
    // follows it, hence the refusal of "-c-1".
    const Case cases[] = {
        {"-c101", "101 is too large a value for option -c - the limit is 100"},
        // Quoted as typed, although the number saturated at 32767.
        {"-c99999", "99999 is too large a value for option -c - the limit is 100"},
        {"-cf200", "200 is too large a value for option -c - the limit is 100"},
        {"-c5s", "the -c option value 5s is wrong"},
        {"-c-1", "the -c option value -1 is wrong"},
        {"-a--", "the -a option value -- is wrong"},
        {"-sss", "the -s option value s is wrong"},
        {"-x\xE9", "the -x option value \xE9 is wrong"},
        // The non-digit test comes before the no-number test.
        {"-ax", "the -a option value x is wrong"},
        {"-a5", "the -a option doesn't accept a value"},
        {"-as5", "the -a option doesn't accept a value"},
        {"-x0", "the -x option doesn't accept a value"},
    };
    for (const Case& c : cases) {
        EXPECT_FATAL(offer(c.argument), c.message, true) << c.argument;
    }
}

// offer() gives -c a lower limit of 0, which no parsed number can fall below, so the first check
// calls parse_option() directly with a limit of 5.
TEST_F(ParseOptionsDeath, LowerLimitAndLongValueTexts) {
    EXPECT_FATAL(parse_option("-c3", OPTION_C, 5, 100, 1),
                 "3 is too small a value for option -c - the lower limit is 5", true);
    // A value text far longer than any fixed message buffer is quoted whole.
    const std::string digits(400, '9');
    const std::string argument = "-cs" + digits;
    EXPECT_FATAL(offer(argument.c_str()),
                 digits + " is too large a value for option -c - the limit is 100", true);
}

TEST(ParseNumber, DigitsSaturateAndAnythingElseIsRefused) {
    struct Case {
        std::string text;
        int expected;
    };
    // The result is -1 for no digits, -2 for any other character, or else the number capped at
    // 32767. The last row shows that scanning goes on after the cap is reached: the x behind 60
    // nines still gives -2.
    const Case cases[] = {
        {"", -1},
        {"12a", -2},
        {"-1", -2},
        {"+1", -2},
        {" 1", -2},
        {"1 ", -2},
        {"\xB9", -2},
        {"0", 0},
        {"007", 7},
        {"100", 100},
        {"32767", 32767},
        {"32768", 32767},
        {"999999", 32767},
        {std::string(60, '9'), 32767},
        {std::string(60, '9') + "x", -2},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_number(c.text.c_str()), c.expected) << c.text;
}

}  // namespace
