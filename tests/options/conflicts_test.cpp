// Options that may not be on together, the clash of the command line with
// the stored defaults, and the merge of the defaults.
#include "tests/options/options_fixture.h"

namespace {

// Feeds tables of option words through the option routines and compares the warnings, fatal
// messages and final values with worked expectations. Words go through apply_command_line into
// working_options, update_mode and, for "-u-", stored_defaults; settle_options then checks the
// pairs, reconciles them with the defaults and merges. These records are globals shared by the
// cases, so each run resets them before it parses. A row's target decides whether it runs with
// to_screen 1, 0 or both. Runs expected to end in a fatal error happen in a child process, so the
// loop can go on after them.
enum Target { CONSOLE, FILE_OUTPUT, EITHER };

// The command line's handling of option words: the first word beginning
// "-u" sets update_mode (and "-u-" clears the stored values); every other
// word goes to the options in the order a, c, s, x.
void apply_command_line(const std::vector<std::string>& words) {
    bool update_seen = false;
    for (const std::string& word : words) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Words that pass it skip parse_option, whatever follows the "-u".
        if (word.rfind("-u", 0) == 0) {
            if (!update_seen && word.size() > 2 && word[2] == '-') {
                // Only the two value arrays are copied; the option letters and the rest of the
                // stored record stay as they are.
                std::memcpy(stored_defaults.screen_values, cleared_options.screen_values,
                            sizeof stored_defaults.screen_values);
                std::memcpy(stored_defaults.file_values, cleared_options.file_values,
                            sizeof stored_defaults.file_values);
            }
            if (!update_seen) update_mode = 1;
            update_seen = true;
            continue;
        }
        const char* argument = word.c_str();
        // The chain stops at the first option that takes the word, so a word is stored for one
        // option at most. Only c has a numeric range, up to 100.
        const bool taken = parse_option(argument, OPTION_A, 0, 0, 1) ||
                           parse_option(argument, OPTION_C, 0, 100, 1) ||
                           parse_option(argument, OPTION_S, 0, 0, 1) ||
                           parse_option(argument, OPTION_X, 0, 0, 1);
        // ASSERT_TRUE needs a function returning void and leaves only this one; the caller still
        // goes on to its next step.
        ASSERT_TRUE(taken) << word;
    }
}

// The sequence of the command line from the conflict checks to the merge.
void settle_options() {
    // The pair checks come first, while working_options holds only what the command line gave:
    // after the merge, a stored s beside a given a would look like two options specified together.
    check_pair_conflict(OPTION_A, OPTION_S);
    check_pair_conflict(OPTION_S, OPTION_C);
    // Against a, the default yields: stored -s with a given -a leaves a on. Against c, a stored s
    // wins and the given c is dropped, while a given s still displaces a stored c.
    reconcile_defaults(OPTION_S, OPTION_A);
    reconcile_defaults(OPTION_S, OPTION_C);
    merge_defaults();
}

// One row: stored defaults and words going in, expected output and summary coming out. The printed
// lines are compared in order and without their line ends.
struct WorkedCase {
    Target target;
    const char* defaults;
    std::vector<std::string> command_line;
    std::vector<std::string> printed;  // warnings, or the one fatal message
    const char* effective;             // null: the run ends with printed[0]
};

using WorkedCases = OptionsTest;

