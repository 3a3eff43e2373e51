// What scripts and everyday tools need of a run: the exit status that says
// what was found (--exit-code), a listing that UTF-8 tools read (--utf8),
// a closing line with the counts of the pairs (--summary), and the
// information screen that names them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/terminal_model.h"
#include "tests/support/test_support.h"

namespace {

// A directory of pairs of every outcome: a/ against b/ holds one identical
// pair, one that differs, one without counterpart and one too large to
// compare; same/ against same2/ holds an identical pair, diff/ against
// diff2/ one that differs, mix/ against mix2/ one of each.
struct Outcomes {
    TempDir dir;
    Outcomes() {
        for (const char* sub : {"a", "b", "same", "diff", "same2", "diff2", "mix", "mix2"}) {
            mkdir(dir.file(sub).c_str(), 0755);
        }
        write_file(dir.file("a/equal.bin"), "equal bytes");
        write_file(dir.file("b/equal.bin"), "equal bytes");
        write_file(dir.file("a/other.bin"), "old text");
        write_file(dir.file("b/other.bin"), "new text");
        write_file(dir.file("a/alone.bin"), "x");
        write_file(dir.file("a/large.bin"), std::string(40000, 'L'));
        write_file(dir.file("b/large.bin"), std::string(40000, 'L'));
        write_file(dir.file("same/x.bin"), "abc");
        write_file(dir.file("same2/x.bin"), "abc");
        write_file(dir.file("diff/x.bin"), "abc");
        write_file(dir.file("diff2/x.bin"), "abd");
        write_file(dir.file("mix/one.bin"), "one");
        write_file(dir.file("mix2/one.bin"), "one");
        write_file(dir.file("mix/two.bin"), "two");
        write_file(dir.file("mix2/two.bin"), "2");
    }
};

// ------------------------------------------------------------- --exit-code

struct ExitCase {
    std::string description;
    std::vector<std::string> args;
    int with_option;     // the status with --exit-code
    int without_option;  // today's status
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.description; }

class ExitCode : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCode, SaysWhatTheRunFound) {
    const ExitCase& c = GetParam();
    Outcomes files;
    RunResult plain = run_talvo(c.args, in_dir(files.dir.path));
    EXPECT_EQ(plain.exit_code, c.without_option) << plain.out;

    // The option stands anywhere and changes nothing but the status.
    for (size_t at : {std::min<size_t>(1, c.args.size()), c.args.size()}) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), "--exit-code");
        RunResult r = run_talvo(args, in_dir(files.dir.path));
        EXPECT_EQ(r.exit_code, c.with_option) << r.out << r.console;
        EXPECT_EQ(mask_date(r.out), mask_date(plain.out));
        EXPECT_EQ(r.console, plain.console);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ExitCode,
    ::testing::Values(
        ExitCase{"identical pair", {"same/x.bin", "same2/x.bin"}, 0, 0},
        ExitCase{"identical directories", {"same", "same2"}, 0, 0},
        ExitCase{"differing pair", {"diff/x.bin", "diff2/x.bin"}, 1, 0},
        ExitCase{"differing pair with -s", {"diff/x.bin", "diff2/x.bin", "-s"}, 1, 0},
        ExitCase{"directories with one differing pair", {"mix", "mix2"}, 1, 0},
        ExitCase{"missing counterpart", {"a/alone.bin", "b/*.*"}, 2, 0},
        ExitCase{"too large a file", {"a/large.bin", "b/large.bin"}, 2, 0},
        ExitCase{"every outcome at once", {"a", "b"}, 2, 0},
        ExitCase{"argument error", {"-z", "same/x.bin", "same2/x.bin"}, 2, 1},
        ExitCase{"no file matches", {"none*", "b"}, 2, 1},
        ExitCase{"usage screen", {"?"}, 1, 1},
        ExitCase{"help", {"--help"}, 0, 0}),
    [](const auto& info) { return test_name(info.index, info.param.description); });

// A quit at the pager ends with the status of what was listed until then.
struct QuitCase {
    std::string description;
    std::vector<std::string> args;
    std::vector<PtyStep> keys;
    int status;
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.description; }

class QuitAtThePager : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitAtThePager, EndsWithTheStatusOfWhatWasListed) {
    const QuitCase& c = GetParam();
    // A change every 8 bytes: the reports begin on the first page and go
    // on for many more. With -a the unchanged first 1,000 bytes of the
    // long pair come first.
    LongPair pair;
    std::string bytes(800, 'a');
    for (size_t i = 4; i < bytes.size(); i += 8) bytes[i] = 'b';
    write_file(pair.dir.file("many.old"), std::string(800, 'a'));
    write_file(pair.dir.file("many.new"), bytes);

