// Names as the user wrote them, and what the terminal shows: the status
// line on narrow and one-row terminals, the final screen of a run, a run
// in the background, and Ctrl-Z with fg at the pager's prompt.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/terminal_model.h"
#include "tests/support/test_support.h"

namespace {

// ------------------------------------------------ names with a blank first

TEST(BlankFirstNames, SecondNameIsTheFileAsWritten) {
    TempDir dir;
    write_file(dir.file(" y.bin"), "one");
    write_file(dir.file("y.bin"), "two");
    write_file(dir.file("k.bin"), "r");
    RunResult r = run_talvo({"k.bin", " y.bin"}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_NE(r.out.find("\r\n    y.bin "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"one\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("two"), std::string::npos) << r.out;
}

TEST(BlankFirstNames, DirectoryIsTheOneAsWritten) {
    TempDir dir;
    mkdir(dir.file(" d").c_str(), 0755);
    mkdir(dir.file("d").c_str(), 0755);
    write_file(dir.file(" d/k.bin"), "q");
    write_file(dir.file("d/other.bin"), "zz");
    write_file(dir.file("k.bin"), "r");
    RunResult r = run_talvo({" d", "."}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_NE(r.out.find("\r\n    d/k.bin "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\r\n   k.bin "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"q\"\r\nTo\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("other.bin"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// The lines that hold a status text (or the start of one).
std::vector<std::string> status_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string& text : lines) {
        if (text.find("Reading file") != std::string::npos || text.find("Comparing files") != std::string::npos) {
            found.push_back(text);
        }
    }
    return found;
}

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "|" + line + "\n";
    return text;
}

// A pair whose names make the status text 65 characters long, with a
// difference every 64 bytes: many reports, each of which clears and shows
// the status line again.
struct LongNamePair {
    TempDir dir;
    LongNamePair() {
        mkdir(dir.file("dir_one").c_str(), 0755);
        mkdir(dir.file("dir_two").c_str(), 0755);
        std::string bytes;
        for (int i = 0; i < 2048; ++i) bytes += static_cast<char>('a' + i % 26);
        write_file(dir.file("dir_one/alpha_file.bin"), bytes);
        for (size_t i = 32; i < bytes.size(); i += 64) bytes[i] = '#';
        write_file(dir.file("dir_two/alpha_file.bin"), bytes);
    }
};

// ------------------------------------------------- the status line's width

class NarrowTerminal : public ::testing::TestWithParam<int> {};

TEST_P(NarrowTerminal, StatusTextStaysOnOneRowAndLeavesNoTrace) {
    int columns = GetParam();
    LongNamePair pair;
    PtyResult r = run_talvo_pty({"dir_one/alpha_file.bin", "dir_two/alpha_file.bin"}, {{PAGER_PROMPT.substr(0, 15), "\x1b"}},
                                utf8_terminal(25, pair.dir.path, columns));
    ASSERT_TRUE(r.steps_done) << r.screen;
    EXPECT_EQ(r.exit_code, 0);
    // The screen when the pager first stops: the top line of the output is
    // still there, and no status text stands among the reports.
    std::string prompt_start = PAGER_PROMPT.substr(0, static_cast<size_t>(std::min(columns - 1, 15)));
    size_t prompt = r.screen.find(prompt_start);
    ASSERT_NE(prompt, std::string::npos);
    Screen screen(25, columns);
    screen.feed(r.screen.substr(0, prompt + prompt_start.size()));
    bool heading_shown = false;
    for (int row = 0; row < screen.rows; ++row) heading_shown |= screen.line(row).rfind("TALVO version", 0) == 0;
    EXPECT_TRUE(heading_shown) << joined_lines(screen.all_lines());
    EXPECT_EQ(status_lines(screen.all_lines()), std::vector<std::string>{}) << joined_lines(screen.all_lines());
    // Every status text was cut to fit one row.
    EXPECT_NE(r.screen.find("Comparing files " + std::string("dir_one/alpha_file.bin and dir_two/alpha_file.bin")
                                                     .substr(0, static_cast<size_t>(columns - 1 - 16))),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Columns, NarrowTerminal, ::testing::Values(60, 20));

// ------------------------------------------------------- the final screen

TEST(FinalScreen, ShortRunLeavesNoStatusText) {
    for (int columns : {80, 20}) {
        SCOPED_TRACE(columns);
        TempDir dir;
        write_file(dir.file("old.bin"), "abcdefgh");
        write_file(dir.file("new.bin"), "abcXefgh");
        PtyResult r = run_talvo_pty({"old.bin", "new.bin"}, {}, utf8_terminal(25, dir.path, columns));
        EXPECT_EQ(r.exit_code, 0);
        Screen screen(25, columns);
        screen.feed(r.screen);
        std::vector<std::string> lines = screen.all_lines();
        EXPECT_EQ(status_lines(lines), std::vector<std::string>{}) << joined_lines(lines);
        // The closing line follows an empty line, after the last dump line.
        size_t closing = 0;
        while (closing < lines.size() && lines[closing] != "Comparison complete") ++closing;
        ASSERT_LT(closing, lines.size()) << joined_lines(lines);
        ASSERT_GE(closing, 2u);
        EXPECT_EQ(lines[closing - 1], "") << joined_lines(lines);
        EXPECT_NE(lines[closing - 2].find("\"X\""), std::string::npos) << joined_lines(lines);
    }
}

// On a terminal of one row the pager still shows a line per page (the
// screen counts as two rows), never a prompt before every character.
TEST(FinalScreen, OneRowTerminalPagesLineByLine) {
    TempDir dir;
    write_file(dir.file("old.bin"), "abcdefgh");
    write_file(dir.file("new.bin"), "abcXefgh");
    std::vector<PtyStep> steps(100, PtyStep{PAGER_PROMPT, "\r"});
    PtyOptions options = utf8_terminal(1, dir.path);
    options.timeout_ms = 15000;
    PtyResult r = run_talvo_pty({"old.bin", "new.bin"}, steps, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.screen.find("Comparison complete"), std::string::npos);
    size_t prompts = count_of(r.screen, PAGER_PROMPT);
    EXPECT_GT(prompts, 5u);
    EXPECT_LT(prompts, 30u);
    // One line of the listing between each prompt and the next.
    for (size_t at = r.screen.find(PAGER_PROMPT); at != std::string::npos;) {
        size_t next = r.screen.find(PAGER_PROMPT, at + 1);
        if (next == std::string::npos) break;
        EXPECT_EQ(count_of(r.screen.substr(at, next - at), "\n"), 1u) << at;
        at = next;
    }
}

// ------------------------------------------------------ in the background

PtyOptions job(Job kind, int rows, const std::string& cwd) {
    PtyOptions options = utf8_terminal(rows, cwd);
    options.job = kind;
    options.timeout_ms = 15000;
    return options;
}

TEST(Background, RunWritesNothingButItsListingOrItsError) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool redirected;
        const char* shown;  // what the terminal must show; nothing when null
    };
    const Case cases[] = {
        {"listing redirected", {"old.bin", "new.bin"}, true, nullptr},
        {"listing on the terminal", {"old.bin", "new.bin"}, false, "Comparison complete"},
        {"an error", {"old.bin", "none.bin"}, true, "TALVO error: file none.bin wasn't found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("old.bin"), "abcdefgh");
        write_file(dir.file("new.bin"), "abcXefgh");
        PtyOptions options = job(Job::background, 25, dir.path);
        if (c.redirected) options.stdout_file = dir.file("listing");
        PtyResult r = run_talvo_pty(c.args, {}, options);
        // It neither stopped (the shell would have said so) nor changed the
        // terminal's settings.
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.screen.find("[stopped]"), std::string::npos) << r.screen;
        EXPECT_TRUE(r.settings_restored);
        EXPECT_EQ(r.exit_code, c.shown && !c.redirected ? 0 : c.shown ? 1 : 0);
        if (c.shown == nullptr) {
            EXPECT_EQ(r.screen, "");
        } else {
            EXPECT_NE(r.screen.find(c.shown), std::string::npos) << r.screen;
        }
        EXPECT_EQ(r.screen.find("Reading file"), std::string::npos) << r.screen;
        EXPECT_EQ(r.screen.find("Comparing files"), std::string::npos) << r.screen;
        EXPECT_EQ(r.screen.find("\x1b[?25"), std::string::npos) << r.screen;
        EXPECT_EQ(r.screen.find('\a'), std::string::npos) << r.screen;
    }
}

// Brought to the front in the middle of a run, the program shows its
// status texts again. The listing goes into a FIFO that nobody reads until
// then, which holds the run at its first pair.
TEST(Background, StatusLineComesBackInTheForeground) {
    TempDir dir;
    mkdir(dir.file("one").c_str(), 0755);
    mkdir(dir.file("two").c_str(), 0755);
    // With -a each pair lists all its 20,000 bytes: more than a FIFO holds.
    std::string bytes(20000, 'a');
    for (const char* name : {"1.bin", "2.bin", "3.bin"}) {
        write_file(dir.file(std::string("one/") + name), bytes);
        write_file(dir.file(std::string("two/") + name), bytes + "b");
    }
    std::string fifo = dir.file("listing");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::thread drain;
    PtyOptions options = job(Job::background, 25, dir.path);
    options.stdout_file = fifo;
    PtyStep bring_to_front;
    bring_to_front.pause_ms = 500;
    bring_to_front.signal = SIGUSR1;
    PtyStep read_listing;
    read_listing.wait_for = "[fg]";
    read_listing.action = [&]() {
        drain = std::thread([reader]() {
            fcntl(reader, F_SETFL, 0);
            char bytes[65536];
            while (read(reader, bytes, sizeof bytes) > 0) {
            }
        });
    };
    PtyResult r = run_talvo_pty({"one", "two", "-a"}, {bring_to_front, read_listing}, options);
    if (drain.joinable()) drain.join();
    close(reader);
    ASSERT_TRUE(r.steps_done) << r.screen;
    EXPECT_EQ(r.exit_code, 0);
    size_t front = r.screen.find("[fg]");
    // Before it, only the shell's own line end.
    EXPECT_EQ(r.screen.substr(0, front).find_first_not_of("\r\n"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("Reading file one/3.bin", front), std::string::npos) << r.screen;
    EXPECT_TRUE(r.settings_restored);
}

// ----------------------------------------------- Ctrl-Z and fg at the prompt

TEST(StopAtThePrompt, PromptIsDrawnAgainAndItsKeyActs) {
    struct Case {
        const char* name;
        std::vector<PtyStep> continue_steps;  // from the stop to the prompt drawn again
    };
    PtyStep fg{"[stopped]", "", 0, SIGUSR1};
    PtyStep bg{"[stopped]", "", 0, SIGUSR2};
    const Case cases[] = {
        {"fg", {fg}},
        // Continued in the background, it stops again for the terminal
        // before it draws anything, until fg.
        {"bg, then fg", {bg, fg}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongPair pair;
        std::vector<PtyStep> steps = {{PAGER_PROMPT, "\x1a"}};  // Ctrl-Z
        steps.insert(steps.end(), c.continue_steps.begin(), c.continue_steps.end());
        steps.push_back({"[fg]", ""});
        steps.push_back({PAGER_PROMPT, "\r"});
        steps.push_back({PAGER_PROMPT, "\x1b"});
        PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a"}, steps, job(Job::foreground, 10, pair.dir.path));
        ASSERT_TRUE(r.steps_done) << r.screen;
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.settings_restored);
        size_t stopped = r.screen.find("[stopped]");
        size_t front = r.screen.find("[fg]");
        // Nothing between the stop and fg; Enter at the prompt drawn again
        // gives a page of nine lines.
        EXPECT_EQ(r.screen.substr(stopped, front - stopped).find("Enter=>"), std::string::npos) << r.screen;
        size_t again = r.screen.find(PAGER_PROMPT, front);
        size_t next = r.screen.find(PAGER_PROMPT, again + 1);
        ASSERT_NE(next, std::string::npos);
        EXPECT_EQ(count_of(r.screen.substr(again, next - again), "\n"), 9u);
        EXPECT_EQ(count_of(r.screen, PAGER_PROMPT), 3u);
    }
}

}  // namespace