TEST_F(WorkedCases, DefaultsAndCommandLineGiveTheEffectiveOptions) {
    const std::string s_by_a = "Warning: -s default option ignored because -a option specified";
    // The suffixed form is expected under -u when the two targets differ: stored -s with -u -as
    // clashes on the screen only. Without -u the plain form is expected even for a stored -ss.
    const std::string ss_by_as =
        "Warning: -ss default option ignored because -as option specified";
    const std::string c_yields =
        "Warning: -c option ignored because it conflicts with -s default option";
    // Summaries list a, s, x and then c, whatever the word order. A plain letter sets both
    // targets, and without -u only the target in use is reconciled: stored -ss with -c3 and file
    // output keeps both, since the file values hold no s. With -u each target is settled
    // separately: stored -a -x -c2 with -sf loses a and c for the file only, giving "-as -sf -x
    // -cs2 ".
    const WorkedCase cases[] = {
        {CONSOLE, "-x", {}, {}, "-x "},
        {CONSOLE, "-s -x", {"-a"}, {s_by_a}, "-a -x "},
        {CONSOLE, "-a -x", {"-s"},
         {"Warning: -a default option ignored because -s option specified"}, "-s -x "},
        {CONSOLE, "-x -c3", {"-s"},
         {"Warning: -c default option ignored because -s option specified"}, "-s -x "},
        {CONSOLE, "-s -x", {"-c3"}, {c_yields}, "-s -x "},
        {CONSOLE, "-ss -x", {"-c3"}, {c_yields}, "-ss -x "},
        {FILE_OUTPUT, "-ss -x", {"-c3"}, {}, "-ss -x -c3 "},
        {CONSOLE, "-s -x", {"-af"}, {}, "-af -s -x "},
        {CONSOLE, "-x", {"-as", "-sf"}, {}, "-as -sf -x "},
        {CONSOLE, "-x", {"-a", "-s"}, {"both -a and -s options specified together"}, nullptr},
        {FILE_OUTPUT, "-x", {"-a", "-ss"}, {"both -as and -ss options specified together"},
         nullptr},
        {CONSOLE, "-x", {"-s", "-c2"}, {"both -s and -c options specified together"}, nullptr},
        {EITHER, "-s -x", {"-u", "-a"}, {s_by_a}, "-a -x "},
        {EITHER, "-ss -x", {"-u", "-a"}, {ss_by_as}, "-a -x "},
        {EITHER, "-s -x", {"-u", "-as"}, {ss_by_as}, "-as -sf -x "},
        {EITHER, "-ss -x", {"-u", "-c3"},
         {"Warning: -cs option ignored because it conflicts with -ss default option"},
         "-ss -x -cf3 "},
        {EITHER, "-a -x -c2", {"-u", "-sf"},
         {"Warning: -af default option ignored because -sf option specified",
          "Warning: -cf default option ignored because -sf option specified"},
         "-as -sf -x -cs2 "},
        {EITHER, "-a -x -c3", {"-u", "-s"},
         {"Warning: -a default option ignored because -s option specified",
          "Warning: -c default option ignored because -s option specified"},
         "-s -x "},
        {EITHER, "-x", {"-u-", "-a"}, {}, "-a "},
        {EITHER, "-x", {"-u", "-as", "-s"}, {"both -as and -ss options specified together"},
         nullptr},
        // A value given as off never clashes.
        {EITHER, "-a -x", {"-a-", "-s"}, {}, "-s -x "},
        // The defaults kept, changed by one option, or cleared.
        {EITHER, "-a -x", {"-u"}, {}, "-a -x "},
        {EITHER, "-a -x", {"-u", "-a-"}, {}, "-x "},
        {EITHER, "-a -x", {"-u-"}, {}, ""},
        {EITHER, "-a -c4", {"-u-", "-x"}, {}, "-x "},
        // Only the first word beginning -u counts.
        {EITHER, "-a -x", {"-u", "-u-"}, {}, "-a -x "},
        // A later s with its own target leaves the other target's c alone.
        {EITHER, "-cs1 -cf4", {"-u", "-sf"},
         {"Warning: -cf default option ignored because -sf option specified"}, "-sf -cs1 "},
    };

    for (const WorkedCase& c : cases) {
        for (int screen : {1, 0}) {
            if ((c.target == CONSOLE && !screen) || (c.target == FILE_OUTPUT && screen)) continue;
            SCOPED_TRACE(testing::Message() << "defaults \"" << c.defaults << "\", command line \""
                                            << testing::PrintToString(c.command_line)
                                            << "\", to_screen " << screen);
            // SetUp runs once per test, not per row, and "-u-" or a warning's outcome may have
            // changed the records in the previous run.
            reset_option_records();
            set_values(stored_defaults, c.defaults);
            to_screen = static_cast<int16_t>(screen);
            clear_capture();
            // A start other than zero shows that warnings add to the count: one warning must give
            // 4, not 1.
            line_count = 3;

            if (!c.effective) {
                // The child's changes to the records do not reach this process, so nothing is left
                // to compare afterwards. The final true requires the hint line after the message.
                EXPECT_FATAL(
                    {
                        apply_command_line(c.command_line);
                        settle_options();
                    },
                    c.printed.at(0), true);
                continue;
            }
            apply_command_line(c.command_line);
            settle_options();

            std::string expected_output;
            for (const std::string& line : c.printed) expected_output += line + "\r\n";
            EXPECT_EQ(captured(), expected_output);
            EXPECT_EQ(line_count, 3 + static_cast<int>(c.printed.size()));
            EXPECT_EQ(summary_of_working(), c.effective);
            // After the merge no value may still be -1, the mark for "not given"; 0 is a valid
            // result and means off.
            for (int i = 0; i < 4; ++i) {
                EXPECT_GE(working_options.screen_values[i], 0);
                EXPECT_GE(working_options.file_values[i], 0);
            }
        }
    }
}

