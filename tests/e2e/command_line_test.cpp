// Whole-program command lines: errors in their order, information screens,
// the pairing of names, exit codes, and what reaches standard output and the
// console (standard error, since these runs have no terminal).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

// Runs the built program with whole argument lists and compares its exit code, standard output and
// console text with what is expected. The error tests are tables of cases fed to one test body
// each: a first group that ends before the heading, and a second that ends after it because a name
// leads to no file. The rest check the boxed information screens and how two names, patterns or
// directories are turned into pairs. Tests that need files build them in a fresh directory and run
// the program there, so relative names appear in the output just as they were typed.
const std::string HINT = "\r\nTo learn about TALVO, type 'talvo ?'\r\n";

// The console form of an error: a blank line ahead of it and, on request, the hint after it. The
// copy on standard output has neither, so the tests spell that one out themselves.
std::string console_error(const std::string& message, bool hint) {
    return "\r\nTALVO error: " + message + "\r\n" + (hint ? HINT : "");
}

// The message is held without its "TALVO error: " prefix, because it serves three times: in both
// expected texts and in the name of the test.
struct ErrorCase {
    std::vector<std::string> args;
    std::string message;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside the type; a failure
// then shows the message instead of raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.message; }

class CommandLineError : public ::testing::TestWithParam<ErrorCase> {};

// All three names exist, so a missing file can't be the cause of an error. Standard output is
// compared whole, which also proves that no heading came before the message.
TEST_P(CommandLineError, EndsBeforeTheHeadingWithTheHint) {
    TempDir dir;
    write_file(dir.file("a"), "1");
    write_file(dir.file("b"), "2");
    write_file(dir.file("c"), "3");
    RunResult r = run_talvo(GetParam().args, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.console, console_error(GetParam().message, true));
    EXPECT_EQ(r.out, "TALVO error: " + GetParam().message + "\r\n");
}

// The order matters where a line holds two mistakes. Arguments are judged from left to right: "a b
// c -z" fails on the third name, "-z a b c" on the option. Conflicting options come before a
// missing name: "a -a -s" has one name only, yet reports the options.
INSTANTIATE_TEST_SUITE_P(
    InOrder, CommandLineError,
    ::testing::Values(
        ErrorCase{{"-u5"}, "the -u option doesn't accept a value"},
        ErrorCase{{"a", "b", "-ux"}, "the -u option doesn't accept a value"},
        ErrorCase{{"a", "b", "c", "-z"}, "more than two file names specified"},
        ErrorCase{{"-z", "a", "b", "c"}, "argument -z is invalid"},
        ErrorCase{{"-A", "a", "b"}, "argument -A is invalid"},
        ErrorCase{{"-", "a", "b"}, "argument - is invalid"},
        ErrorCase{{"a"}, "fewer than two file names specified"},
        ErrorCase{{"a", "-a", "-s"}, "both -a and -s options specified together"},
        ErrorCase{{"a", "b", "-as", "-ss"}, "both -as and -ss options specified together"},
        ErrorCase{{"-s", "-c2", "a", "b"}, "both -s and -c options specified together"},
        ErrorCase{{"-u", "a"}, "file names can't be used with the -u option"},
        ErrorCase{{"a", "b", "-c101"}, "101 is too large a value for option -c - the limit is 100"},
        ErrorCase{{"a", "b", "-c5s"}, "the -c option value 5s is wrong"},
        ErrorCase{{"a", "b", "-a5"}, "the -a option doesn't accept a value"},
        // Three names from an unquoted pattern that the shell expanded.
        ErrorCase{{"a", "b", "c", "d"}, "more than two file names specified"}),
    [](const auto& info) { return test_name(info.index, info.param.message); });

TEST(InformationScreen, NoArgumentsShowTheAboutScreen) {
    RunResult r = run_talvo({});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.console, "");
    // One full line is 79 characters plus its two-byte line end, 81 in all; stopping here on
    // shorter output also keeps the substr calls below in range.
    ASSERT_GE(r.out.size(), 81u);
    EXPECT_EQ(r.out.substr(0, 3), "\xC9\xCD\xCD");
    // Between the two border bytes lie 77 columns: 29 spaces, the 17 characters of the title and
    // 31 spaces.
    EXPECT_NE(r.out.find("\xBA" + std::string(29, ' ') + "TALVO version 1.2" + std::string(31, ' ') +
                         "\xBA\r\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\"man talvo\"."), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 3), "\xBC\r\n");
}

