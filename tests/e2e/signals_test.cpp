// Signals and resource limits on a pseudo-terminal: a file size limit is a
// failing write, reported in words; every signal that ends the program
// first gives the terminal back and ends it by that signal; signals that
// come in quick succession cannot cut the giving back short.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

// The cursor is visible at the end: the last visibility sequence shows it.
bool cursor_shown_at_end(const std::string& screen) {
    size_t hide = screen.rfind("\x1b[?25l");
    size_t show = screen.rfind("\x1b[?25h");
    return hide == std::string::npos || (show != std::string::npos && show > hide);
}

std::string tail(const std::string& text) { return text.substr(text.size() > 400 ? text.size() - 400 : 0); }

// A pair of files of the given length with one byte changed in the middle:
// with -a most of the listing is dump lines, about 5 bytes of listing for
// every byte of the files.
struct Pair {
    TempDir dir;
    explicit Pair(int length) {
        std::string bytes;
        for (int i = 0; i < length; ++i) bytes += static_cast<char>('A' + i % 26);
        write_file(dir.file("old.bin"), bytes);
        bytes[static_cast<size_t>(length / 2)] = '#';
        write_file(dir.file("new.bin"), bytes);
    }
};

// Directories one/ and two/ with twelve pairs of unrelated files of random
// bytes: each search takes a few tenths of a second of processor time on
// the fastest path, so the run is still busy when a one-second limit comes.
struct SlowPairs {
    TempDir dir;
    SlowPairs() {
        mkdir(dir.file("one").c_str(), 0755);
        mkdir(dir.file("two").c_str(), 0755);
        unsigned seed = 4321;
        for (const char* name : {"/a.bin", "/b.bin", "/c.bin", "/d.bin", "/e.bin", "/f.bin",
                                 "/g.bin", "/h.bin", "/i.bin", "/j.bin", "/k.bin", "/l.bin"}) {
            std::string a, b;
            for (int i = 0; i < 32000; ++i) {
                seed = seed * 1103515245u + 12345u;
                a += static_cast<char>(seed >> 16);
                seed = seed * 1103515245u + 12345u;
                b += static_cast<char>(seed >> 16);
            }
            write_file(dir.file("one") + name, a);
            write_file(dir.file("two") + name, b);
        }
    }
};

// A copy of the built program in the directory, for runs with -u.
std::string program_copy(const TempDir& dir) {
    const std::string program = dir.file("talvo");
    std::filesystem::copy_file(TALVO_BINARY, program);
    chmod(program.c_str(), 0755);
    return program;
}

TEST(Signals, FileSizeLimitDuringUpdateIsAFailedUpdate) {
    TempDir dir;
    const std::string program = program_copy(dir);
    const std::string before = read_file(program);
    ASSERT_GT(before.size(), 200u * 1024);

    PtyOptions options = utf8_terminal(25, dir.path);
    options.program = program;
    options.file_size_limit = 100 * 1024;
    PtyResult r = run_talvo_pty({"-u", "-a"}, {}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1) << tail(r.screen);
    EXPECT_NE(r.screen.find("TALVO error: couldn't update default options"), std::string::npos) << tail(r.screen);
    EXPECT_TRUE(r.settings_restored);
    EXPECT_TRUE(cursor_shown_at_end(r.screen));
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"talvo"});
    EXPECT_EQ(read_file(program), before);
}

// Whether a process waits for a lock on the file with that inode: the
// system's list of locks shows waiters with an arrow.
bool lock_waited_for(ino_t inode) {
    const std::string locks = read_file("/proc/locks");
    const std::string file = ":" + std::to_string(inode) + " ";
    for (size_t at = 0; at < locks.size();) {
        size_t end = locks.find('\n', at);
        if (end == std::string::npos) end = locks.size();
        const std::string line = locks.substr(at, end - at);
        if (line.find("-> FLOCK") != std::string::npos && line.find(file) != std::string::npos) return true;
        at = end + 1;
    }
    return false;
}

TEST(Signals, CtrlCEndsAnUpdateThatWaitsForTheLock) {
    // Another process holds the lock on the program: the update waits for
    // it, until Ctrl-C ends the run, the program as it was.
    TempDir dir;
    const std::string program = program_copy(dir);
    const std::string before = read_file(program);
    struct stat info {};
    ASSERT_EQ(stat(program.c_str(), &info), 0);
    const int holder = open(program.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    bool waited = false;
    PtyStep wait_then_break;
    wait_then_break.keys = "\x03";
    wait_then_break.action = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(waited = lock_waited_for(info.st_ino)) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    PtyOptions options = utf8_terminal(25, dir.path);
    options.program = program;
    options.timeout_ms = 15000;
    PtyResult r = run_talvo_pty({"-u", "-a"}, {wait_then_break}, options);
    close(holder);
    EXPECT_TRUE(waited) << "the update never waited for the lock";
    EXPECT_FALSE(r.timed_out) << "Ctrl-C did not end the wait";
    EXPECT_EQ(r.exit_code, 130) << tail(r.screen);
    EXPECT_TRUE(r.settings_restored);
    EXPECT_TRUE(cursor_shown_at_end(r.screen));
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"talvo"});
    EXPECT_TRUE(read_file(program) == before) << "the program was changed";
}

