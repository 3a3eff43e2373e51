// What a new user and the tools around a program try first: --help and
// --version, and a run whose messages and listing go into one log file
// ("> log 2>&1", as under cron or in CI).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

const std::string VERSION = "TALVO version 1.2\n";
const std::string HINT = "\r\nTo learn about TALVO, type 'talvo ?'\r\n";
// What --help writes after the usage screen.
const std::string LONG_OPTION_LINES =
    "   Long options, anywhere on the command line:\r\n"
    "      --max-size=SIZE  largest file to compare: bytes, or K, M, G\r\n"
    "      --minimal        the fewest differences, whatever the search costs\r\n"
    "      --exit-code      exit status 0 identical, 1 different, 2 not compared\r\n"
    "      --utf8           a redirected listing as UTF-8 text with LF line ends\r\n"
    "      --summary        a closing line that counts the pairs\r\n"
    "      --help           the usage screen and these lines\r\n"
    "      --version        the version line\r\n";

// --------------------------------------------------- --help and --version

struct LongOptionCase {
    std::vector<std::string> args;
    bool help;  // else --version
};

void PrintTo(const LongOptionCase& c, std::ostream* out) {
    for (const std::string& a : c.args) *out << a << ' ';
}

class LongOption : public ::testing::TestWithParam<LongOptionCase> {};

// Answered on standard output with status 0, wherever it stands and whatever
// else the command line holds; nothing else of the command line is acted
// on (-u stores nothing: the run is made on a copy of the program).
TEST_P(LongOption, AnswersOnStandardOutputWithStatus0) {
    TempDir dir;
    std::string program = dir.file("talvo");
    std::filesystem::copy_file(TALVO_BINARY, program);
    chmod(program.c_str(), 0755);
    std::string before = read_file(program);
    RunOptions options = in_dir(dir.path);
    options.program = program;

    RunResult r = run_talvo(GetParam().args, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console, "");
    if (GetParam().help) {
        // The usage screen, exactly as "talvo ?" writes it, then the long
        // options.
        RunResult usage = run_talvo({"?"}, options);
        EXPECT_EQ(usage.exit_code, 1);
        EXPECT_EQ(r.out, usage.out + LONG_OPTION_LINES);
        EXPECT_NE(r.out.find("Default options are: -x "), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.out, VERSION);
    }
    EXPECT_TRUE(read_file(program) == before) << "the program file changed";
}

INSTANTIATE_TEST_SUITE_P(
    Anywhere, LongOption,
    ::testing::Values(LongOptionCase{{"--help"}, true},
                      LongOptionCase{{"--version"}, false},
                      LongOptionCase{{"a", "b", "--help"}, true},
                      LongOptionCase{{"-z", "a", "b", "c", "--version"}, false},
                      LongOptionCase{{"-u", "-a", "--help"}, true},
                      LongOptionCase{{"-u-", "--version", "--help"}, false},
                      LongOptionCase{{"?", "--help"}, true}),
    [](const auto& info) {
        std::string text;
        for (const std::string& a : info.param.args) text += a + "_";
        return test_name(info.index, text);
    });

TEST(LongOption, VersionThroughAPipe) {
    RunOptions options;
    options.out = Stdout::pipe;
    RunResult r = run_talvo({"--version"}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, VERSION);
}

// An answer that cannot be written is no success.
TEST(LongOption, UnwritableOutputEndsWithStatus1) {
    for (const char* option : {"--version", "--help"}) {
        RunOptions options;
        options.file_size_limit = 0;
        RunResult r = run_talvo({option}, options);
        EXPECT_EQ(r.exit_code, 1) << option;
        EXPECT_EQ(r.console, "\r\nTALVO error: output failed, disk probably full\r\n") << option;
    }
}

// Every other argument that begins with "-" keeps its error.
class NotALongOption : public ::testing::TestWithParam<std::string> {};

TEST_P(NotALongOption, IsStillAnInvalidArgument) {
    TempDir dir;
    write_file(dir.file("a"), "1");
    write_file(dir.file("b"), "2");
    RunResult r = run_talvo({GetParam(), "a", "b"}, in_dir(dir.path));
    std::string message = "TALVO error: argument " + GetParam() + " is invalid\r\n";
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, message);
    EXPECT_EQ(r.console, "\r\n" + message + HINT);
}

INSTANTIATE_TEST_SUITE_P(Arguments, NotALongOption,
                         ::testing::Values("-h", "--", "-help", "--Help", "--helpx", "---help",
                                           "--version=1", "--versio", "-version"),
                         [](const auto& info) { return test_name(info.index, info.param); });