// Any first argument that starts with a question mark, or is one after a dash or slash, asks for
// this screen, and the argument after it is ignored.
TEST(InformationScreen, UsageScreenWithTheDefaults) {
    for (const char* ask : {"?", "-?", "/?", "?abc"}) {
        RunResult r = run_talvo({ask, "more"});
        EXPECT_EQ(r.exit_code, 1) << ask;
        EXPECT_EQ(count_of(r.out, "\r\n"), 19u) << ask;
        // The same count as for the full line ends, so no line feed stands without its carriage
        // return.
        EXPECT_EQ(count_of(r.out, "\n"), 19u) << ask;
        std::string defaults = "  Default options are: -x";
        // The text is 25 characters long, so 52 spaces fill it up to the 77 columns inside the
        // border.
        EXPECT_NE(r.out.find("\xBA" + defaults + std::string(77 - defaults.size(), ' ') + "\xBA\r\n"),
                  std::string::npos)
            << ask;
        // Every line is 79 characters between its line ends.
        size_t start = 0;
        for (size_t end = r.out.find("\r\n"); end != std::string::npos;
             start = end + 2, end = r.out.find("\r\n", start)) {
            EXPECT_EQ(end - start, 79u) << ask;
        }
    }
}

// The directory is empty, so the complaint about file a shows that the run got as far as looking
// for files instead of showing the usage screen.
TEST(InformationScreen, QuestionMarkLaterIsAFileName) {
    TempDir dir;
    RunResult r = run_talvo({"a", "?"}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("TALVO error: file a wasn't found\r\n"), std::string::npos) << r.out;
}

struct NoMatchCase {
    std::vector<std::string> args;
    // Includes its own line end, and is empty when the first name is neither a pattern nor a
    // directory named without a trailing slash.
    std::string compare_line;  // the "Compare files: " line, if any
    std::string message;
};

void PrintTo(const NoMatchCase& c, std::ostream* out) { *out << c.message; }

class NoMatch : public ::testing::TestWithParam<NoMatchCase> {};

TEST_P(NoMatch, EndsAfterTheHeadingWithoutHint) {
    TempDir dir;
    mkdir(dir.file("empty").c_str(), 0755);
    mkdir(dir.file("only_dirs").c_str(), 0755);
    mkdir(dir.file("only_dirs/sub").c_str(), 0755);
    write_file(dir.file("a.bin"), "a");
    RunResult r = run_talvo(GetParam().args, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.console, console_error(GetParam().message, false));
    // The heading carries the date of the run, which has to be masked before the whole output can
    // be compared.
    EXPECT_EQ(mask_date(r.out), "TALVO version 1.2 - <date>\n\r\n" + GetParam().compare_line +
                                    "Options are: -x \r\nTALVO error: " + GetParam().message + "\r\n");
}