TEST(Signals, FileSizeLimitOnARedirectedListingIsAFullDisk) {
    Pair pair(10000);
    PtyOptions options = utf8_terminal(25, pair.dir.path);
    options.stdout_file = pair.dir.file("listing");
    options.file_size_limit = 20 * 1024;
    PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a"}, {}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1) << tail(r.screen);
    EXPECT_NE(r.screen.find("TALVO error: output failed, disk probably full"), std::string::npos)
        << tail(r.screen);
    EXPECT_LE(read_file(pair.dir.file("listing")).size(), 20u * 1024);
    EXPECT_TRUE(r.settings_restored);
    EXPECT_TRUE(cursor_shown_at_end(r.screen));
}

TEST(Signals, EndingSignalsAtThePromptGiveTheTerminalBack) {
    struct Case {
        const char* name;
        int sig;
    };
    const Case cases[] = {
        {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2},   {"SIGALRM", SIGALRM},   {"SIGVTALRM", SIGVTALRM},
        {"SIGPROF", SIGPROF}, {"SIGXCPU", SIGXCPU},   {"SIGIO", SIGIO},       {"SIGRTMIN", SIGRTMIN},
        {"SIGRTMIN+5", SIGRTMIN + 5}, {"SIGRTMAX", SIGRTMAX},
    };
    Pair pair(2000);
    for (const Case& c : cases) {
        PtyStep step;
        step.wait_for = PAGER_PROMPT;
        step.signal = c.sig;
        PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a"}, {step}, utf8_terminal(10, pair.dir.path));
        ASSERT_TRUE(r.steps_done) << c.name;
        EXPECT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.exit_code, 128 + c.sig) << c.name;
        EXPECT_TRUE(r.settings_restored) << c.name;
        EXPECT_TRUE(cursor_shown_at_end(r.screen)) << c.name;
    }
}

TEST(Signals, SignalsIgnoredAtStartStayIgnored) {
    Pair pair(2000);
    PtyOptions options = utf8_terminal(10, pair.dir.path);
    options.ignored_signals = {SIGTERM, SIGUSR1, SIGRTMIN};
    std::vector<PtyStep> steps;
    for (int sig : options.ignored_signals) {
        PtyStep step;
        step.wait_for = steps.empty() ? PAGER_PROMPT : "";
        step.signal = sig;
        steps.push_back(step);
    }
    // Time for the signals to arrive, then Esc quits at the same prompt.
    steps.push_back({"", "\x1b", 200});
    PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a"}, steps, options);
    ASSERT_TRUE(r.steps_done);
    EXPECT_EQ(r.exit_code, 0) << tail(r.screen);
    EXPECT_EQ(count_of(r.screen, PAGER_PROMPT), 1u);
    EXPECT_TRUE(r.settings_restored);
    EXPECT_TRUE(cursor_shown_at_end(r.screen));
}

TEST(Signals, CpuTimeLimitDuringALongSearch) {
    SlowPairs pairs;
    PtyOptions options = utf8_terminal(25, pairs.dir.path);
    options.cpu_seconds = 1;
    // Should a search end before the limit, its listing scrolls on to the
    // next pair, however often the pager stops.
    std::vector<PtyStep> scroll(30, PtyStep{PAGER_PROMPT, "s"});
    PtyResult r = run_talvo_pty({"one", "two"}, scroll, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 128 + SIGXCPU) << tail(r.screen);
    EXPECT_NE(r.screen.find("Comparing files"), std::string::npos);
    EXPECT_TRUE(r.settings_restored);
    EXPECT_TRUE(cursor_shown_at_end(r.screen));
}

// The second and third signal come while the first one's handler runs, at
// gaps spread over the time the handler takes.
TEST(Signals, TerminationSignalsInQuickSuccession) {
    Pair pair(2000);
    for (int count : {2, 3}) {
        for (int run = 0; run < 50; ++run) {
            PtyStep step;
            step.wait_for = PAGER_PROMPT;
            step.signal = SIGTERM;
            step.signal_count = count;
            step.signal_gap_us = run * 4;
            PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a"}, {step}, utf8_terminal(10, pair.dir.path));
            ASSERT_TRUE(r.steps_done);
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.exit_code, 128 + SIGTERM) << count << " signals, run " << run;
            EXPECT_TRUE(r.settings_restored) << count << " signals, run " << run;
            EXPECT_TRUE(cursor_shown_at_end(r.screen)) << count << " signals, run " << run;
        }
    }
}

}  // namespace