    PtyResult r = run_talvo_pty(c.args, c.keys, utf8_terminal(12, pair.dir.path));
    ASSERT_TRUE(r.steps_done) << r.screen;
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.settings_restored);
    EXPECT_EQ(r.exit_code, c.status) << r.screen;
}

const PtyStep ENTER = {PAGER_PROMPT, "\r"};
const PtyStep ESC = {PAGER_PROMPT, "\x1b"};

INSTANTIATE_TEST_SUITE_P(
    Keys, QuitAtThePager,
    ::testing::Values(
        QuitCase{"after a difference", {"--exit-code", "many.old", "many.new"}, {ENTER, ESC}, 1},
        QuitCase{"before any difference", {"--exit-code", "-a", "old.bin", "new.bin"}, {ESC}, 0},
        QuitCase{"without the option", {"many.old", "many.new"}, {ENTER, ESC}, 0},
        QuitCase{"with a break as the key", {"--exit-code", "many.old", "many.new"},
                 {ENTER, {PAGER_PROMPT, "\x03"}}, 1}),
    [](const auto& info) { return test_name(info.index, info.param.description); });

// ------------------------------------------------------------------ --utf8

// True when the text is UTF-8 as a strict decoder takes it: no stray or
// missing continuation bytes, no overlong forms, no surrogates, nothing
// past U+10FFFF.
bool strict_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        unsigned long code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::vector<std::string> split_at_line_feeds(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Names and contents in code page 437 and in UTF-8: a valid UTF-8 name, a
// name with a byte that is no UTF-8, and bytes that read as box lines,
// control characters and a UTF-8 character.
struct Glyphs {
    TempDir dir;
    Glyphs() {
        mkdir(dir.file("old").c_str(), 0755);
        mkdir(dir.file("new").c_str(), 0755);
        static const char bytes[] = "box \xC9\xCD\xBB ctl \x01\x07\x09\x0A\x0D\x1B\x00 e\xC3\xA9 \xFF\x80";
        const std::string contents(bytes, sizeof bytes - 1);
        std::string changed = contents;
        changed[1] = 'O';
        changed[8] = '\xBA';
        for (const std::string& name : {std::string("caf\xC3\xA9.bin"), std::string("n\xFF\x85.bin")}) {
            write_file(dir.file("old/" + name), contents);
            write_file(dir.file("new/" + name), changed);
        }
        write_file(dir.file("old/plain.bin"), "plain");
    }
};

// The lines that the screen shows at the end, without the empty line that
// starts the heading on the screen and the empty lines below the listing.
std::vector<std::string> screen_lines(const std::string& bytes) {
    Screen screen(200, 80);
    screen.feed(bytes);
    std::vector<std::string> lines = screen.all_lines();
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
    return lines;
}

TEST(Utf8Listing, IsWhatTheScreenShowsAsUtf8TextWithLineFeeds) {
    Glyphs files;
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"-a"}, {"-x-"}, {"--summary"}}) {
        std::vector<std::string> args = {"old", "new", "--utf8"};
        args.insert(args.end(), options.begin(), options.end());
        RunResult r = run_talvo(args, in_dir(files.dir.path));
        EXPECT_EQ(r.exit_code, 0) << r.console;
        EXPECT_TRUE(strict_utf8(r.out)) << r.out;
        EXPECT_EQ(r.out.find('\r'), std::string::npos);

        PtyOptions terminal = utf8_terminal(200, files.dir.path);
        PtyResult screen = run_talvo_pty(args, {}, terminal);
        ASSERT_EQ(screen.exit_code, 0) << screen.screen;
        std::vector<std::string> shown = screen_lines(mask_date(screen.screen));
        std::vector<std::string> listed = split_at_line_feeds(mask_date(r.out));
        // The screen does not show blanks at the end of a line.
        for (std::string& text : listed) text.erase(text.find_last_not_of(' ') + 1);
        EXPECT_EQ(listed, shown) << r.out;

        // On the screen the option changes nothing.
        std::vector<std::string> plain_args = args;
        plain_args.erase(plain_args.begin() + 2);
        PtyResult plain = run_talvo_pty(plain_args, {}, terminal);
        EXPECT_EQ(screen_lines(mask_date(plain.screen)), shown);
    }
}

TEST(Utf8Listing, NamesAndGlyphsAsTheyShow) {
    Glyphs files;
    RunResult r = run_talvo({"old", "new", "--utf8", "-a"}, in_dir(files.dir.path));
    // The valid UTF-8 name as itself, the name that is no UTF-8 with its
    // bytes as their glyphs, both padded by the columns they take, so that
    // the sizes stand one below the other.
    EXPECT_NE(r.out.find("\n   old/caf\xC3\xA9.bin" + std::string(13, ' ') + "26  "), std::string::npos);
    EXPECT_NE(r.out.find("\n   old/n\xC2\xA0\xC3\xA0.bin" + std::string(14, ' ') + "26  "), std::string::npos);
    // The dump's characters: one glyph a byte, also where bytes in a row
    // would read as UTF-8 (C3h A9h), and the control bytes as the screen
    // shows them with -x.
    EXPECT_NE(r.out.find("    \"x ╔═╗ \"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    \"tl ☺•○◙♪←  e├⌐ \xC2\xA0\"\n   0019:  80" + std::string(37, ' ') + "\"Ç\"\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TALVO error: file new/plain.bin wasn't found\n"), std::string::npos) << r.out;
}