// A directory that holds only directories counts as having no files, and with a trailing slash it
// is taken for a file name. The percent sign in 100%s.bin must come out unchanged, which would
// fail if a name were ever used as a format string. When both names lead nowhere, the first is
// reported.
INSTANTIATE_TEST_SUITE_P(
    Pairs, NoMatch,
    ::testing::Values(
        NoMatchCase{{"*.zzz", "x"}, "Compare files: *.zzz x\r\n", "no files match *.zzz"},
        NoMatchCase{{"empty", "x"}, "Compare files: empty x\r\n", "no files found at empty"},
        NoMatchCase{{"only_dirs", "x"}, "Compare files: only_dirs x\r\n",
                    "no files found at only_dirs"},
        NoMatchCase{{"only_dirs/", "x"}, "", "file only_dirs/ wasn't found"},
        NoMatchCase{{"a.bin", "*.zzz"}, "", "no files match *.zzz"},
        NoMatchCase{{"a.bin", "missing.bin"}, "", "file missing.bin wasn't found"},
        NoMatchCase{{"100%s.bin", "a.bin"}, "", "file 100%s.bin wasn't found"},
        NoMatchCase{{"nothing.bin", "*.zzz"}, "", "file nothing.bin wasn't found"}),
    [](const auto& info) { return test_name(info.index, info.param.message); });

TEST(Pairing, SameDirectoryTwiceComparesEachFileWithItself) {
    TempDir dir;
    mkdir(dir.file("d").c_str(), 0755);
    mkdir(dir.file("d/sub").c_str(), 0755);
    write_file(dir.file("d/b.bin"), "bee");
    write_file(dir.file("d/.hidden"), "secret");
    write_file(dir.file("d/A.BIN"), "upper");
    write_file(dir.file("d/sub/x.bin"), "never");
    RunResult r = run_talvo({"d", "d"}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_EQ(count_of(r.out, "Bytes in files are identical"), 3u) << r.out;
    // Byte order of the names, case kept, hidden files included.
    size_t hidden = r.out.find("   d/.hidden");
    // The expected order follows the byte values: '.' is 2E, 'A' is 41 and 'b' is 62 in
    // hexadecimal.
    size_t upper = r.out.find("   d/A.BIN");
    size_t lower = r.out.find("   d/b.bin");
    EXPECT_LT(hidden, upper);
    EXPECT_LT(upper, lower);
    // npos is the largest size_t, so with the two comparisons above this one check proves that all
    // three names were found.
    EXPECT_NE(lower, std::string::npos);
    EXPECT_EQ(r.out.find("sub"), std::string::npos);
    // The separator stands between pairs, not after each one: three pairs give two.
    EXPECT_EQ(count_of(r.out, std::string(80, '_') + "\r\n"), 2u);
}

// The part matched by the star in the first name fills the star in the second, so old/one.bin is
// paired with new/one.bak. The "one" files are equal and the "two" files differ, which gives one
// of each closing message; differences still end with exit code 0.
TEST(Pairing, PatternsMapNamesAndExtensions) {
    TempDir dir;
    mkdir(dir.file("old").c_str(), 0755);
    mkdir(dir.file("new").c_str(), 0755);
    write_file(dir.file("old/one.bin"), "1");
    write_file(dir.file("old/two.bin"), "2");
    write_file(dir.file("old/skip.txt"), "3");
    write_file(dir.file("new/one.bak"), "1");
    write_file(dir.file("new/two.bak"), "X");
    RunResult r = run_talvo({"old/*.bin", "new/*.bak"}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_NE(r.out.find("Compare files: old/*.bin new/*.bak\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("   new/one.bak"), std::string::npos);
    EXPECT_NE(r.out.find("   new/two.bak"), std::string::npos);
    EXPECT_EQ(r.out.find("skip"), std::string::npos);
    EXPECT_EQ(count_of(r.out, "Bytes in files are identical"), 1u);
    EXPECT_EQ(count_of(r.out, "Comparison complete"), 1u);
}

// The name ref has no extension, so the pattern *.bin can't pick it up as a first file; its two
// listing lines come from a.bin and b.bin alone.
TEST(Pairing, OneFixedSecondFileServesEveryFirstFile) {
    TempDir dir;
    write_file(dir.file("a.bin"), "same");
    write_file(dir.file("b.bin"), "other");
    write_file(dir.file("ref"), "same");
    RunResult r = run_talvo({"*.bin", "ref"}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(count_of(r.out, "   ref "), 2u) << r.out;
}

}  // namespace
