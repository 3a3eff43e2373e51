// Hostile names and bytes: file names and contents that hold terminal
// escape sequences, blanks, newlines, "%", a leading "-", bytes that are no
// UTF-8, and the longest paths the host allows. On the terminal no byte of a
// name or of a file may arrive as a control sequence; everywhere the names
// are compared or refused with their message, and nothing crashes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

// Each injected sequence carries a marker right after it: raw on the
// screen, the pair would appear together.
const std::vector<std::string> INJECTED = {
    "\x1b[31mred",         // colour change
    "\x1b]0;pwned\x07",    // window title
    "\x1b[2Jzap",          // clear screen
    "\x1b[5;5Hmov",        // cursor move
};

const std::string RED = INJECTED[0];
const std::string TITLE = INJECTED[1];
const std::string CLEAR = INJECTED[2];
const std::string MOVE = INJECTED[3];

PtyOptions tall_terminal(const std::string& cwd, const std::string& locale) {
    PtyOptions options;
    options.rows = 200;
    options.cwd = cwd;
    options.env = {"TERM=xterm", "LANG=" + locale, "LC_ALL=" + locale, "TZ=UTC"};
    return options;
}

void expect_no_injection(const PtyResult& r, const std::string& what) {
    EXPECT_FALSE(r.timed_out) << what;
    for (const std::string& sequence : INJECTED) {
        EXPECT_EQ(r.screen.find(sequence), std::string::npos)
            << what << ": injected sequence reached the terminal";
    }
    // Operating system commands (titles, colours of the palette, links)
    // are never part of the program's own output.
    EXPECT_EQ(r.screen.find("\x1b]"), std::string::npos) << what;
    EXPECT_TRUE(r.settings_restored) << what;
}

// Two directories with hostile names, holding files with hostile names and
// contents, one of them without its counterpart.
struct HostileTree {
    TempDir dir;
    std::string first = "a" + RED;
    std::string second = "b" + TITLE;
    HostileTree() {
        mkdir(dir.file(first).c_str(), 0755);
        mkdir(dir.file(second).c_str(), 0755);
        std::string old_bytes = "start" + RED + "middle" + TITLE + "end" + CLEAR;
        std::string new_bytes = "start" + MOVE + "middle" + CLEAR + "end" + RED;
        for (const std::string& name : {"x" + CLEAR, "y" + MOVE}) {
            write_file(dir.file(first + "/" + name), old_bytes);
            write_file(dir.file(second + "/" + name), new_bytes);
        }
        write_file(dir.file(first + "/z" + RED), old_bytes);  // no counterpart
    }
};

class HostileOnTerminal : public ::testing::TestWithParam<std::string> {};

TEST_P(HostileOnTerminal, NamesAndBytesNeverArriveAsSequences) {
    HostileTree tree;
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-a", "-x"}, std::vector<std::string>{}}) {
        std::vector<std::string> args = {tree.first, tree.second};
        args.insert(args.end(), options.begin(), options.end());
        PtyResult r = run_talvo_pty(args, {}, tall_terminal(tree.dir.path, GetParam()));
        EXPECT_EQ(r.exit_code, 0) << r.screen;
        // The listing went through: three pairs, the last one refused.
        EXPECT_EQ(count_of(r.screen, "Compare files:"), 4u) << r.screen;
        EXPECT_EQ(count_of(r.screen, "Comparison complete"), 2u) << r.screen;
        EXPECT_NE(r.screen.find("wasn't found"), std::string::npos) << r.screen;
        // The names did reach the screen, shown harmlessly.
        EXPECT_NE(r.screen.find("[31mred"), std::string::npos) << r.screen;
        EXPECT_NE(r.screen.find("]0;pwned"), std::string::npos) << r.screen;
        expect_no_injection(r, "pair run");
    }
}

TEST_P(HostileOnTerminal, ErrorMessagesShowNamesHarmlessly) {
    TempDir dir;
    write_file(dir.file("plain"), "abc");
    const std::vector<std::vector<std::string>> runs = {
        {"-q" + RED, "plain", "plain"},            // argument is invalid
        {"plain", "missing" + TITLE},              // file wasn't found
        {"none" + CLEAR + "*", "plain"},           // no files match
        {"-c" + MOVE, "plain", "plain"},           // option value is wrong
    };
    for (const std::vector<std::string>& args : runs) {
        PtyResult r = run_talvo_pty(args, {}, tall_terminal(dir.path, GetParam()));
        EXPECT_EQ(r.exit_code, 1) << r.screen;
        EXPECT_NE(r.screen.find("TALVO error: "), std::string::npos) << r.screen;
        EXPECT_TRUE(r.screen.find("[31mred") != std::string::npos ||
                    r.screen.find("]0;pwned") != std::string::npos ||
                    r.screen.find("[2Jzap") != std::string::npos ||
                    r.screen.find("[5;5Hmov") != std::string::npos)
            << r.screen;
        expect_no_injection(r, args[0] + " " + args[1]);
    }
}