TEST(LongOption, OnTheTerminal) {
    PtyResult help = run_talvo_pty({"--help"}, {});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.screen.find("║  Default options are: -x "), std::string::npos) << help.screen;
    EXPECT_TRUE(help.settings_restored);

    PtyResult version = run_talvo_pty({"--version"}, {});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_NE(version.screen.find("TALVO version 1.2\r\n"), std::string::npos) << version.screen;
    EXPECT_EQ(version.screen.find("Options are"), std::string::npos) << version.screen;
}

// The lines below the usage screen: on the terminal on rows of their own
// after the bottom border; with --utf8 with LF line ends, as the box is.
TEST(LongOption, HelpLinesOnTheTerminalAndAsUtf8) {
    // Compared without CR: the terminal writes its own before each LF.
    std::string lines = LONG_OPTION_LINES;
    std::erase(lines, '\r');
    PtyResult help = run_talvo_pty({"--help"}, {});
    EXPECT_EQ(help.exit_code, 0);
    std::string shown = help.screen;
    std::erase(shown, '\r');
    EXPECT_NE(shown.find("\xE2\x95\x9D\n" + lines), std::string::npos) << help.screen;

    RunOptions options;
    options.out = Stdout::pipe;
    RunResult utf8 = run_talvo({"--utf8", "--help"}, options);
    EXPECT_EQ(utf8.exit_code, 0);
    ASSERT_GT(utf8.out.size(), lines.size());
    EXPECT_EQ(utf8.out.substr(utf8.out.size() - lines.size()), lines);
    EXPECT_EQ(utf8.out.find('\r'), std::string::npos);
    EXPECT_NE(utf8.out.find("\xE2\x95\x9D\n   Long options"), std::string::npos) << utf8.out;
}

// ------------------------------------------- messages and listing in one log

struct SharedLogCase {
    std::string description;
    std::string log_before;             // what the log holds before the run
    std::string redirection;            // shell redirections after the command
    std::vector<std::string> args;
    std::string log_after;              // exact, or empty: see the test
};

void PrintTo(const SharedLogCase& c, std::ostream* out) { *out << c.description; }

class SharedLog : public ::testing::TestWithParam<SharedLogCase> {};

// Without a terminal, standard error and a redirected standard output that
// are the same file hold each fatal error once: the listing's line, then
// the hint where there is one.
TEST_P(SharedLog, HoldsTheErrorOnce) {
    const SharedLogCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("log"), c.log_before);
    write_file(dir.file("a"), "abc");
    RunOptions options = in_dir(dir.path);
    options.program = "/bin/sh";
    std::vector<std::string> args = {"-c", "\"$0\" \"$@\" " + c.redirection, TALVO_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_talvo(args, options);
    std::string log = mask_date(read_file(dir.file("log")));
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(count_of(log, "TALVO error: "), 1u) << log;
    EXPECT_EQ(log, c.log_after);
}

const std::string FEWER = "TALVO error: fewer than two file names specified\r\n" + HINT;
const std::string NO_MATCH =
    "TALVO version 1.2 - <date>\n\r\nCompare files: x* a\r\nOptions are: -x \r\n"
    "TALVO error: no files match x*\r\n";

INSTANTIATE_TEST_SUITE_P(
    Redirections, SharedLog,
    ::testing::Values(
        SharedLogCase{"one open file", "", "> log 2>&1", {"a"}, FEWER},
        SharedLogCase{"appended", "before\n", ">> log 2>&1", {"a"}, "before\n" + FEWER},
        SharedLogCase{"opened apart", "", "> log 2>> log", {"a"}, FEWER},
        SharedLogCase{"one pipe", "", "2>&1 | cat > log", {"a"}, FEWER},
        SharedLogCase{"after the heading", "", "> log 2>&1", {"x*", "a"}, NO_MATCH}),
    [](const auto& info) { return test_name(info.index, info.param.description); });

// Standard error elsewhere: the console's copy stays (the log holds the
// listing's line, standard error the console's text with the hint).
TEST(SharedLog, SeparateFilesKeepBothCopies) {
    TempDir dir;
    RunOptions options = in_dir(dir.path);
    options.program = "/bin/sh";
    RunResult r = run_talvo({"-c", "\"$0\" \"$@\" > log 2> err", TALVO_BINARY, "a"}, options);
    EXPECT_EQ(read_file(dir.file("log")), "TALVO error: fewer than two file names specified\r\n");
    EXPECT_EQ(read_file(dir.file("err")),
              "\r\nTALVO error: fewer than two file names specified\r\n" + HINT);
    EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