// Without the option the listing keeps its code page 437 bytes and its
// CR LF line ends.
TEST(Utf8Listing, WithoutTheOptionTheBytesStayAsTheyAre) {
    Glyphs files;
    RunResult r = run_talvo({"old", "new", "-a"}, in_dir(files.dir.path));
    EXPECT_NE(r.out.find("\r\n   old/n\xFF\x85.bin"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"x \xC9\xCD\xBB \"\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"tl \x01\x07\xFA\xFA\xFA\x1B  e\xC3\xA9 \xFF\"\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "\n"), count_of(r.out, "\r\n") + 1);  // the date's own LF
}

// Whatever reaches a redirected standard output with the option is UTF-8
// text without CR: the heading, warnings, error lines, the screens, the
// report of an update.
TEST(Utf8Listing, EveryWayToStandardOutput) {
    Glyphs files;
    std::string program = files.dir.file("talvo");
    std::filesystem::copy_file(TALVO_BINARY, program);
    chmod(program.c_str(), 0755);
    RunOptions options = in_dir(files.dir.path);
    options.program = program;
    struct Case {
        std::vector<std::string> args;
        std::string holds;
    };
    const Case cases[] = {
        {{"?", "--utf8"}, "╔═"},
        {{"--help", "--utf8"}, "║  Default options are: -x"},
        {{"--utf8", "n\xFF*", "old"}, "TALVO error: no files match n\xC2\xA0*\n"},
        {{"--utf8", "-z"}, "TALVO error: argument -z is invalid\n"},
        {{"-u", "-a", "--utf8"}, "New default options are: -a -x \nOptions in "},
    };
    for (const Case& c : cases) {
        RunResult r = run_talvo(c.args, options);
        EXPECT_TRUE(strict_utf8(r.out)) << r.out;
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.holds), std::string::npos) << r.out;
    }
    // -u stored only -a and -x: the next run without options lists in code
    // page 437 again.
    RunResult next = run_talvo({"old", "new"}, options);
    EXPECT_NE(next.out.find("Options are: -a -x \r\n"), std::string::npos) << next.out;
}

// --------------------------------------------------------------- --summary

TEST(Summary, CountsThePairsOnTheScreenAndInTheFile) {
    Outcomes files;
    const std::string line = "File pairs: 4 - 1 identical, 1 different, 2 not compared";
    RunResult r = run_talvo({"--summary", "a", "b"}, in_dir(files.dir.path));
    EXPECT_EQ(r.exit_code, 0);
    // After the last pair's closing line, a rule as between pairs.
    const std::string end = "\r\n" + std::string(80, '_') + "\r\n\r\n" + line + "\r\n";
    ASSERT_GT(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;

    PtyResult screen = run_talvo_pty({"a", "b", "--summary"}, {}, utf8_terminal(200, files.dir.path));
    EXPECT_EQ(screen.exit_code, 0);
    std::vector<std::string> shown = screen_lines(screen.screen);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), line) << screen.screen;

    RunResult plain = run_talvo({"a", "b"}, in_dir(files.dir.path));
    EXPECT_EQ(plain.out.find("File pairs:"), std::string::npos);
    EXPECT_EQ(mask_date(r.out).substr(0, mask_date(plain.out).size()), mask_date(plain.out));
}

// One pair, and a run whose second name matches no file (no pair at all:
// no closing line).
TEST(Summary, OnePairAndNone) {
    Outcomes files;
    RunResult one = run_talvo({"diff/x.bin", "diff2/x.bin", "--summary"}, in_dir(files.dir.path));
    EXPECT_NE(one.out.find("\r\n\r\nFile pairs: 1 - 0 identical, 1 different, 0 not compared\r\n"),
              std::string::npos) << one.out;
    RunResult none = run_talvo({"a", "none*", "--summary"}, in_dir(files.dir.path));
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.out.find("File pairs:"), std::string::npos) << none.out;
}

// ------------------------------------------------------ the about screen

TEST(AboutScreen, NamesTheLongOptionsAndWhatWorksHere) {
    RunResult r = run_talvo({});
    EXPECT_EQ(r.exit_code, 1);
    for (const char* text : {"type \"talvo '?'\"", "\"man talvo\"", "--exit-code", "--utf8",
                             "--summary", "--max-size=SIZE", "--minimal", "--help", "--version"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
}

}  // namespace