// The control characters that the console itself acts on: in a name they
// would ring the bell, move the cursor back or start a fake line over the
// message. On the screen they are shown as placeholders; a redirected
// listing keeps the names as they are.
TEST_P(HostileOnTerminal, NamesCannotMoveTheCursorOrRing) {
    TempDir dir;
    const std::string sneaky = "gone\b\b\b\b\rfake line\a\n";
    write_file(dir.file("plain"), "abc");
    write_file(dir.file(sneaky), "abd");
    const std::vector<std::vector<std::string>> runs = {
        {"plain", "missing" + sneaky},     // the error message
        {sneaky, "plain"},                 // listing line and status line
        {"*", "plain"},                    // the pair loop's names
    };
    for (const std::vector<std::string>& args : runs) {
        PtyResult r = run_talvo_pty(args, {}, tall_terminal(dir.path, GetParam()));
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.screen.find("\rfake line"), std::string::npos) << r.screen;
        EXPECT_EQ(r.screen.find("\b\b"), std::string::npos) << r.screen;
        // The only bell is the one an error message rings.
        EXPECT_EQ(count_of(r.screen, "\a"), r.exit_code == 1 ? 1u : 0u) << r.screen;
        EXPECT_NE(r.screen.find("gone????\?fake line??"), std::string::npos) << r.screen;
    }
    RunResult redirected = run_talvo({sneaky, "plain"}, in_dir(dir.path));
    EXPECT_NE(redirected.out.find("   " + sneaky), std::string::npos) << redirected.out << redirected.console;
}

INSTANTIATE_TEST_SUITE_P(Locales, HostileOnTerminal, ::testing::Values("C.UTF-8", "C"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param == "C" ? std::string("Plain") : std::string("Utf8");
                         });

// Names that are awkward for a shell or for a format: each is compared
// with a copy of itself under another directory, or refused in words.
TEST(HostileNames, AwkwardNamesAreCompared) {
    const std::vector<std::string> names = {
        "with blanks.bin", "new\nline", "100%s%n%x.bin", "-leading", "\xff\xfe\x80latin1\xe9.bin",
        "tab\there", " lead.blank", "dots...", "\x7f\x01\x02.ctl",
    };
    TempDir dir;
    mkdir(dir.file("one").c_str(), 0755);
    mkdir(dir.file("two").c_str(), 0755);
    for (const std::string& name : names) {
        write_file(dir.file("one/" + name), "same bytes");
        write_file(dir.file("two/" + name), "same bytez");
    }
    RunResult all = run_talvo({"one", "two"}, in_dir(dir.path));
    EXPECT_EQ(all.exit_code, 0) << all.console;
    EXPECT_EQ(count_of(all.out, "Comparison complete"), names.size()) << all.out;
    EXPECT_EQ(all.out.find("TALVO error"), std::string::npos) << all.out;

    for (const std::string& name : names) {
        // A leading "-" would be an option: ./-name reaches it as a file.
        const std::string first = name[0] == '-' ? "./one/" + name : "one/" + name;
        RunResult r = run_talvo({first, "two/" + name}, in_dir(dir.path));
        EXPECT_EQ(r.exit_code, 0) << name << "\n" << r.console << r.out;
        EXPECT_NE(r.out.find("Comparison complete"), std::string::npos) << name << "\n" << r.out;
        // "%" in a name comes out as it is, never as a format.
        if (name.find('%') != std::string::npos) {
            EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
        }
    }
    // Without ./ a leading "-" is an option, refused with its message.
    RunResult dash = run_talvo({"-leading", "two/-leading"}, in_dir(dir.path + "/one"));
    EXPECT_EQ(dash.exit_code, 1);
    EXPECT_NE(dash.console.find("argument -leading is invalid"), std::string::npos) << dash.console;
}

// The deepest path the host accepts, and one beyond it.
TEST(HostileNames, LongestPathsAreComparedOrRefused) {
    TempDir dir;
    const std::string component(200, 'd');
    std::string relative;
    // Nested directories until the path is close to PATH_MAX.
    while (relative.size() + component.size() + 20 < PATH_MAX - dir.path.size() - 16) {
        relative += (relative.empty() ? "" : "/") + component;
        ASSERT_EQ(mkdir(dir.file(relative).c_str(), 0755), 0) << relative.size();
    }
    const std::string deep1 = relative + "/f1.bin", deep2 = relative + "/f2.bin";
    write_file(dir.file(deep1), "0123456789");
    write_file(dir.file(deep2), "0123x56789");
    RunResult r = run_talvo({deep1, deep2}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_NE(r.out.find("Changed byte 0004"), std::string::npos) << r.out.substr(0, 400);

    // Patterns and directories at that depth.
    RunResult pattern = run_talvo({relative + "/f1.*", relative + "/f2.*"}, in_dir(dir.path));
    EXPECT_EQ(pattern.exit_code, 0) << pattern.console;
    EXPECT_NE(pattern.out.find("Comparison complete"), std::string::npos);
    RunResult directory = run_talvo({relative, relative}, in_dir(dir.path));
    EXPECT_EQ(directory.exit_code, 0) << directory.console;
    EXPECT_EQ(count_of(directory.out, "Bytes in files are identical"), 2u);

    // A name longer than the host allows is refused in words.
    const std::string too_long = relative + "/" + std::string(300, 'n');
    RunResult refused = run_talvo({too_long, deep2}, in_dir(dir.path));
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.console.find("TALVO error: "), std::string::npos) << refused.console.substr(0, 300);
    const std::string beyond(PATH_MAX + 100, 'p');
    RunResult huge = run_talvo({beyond, beyond}, in_dir(dir.path));
    EXPECT_EQ(huge.exit_code, 1);
    EXPECT_NE(huge.console.find("TALVO error: "), std::string::npos);
}

}  // namespace
