// Edges of the program's dealings with the host: a name swapped for a
// terminal between its check and its open, a program file replaced by
// another hand while an update runs, a wait for another update's lock, a
// copy installed set-user-ID by mistake, and a file that grows while it is
// read. The windows between two steps of the program are widened by
// delaying one system call under strace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

const char STRACE[] = "/usr/bin/strace";
const char UPDATE_FAILED[] = "TALVO error: couldn't update default options";

// A run of the built program under strace (which leaves the program's own
// process where it was: the program still leads its session), with the
// trace written to log. Leak checks cannot run under a tracer.
RunOptions traced(const std::string& cwd) {
    RunOptions options = in_dir(cwd);
    options.program = STRACE;
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    return options;
}

std::vector<std::string> traced_args(const std::string& log, const std::vector<std::string>& trace,
                                     const std::vector<std::string>& args) {
    std::vector<std::string> all{"-D", "-o", log};
    all.insert(all.end(), trace.begin(), trace.end());
    all.push_back(TALVO_BINARY);
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// Waits until the file holds the text after position from; the position
// after it, or npos after 20 seconds.
size_t wait_for_text(const std::string& path, const std::string& text, size_t from = 0) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        std::string held = read_file(path);
        size_t at = held.find(text, from);
        if (at != std::string::npos) return at + text.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::string::npos;
}

// Puts a symbolic link to the target in the name's place in one step.
void swap_for_link(const std::string& name, const std::string& target) {
    const std::string link = name + ".link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(rename(link.c_str(), name.c_str()), 0);
}

std::string copy_program(const std::string& path) {
    std::filesystem::copy_file(TALVO_BINARY, path);
    chmod(path.c_str(), 0755);
    return path;
}

// A name that holds a regular file when it is checked and a terminal when
// it is opened: without a controlling terminal of its own (as under cron)
// the run must not make that terminal its own, or it would end by SIGHUP
// when the terminal goes away, with its listing lost.
TEST(Edges, NameSwappedForATerminalIsRefusedWithoutOpeningIt) {
    if (access(STRACE, X_OK) != 0) GTEST_SKIP() << "no strace";
    TempDir dir;
    write_file(dir.file("a.bin"), "same");
    write_file(dir.file("b.bin"), "same");
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);

    // The first open of b.bin waits a second, then the first close of
    // anything that is the terminal.
    const std::string log = dir.file("trace");
    RunResult r;
    std::thread run([&] {
        r = run_talvo(traced_args(log,
                                  {"-P", "b.bin", "-P", terminal, "-e", "trace=openat,close", "-e",
                                   "inject=openat:delay_enter=1000000:when=1", "-e",
                                   "inject=close:delay_enter=1000000:when=1"},
                                  {"a.bin", "b.bin"}),
                      traced(dir.path));
    });
    size_t opening = wait_for_text(log, "openat(AT_FDCWD, \"b.bin\"");
    if (opening != std::string::npos) swap_for_link(dir.file("b.bin"), terminal);
    size_t closing = opening == std::string::npos ? opening : wait_for_text(log, "close(", opening);
    close(master);  // the terminal goes away
    run.join();
    ASSERT_NE(closing, std::string::npos) << read_file(log);

    EXPECT_EQ(r.exit_code, 0) << r.console << read_file(log);
    EXPECT_NE(r.out.find("   a.bin  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TALVO error: file b.bin wasn't found\r\n"), std::string::npos) << r.out;
    // Only the place of the name was looked at: the terminal was never
    // opened for reading.
    std::string trace = read_file(log);
    EXPECT_NE(trace.find("O_PATH"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("O_RDONLY|O_NONBLOCK"), std::string::npos) << trace;
}

// A package upgrade renames a new program over the old one while an update
// of the old one runs: the new program stays, and the update says it failed.
TEST(Edges, ProgramReplacedDuringAnUpdateStaysAndTheUpdateFails) {
    if (access(STRACE, X_OK) != 0) GTEST_SKIP() << "no strace";
    TempDir dir;
    const std::string program = copy_program(dir.file("tv3"));
    const std::string newer = read_file(TALVO_BINARY) + "a newer version";
    const std::string log = dir.file("trace");
    RunOptions options = traced(dir.path);
    options.program = STRACE;
    RunResult r;
    std::thread run([&] {
        std::vector<std::string> all{"-D", "-o", log, "-e", "trace=rename,renameat,renameat2", "-e",
                                     "inject=rename,renameat,renameat2:delay_enter=1000000:when=1", program,
                                     "-u", "-a"};
        r = run_talvo(all, options);
    });
    size_t renaming = wait_for_text(log, "rename");
    if (renaming != std::string::npos) {
        write_file(dir.file(".n"), newer);
        chmod(dir.file(".n").c_str(), 0755);
        rename(dir.file(".n").c_str(), program.c_str());
    }
    run.join();
    ASSERT_NE(renaming, std::string::npos) << read_file(log);

    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find(UPDATE_FAILED), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" updated"), std::string::npos) << r.out;
    EXPECT_TRUE(read_file(program) == newer) << "the new program was replaced";
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"trace", "tv3"}));
}

// Another update holds the program file's lock: after about a second the
// run says what it waits for, on the status line of the screen or on a
// line of standard error, and takes that back when the wait ends.
struct HeldLock {
    int fd = -1;
    explicit HeldLock(const std::string& path) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) flock(fd, LOCK_EX);
    }
    void release() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
};