using PairConflicts = OptionsTest;

// Only the two pair checks follow the parsing here, so the fatal end cannot come from reconciling
// or merging.
TEST_F(PairConflicts, BothOptionsOfAPairOnEndTheRun) {
    struct Case {
        Target target;
        std::vector<std::string> command_line;
        const char* message;
    };
    // The suffix names the target where both options are on. With -u, -a and -ss, a is on for both
    // targets but s for the screen only, hence "-as and -ss".
    const Case cases[] = {
        {CONSOLE, {"-a", "-s"}, "both -a and -s options specified together"},
        // Without -u the plain message names a clash for the target in use.
        {CONSOLE, {"-as", "-ss"}, "both -a and -s options specified together"},
        {FILE_OUTPUT, {"-as", "-ss"}, "both -as and -ss options specified together"},
        // A clash of the other target is refused too.
        {CONSOLE, {"-a", "-sf"}, "both -af and -sf options specified together"},
        {CONSOLE, {"-s", "-c2"}, "both -s and -c options specified together"},
        {FILE_OUTPUT, {"-ss", "-c"}, "both -ss and -cs options specified together"},
        {CONSOLE, {"-sf", "-cf4"}, "both -sf and -cf options specified together"},
        // With -u the plain form only for uniform options, on either target.
        {EITHER, {"-u", "-a", "-ss"}, "both -as and -ss options specified together"},
        {EITHER, {"-u", "-sf", "-c"}, "both -sf and -cf options specified together"},
        {EITHER, {"-u", "-s", "-c3"}, "both -s and -c options specified together"},
    };
    for (const Case& c : cases) {
        for (int screen : {1, 0}) {
            if ((c.target == CONSOLE && !screen) || (c.target == FILE_OUTPUT && screen)) continue;
            SCOPED_TRACE(testing::Message()
                         << testing::PrintToString(c.command_line) << " to_screen " << screen);
            reset_option_records();
            to_screen = static_cast<int16_t>(screen);
            EXPECT_FATAL(
                {
                    apply_command_line(c.command_line);
                    check_pair_conflict(OPTION_A, OPTION_S);
                    check_pair_conflict(OPTION_S, OPTION_C);
                },
                c.message, true);
        }
    }
}

// Options pass when they are on for different targets, as -sf with -cs3, or when one is given as
// off, as -a- or -c0. A wrong refusal would end the test process itself, since no child is used
// here.
TEST_F(PairConflicts, CompatibleOptionsPass) {
    const std::vector<std::vector<std::string>> lines = {
        {"-a", "-c5", "-x"}, {"-as", "-sf"}, {"-a-", "-s"}, {"-s", "-c0"}, {"-sf", "-cs3"}, {}};
    for (const auto& line : lines) {
        for (int screen : {1, 0}) {
            reset_option_records();
            to_screen = static_cast<int16_t>(screen);
            apply_command_line(line);
            check_pair_conflict(OPTION_A, OPTION_S);
            check_pair_conflict(OPTION_S, OPTION_C);
        }
    }
    // One look at the end covers all the runs, because none of them may print anything.
    EXPECT_EQ(captured(), "");
}

}  // namespace