TEST(Edges, WaitForAnotherUpdateIsShownAfterASecondAndEndsAsAskedOnTheScreen) {
    struct Ending {
        const char* description;
        std::string keys;
        int signal;
        bool released;
        int exit_code;
    };
    const Ending endings[] = {
        {"the other update ends", "", 0, true, 0},
        {"Ctrl-C", "\x03", 0, false, 130},
        {"SIGTERM", "", SIGTERM, false, 128 + SIGTERM},
    };
    for (const Ending& ending : endings) {
        TempDir dir;
        const std::string program = copy_program(dir.file("tv"));
        const std::string before = read_file(program);
        HeldLock lock(program);
        ASSERT_GE(lock.fd, 0);
        const std::string waiting = "Waiting for another update of " + program;
        PtyOptions options = utf8_terminal(25, dir.path);
        options.program = program;
        auto started = Clock::now();
        auto seen = started;
        PtyStep step{waiting, ending.keys};
        step.signal = ending.signal;
        step.action = [&] {
            seen = Clock::now();
            if (ending.released) lock.release();
        };
        PtyResult r = run_talvo_pty({"-u", "-a"}, {step}, options);
        EXPECT_TRUE(r.steps_done) << ending.description << r.screen;
        EXPECT_EQ(r.exit_code, ending.exit_code) << ending.description << r.screen;
        EXPECT_TRUE(r.settings_restored) << ending.description;
        EXPECT_GE(seen - started, std::chrono::milliseconds(900)) << ending.description;
        size_t shown = r.screen.find(waiting);
        ASSERT_NE(shown, std::string::npos) << ending.description;
        if (ending.released) {
            // The status line is cleared once the wait is over, before the
            // report of the update.
            size_t cleared = r.screen.find("\r\x1b[K", shown);
            size_t report = r.screen.find("New default options are: ", shown);
            EXPECT_LT(cleared, report) << r.screen;
            EXPECT_NE(r.screen.find("updated", shown), std::string::npos) << r.screen;
        } else {
            EXPECT_TRUE(read_file(program) == before) << ending.description;
            EXPECT_EQ(r.screen.find("updated"), std::string::npos) << ending.description << r.screen;
        }
    }
}

TEST(Edges, WaitForAnotherUpdateIsALineOfStandardErrorWithoutATerminal) {
    struct Hold {
        int milliseconds;
        bool shown;
    };
    for (const Hold hold : {Hold{1500, true}, Hold{200, false}}) {
        TempDir dir;
        const std::string program = copy_program(dir.file("tv"));
        HeldLock lock(program);
        RunOptions options = in_dir(dir.path);
        options.program = program;
        std::thread holder([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(hold.milliseconds));
            lock.release();
        });
        RunResult r = run_talvo({"-u", "-a"}, options);
        holder.join();
        EXPECT_EQ(r.exit_code, 0) << r.console;
        EXPECT_NE(r.out.find("Options in " + program + " updated"), std::string::npos) << r.out;
        const std::string line = "Waiting for another update of " + program + "\r\n";
        EXPECT_EQ(r.console.find(line) != std::string::npos, hold.shown) << hold.milliseconds << r.console;
    }
}

// A copy of the program made set-user-ID root by mistake, run by an
// ordinary user, has that user's rights alone: it can neither rewrite
// itself nor read a file that only root may read.
TEST(Edges, SetUserIdCopyRunsWithTheUsersOwnRights) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to install a set-user-ID copy";
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    struct statvfs mount {};
    if (statvfs(dir.path.c_str(), &mount) == 0 && (mount.f_flag & ST_NOSUID))
        GTEST_SKIP() << "the temporary directory ignores set-user-ID bits";
    const std::string program = copy_program(dir.file("tv5"));
    ASSERT_EQ(chown(program.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(program.c_str(), 04755), 0);
    const std::string before = read_file(program);
    write_file(dir.file("secret"), "only root reads this");
    chmod(dir.file("secret").c_str(), 0600);
    write_file(dir.file("pub.txt"), "anyone reads this");
    chmod(dir.file("pub.txt").c_str(), 0644);

    RunOptions options = in_dir(dir.path);
    options.program = program;
    options.unprivileged = true;
    RunResult update = run_talvo({"-u", "-a"}, options);
    EXPECT_EQ(update.exit_code, 1) << update.out;
    EXPECT_NE(update.out.find(UPDATE_FAILED), std::string::npos) << update.out;
    EXPECT_TRUE(read_file(program) == before);

    RunResult listing = run_talvo({dir.file("secret"), "pub.txt", "-a"}, options);
    EXPECT_EQ(listing.exit_code, 0) << listing.console;
    EXPECT_NE(listing.out.find("wasn't found"), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find("only"), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find("Comparison complete"), std::string::npos) << listing.out;
}

// A file that grows between its open and its read is compared as it was
// at the open, the length its listing line gives.
TEST(Edges, FileThatGrowsWhileReadIsComparedAtTheLengthItsLineGives) {
    if (access(STRACE, X_OK) != 0) GTEST_SKIP() << "no strace";
    TempDir dir;
    const std::string start(4096, 'g');
    write_file(dir.file("g.bin"), start);
    write_file(dir.file("fixed.bin"), start);
    const std::string log = dir.file("trace");
    RunResult r;
    std::thread run([&] {
        r = run_talvo(traced_args(log,
                                  {"-P", "g.bin", "-e", "trace=openat,read", "-e",
                                   "inject=read:delay_enter=1000000:when=1"},
                                  {"g.bin", "fixed.bin"}),
                      traced(dir.path));
    });
    size_t reading = wait_for_text(log, "read(");
    if (reading != std::string::npos) {
        std::FILE* grow = std::fopen(dir.file("g.bin").c_str(), "ab");
        std::fwrite(std::string(10000, 'n').data(), 1, 10000, grow);
        std::fclose(grow);
    }
    run.join();
    ASSERT_NE(reading, std::string::npos) << read_file(log);
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_NE(r.out.find("\n   g.bin              4096  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Bytes in files are identical"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Inserted"), std::string::npos) << r.out;
}

}  // namespace
