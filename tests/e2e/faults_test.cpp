// Faults around the program: files it may not read, special files among
// the files of a directory, files that change under it, output that fails,
// signals at awkward moments, and long pair runs. In every case the program
// ends in words and with the right exit code, gives the terminal back, and
// leaves nothing behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

const std::string DISK_FULL = "TALVO error: output failed, disk probably full";
TEST(Faults, UnreadableFileAbandonsOnlyItsPair) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    mkdir(dir.file("one").c_str(), 0755);
    mkdir(dir.file("two").c_str(), 0755);
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        write_file(dir.file(std::string("one/") + name), "first");
        write_file(dir.file(std::string("two/") + name), "other");
    }
    chmod(dir.file("one/b.bin").c_str(), 0000);
    chmod(dir.file("two/c.bin").c_str(), 0000);
    RunOptions options = in_dir(dir.path);
    options.unprivileged = true;
    RunResult r = run_talvo({"one", "two"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_EQ(count_of(r.out, "Compare files:\r\n"), 3u) << r.out;
    EXPECT_EQ(count_of(r.out, "Comparison complete"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "TALVO error: "), 2u) << r.out;
    EXPECT_NE(r.out.find("b.bin"), std::string::npos);
    EXPECT_NE(r.out.find("two/c.bin"), std::string::npos);
}

TEST(Faults, SpecialFilesAreNeverOpened) {
    TempDir dir;
    for (const char* side : {"one", "two"}) {
        const std::string base = dir.file(side);
        mkdir(base.c_str(), 0755);
        write_file(base + "/a.bin", side);
        ASSERT_EQ(mkfifo((base + "/fifo").c_str(), 0644), 0);
        ASSERT_EQ(symlink("/dev/zero", (base + "/zero").c_str()), 0);
        ASSERT_EQ(symlink("/dev/tty", (base + "/tty").c_str()), 0);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socket_path = base + "/sock";
        if (socket_path.size() < sizeof address.sun_path) {
            std::strcpy(address.sun_path, socket_path.c_str());
            bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        close(fd);
    }
    // The directory run compares the one regular file only.
    RunResult all = run_talvo({"one", "two"}, in_dir(dir.path));
    EXPECT_EQ(all.exit_code, 0) << all.console;
    EXPECT_EQ(count_of(all.out, "Compare files:\r\n"), 1u) << all.out;
    EXPECT_NE(all.out.find("a.bin"), std::string::npos);
    RunResult pattern = run_talvo({"one/*.*", "two/*.*"}, in_dir(dir.path));
    EXPECT_EQ(pattern.exit_code, 0) << pattern.console;
    EXPECT_EQ(count_of(pattern.out, "Compare files:\r\n"), 1u) << pattern.out;

    // Named one by one, each is refused in words and nothing blocks.
    for (const char* name : {"fifo", "zero", "tty", "sock"}) {
        for (bool first : {true, false}) {
            const std::string special = std::string("one/") + name;
            RunResult r = first ? run_talvo({special, "two/a.bin"}, in_dir(dir.path))
                                : run_talvo({"one/a.bin", special}, in_dir(dir.path));
            EXPECT_EQ(r.exit_code, 1) << name;
            EXPECT_NE(r.console.find("TALVO error: file " + special + " wasn't found"),
                      std::string::npos)
                << name << ": " << r.console;
        }
    }
}

// The files shrink while the pager waits, after loading and before the
// later differences are dumped: the dumps still show the bytes that were
// loaded and compared.
TEST(Faults, FileThatShrinksBeforeItsDumpShowsTheComparedBytes) {
    TempDir dir;
    std::string bytes(20000, 'A');
    std::string other = bytes;
    for (int at = 100; at < 20000; at += 1000) {
        bytes[at] = 'B';
        other[at] = 'C';
    }
    write_file(dir.file("old.bin"), bytes);
    write_file(dir.file("new.bin"), other);

    // While the program waits at its first prompt (within its first
    // screenful), both files are cut to 4000 bytes; then the listing
    // scrolls to its end.
    PtyStep step;
    step.wait_for = PAGER_PROMPT;
    step.keys = "s";
    step.action = [&] {
        truncate(dir.file("old.bin").c_str(), 4000);
        truncate(dir.file("new.bin").c_str(), 4000);
    };
    PtyResult r = run_talvo_pty({"old.bin", "new.bin"}, {step}, utf8_terminal(12, dir.path));
    ASSERT_TRUE(r.steps_done) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(r.settings_restored);
    EXPECT_EQ(count_of(r.screen, "Changed byte"), 20u) << r.screen;
    EXPECT_NE(r.screen.find("Comparison complete"), std::string::npos);
    EXPECT_NE(r.screen.find("0064:  42"), std::string::npos) << r.screen;
    const size_t last = r.screen.find("Changed byte 4A9C");
    ASSERT_NE(last, std::string::npos) << r.screen;
    const size_t old_byte = r.screen.find("4A9C:  42", last);
    ASSERT_NE(old_byte, std::string::npos) << r.screen.substr(last, 600);
    EXPECT_NE(r.screen.find("4A9C:  43", old_byte), std::string::npos) << r.screen.substr(last, 600);
    EXPECT_EQ(r.screen.find(":  FF"), std::string::npos) << r.screen;
}

// A file that holds more than its length says while it is read (a kernel
// file that reports length 0 and delivers megabytes): refused by the size
// limit while reading, the run goes on.
TEST(Faults, FileGrowingPastTheLimitWhileReadIsRefused) {
    struct stat info {};
    if (stat("/proc/kallsyms", &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0 ||
        read_file("/proc/kallsyms").size() <= 32700) {
        GTEST_SKIP() << "no kernel file that grows while it is read";
    }
    TempDir dir;
    mkdir(dir.file("d").c_str(), 0755);
    write_file(dir.file("d/x.bin"), "x");
    RunResult r = run_talvo({"/proc/kallsyms", "d/x.bin"}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_NE(r.out.find("TALVO error: more than 32700 bytes in file /proc/kallsyms"), std::string::npos)
        << r.out;
    RunResult second = run_talvo({"d/x.bin", "/proc/kallsyms"}, in_dir(dir.path));
    EXPECT_EQ(second.exit_code, 0) << second.console;
    EXPECT_NE(second.out.find("TALVO error: more than 32700 bytes in file /proc/kallsyms"),
              std::string::npos)
        << second.out;
}

struct SmallPair {
    TempDir dir;
    SmallPair() {
        std::string bytes;
        for (int i = 0; i < 600; ++i) bytes += static_cast<char>('a' + i % 26);
        write_file(dir.file("old.bin"), bytes);
        for (int at = 50; at < 600; at += 120) bytes[at] = '#';
        write_file(dir.file("new.bin"), bytes);
    }
};

TEST(Faults, FailingOutputIsNeverReportedAsSuccess) {
    SmallPair pair;
    RunResult full = run_talvo({"old.bin", "new.bin", "-a"}, in_dir(pair.dir.path));
    ASSERT_EQ(full.exit_code, 0);
    const long size = static_cast<long>(full.out.size());
    ASSERT_GT(size, 2000);

    struct Case {
        const char* what;
        long limit;
    };
    const Case cases[] = {
        {"no room at all: the first write", 0},
        {"room for part of the heading", 10},
        {"a middle write", size / 2},
        {"all but the last byte", size - 1},
    };
    for (const Case& c : cases) {
        RunOptions options = in_dir(pair.dir.path);
        options.file_size_limit = c.limit;
        RunResult r = run_talvo({"old.bin", "new.bin", "-a"}, options);
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_NE(r.console.find(DISK_FULL), std::string::npos) << c.what << ": " << r.console;
        EXPECT_LE(static_cast<long>(r.out.size()), c.limit) << c.what;
    }

    // A listing that exactly fills what is left is whole.
    RunOptions exact = in_dir(pair.dir.path);
    exact.file_size_limit = size;
    RunResult fits = run_talvo({"old.bin", "new.bin", "-a"}, exact);
    EXPECT_EQ(fits.exit_code, 0);
    EXPECT_EQ(fits.console, "");
    EXPECT_EQ(mask_date(fits.out), mask_date(full.out));

    // Standard output closed.
    RunOptions closed = in_dir(pair.dir.path);
    closed.out = Stdout::closed;
    RunResult r = run_talvo({"old.bin", "new.bin"}, closed);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.console.find(DISK_FULL), std::string::npos) << r.console;

}

// Two files whose search takes a long while: unrelated random bytes, which
// keep every thread busy for some hundredths of a second at the least (many
// times the pause before the signal below).
struct SlowPair {
    TempDir dir;
    SlowPair() {
        std::string a, b;
        unsigned seed = 12345;
        for (int i = 0; i < 32000; ++i) {
            seed = seed * 1103515245u + 12345u;
            a += static_cast<char>(seed >> 16);
            seed = seed * 1103515245u + 12345u;
            b += static_cast<char>(seed >> 16);
        }
        write_file(dir.file("old.bin"), a);
        write_file(dir.file("new.bin"), b);
    }
};

TEST(Faults, SignalsDuringALongSearchRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SlowPair pair;
        PtyStep step;
        step.wait_for = "Comparing files";
        step.pause_ms = 5;
        step.signal = sig;
        PtyResult r = run_talvo_pty({"old.bin", "new.bin"}, {step}, utf8_terminal(25, pair.dir.path));
        ASSERT_TRUE(r.steps_done) << sig << r.screen;
        EXPECT_FALSE(r.timed_out);
        EXPECT_TRUE(r.settings_restored) << sig;
        if (sig == SIGINT) {
            EXPECT_EQ(r.exit_code, 130) << r.screen.substr(r.screen.size() > 300 ? r.screen.size() - 300 : 0);
            // The status line does not stay behind on the terminal.
            size_t status = r.screen.rfind("Comparing files");
            ASSERT_NE(status, std::string::npos);
            EXPECT_NE(r.screen.find("\x1b[K", status), std::string::npos) << r.screen.substr(status);
        } else {
            EXPECT_EQ(r.exit_code, 128 + sig);
        }
        EXPECT_EQ(directory_entries(pair.dir.path).size(), 2u);
    }
}

// A signal at any moment of -u leaves the program file either as it was or
// as a finished update, never a mix, and no temporary file behind.
TEST(Faults, SignalsDuringUpdateLeaveTheOldOrTheNewProgram) {
    TempDir dir;
    const std::string original = read_file(TALVO_BINARY);
    ASSERT_FALSE(original.empty());
    // The program file as a finished update makes it.
    write_file(dir.file("updated"), original);
    chmod(dir.file("updated").c_str(), 0755);
    RunOptions options = in_dir(dir.path);
    options.program = dir.file("updated");
    ASSERT_EQ(run_talvo({"-u", "-a", "-c7"}, options).exit_code, 0);
    const std::string updated = read_file(dir.file("updated"));
    ASSERT_NE(updated, original);
    unlink(dir.file("updated").c_str());

    // The break, the usual ending signals, and ones that only a handler of
    // every ending signal gives the terminal back for.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGALRM, SIGRTMIN + 1}) {
        for (int delay_us : {0, 200, 500, 1000, 2000, 3000, 4000, 8000, 10000}) {
            const std::string program = dir.file("talvo");
            write_file(program, original);
            chmod(program.c_str(), 0755);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int null_fd = open("/dev/null", O_RDWR);
                dup2(null_fd, 0);
                dup2(null_fd, 1);
                dup2(null_fd, 2);
                setsid();
                if (chdir(dir.path.c_str()) != 0) _exit(126);
                execl(program.c_str(), program.c_str(), "-u", "-a", "-c7", static_cast<char*>(nullptr));
                _exit(127);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            kill(child, sig);
            int status = 0;
            waitpid(child, &status, 0);
            const std::string now = read_file(program);
            EXPECT_TRUE(now == original || now == updated) << "signal " << sig << " after " << delay_us << "us";
            const std::vector<std::string> left = directory_entries(dir.path);
            EXPECT_EQ(left.size(), 1u) << "signal " << sig << " after " << delay_us << "us left "
                                       << (left.size() > 1 ? left[0] + " " + left[1] : "");
            for (const std::string& name : left) {
                if (name != "talvo") unlink(dir.file(name).c_str());
            }
            unlink(program.c_str());
        }
    }
}

// Peak memory of one run, measured in a child process of its own.
long peak_kilobytes(const std::vector<std::string>& args, const std::string& cwd) {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(pipe_fd[0]);
        RunOptions options = in_dir(cwd);
        options.out = Stdout::dev_null;
        // Under AddressSanitizer freed memory would wait in its quarantine
        // and count as held; the leak checker stays on.
        options.env.push_back("ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=1:abort_on_error=1");
        RunResult r = run_talvo(args, options);
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        long value = r.exit_code == 0 ? usage.ru_maxrss : -2;
        if (write(pipe_fd[1], &value, sizeof value) != sizeof value) _exit(1);
        _exit(0);
    }
    close(pipe_fd[1]);
    long value = -1;
    if (read(pipe_fd[0], &value, sizeof value) != sizeof value) value = -1;
    close(pipe_fd[0]);
    waitpid(child, nullptr, 0);
    return value;
}

TEST(Faults, MemoryStaysFlatOverTenThousandPairs) {
    TempDir dir;
    mkdir(dir.file("many").c_str(), 0755);
    mkdir(dir.file("few").c_str(), 0755);
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%05d.bin", i);
        const std::string bytes = "pair " + std::to_string(i) + " of many";
        write_file(dir.file("many") + name, bytes);
        if (i < 1000) write_file(dir.file("few") + name, bytes);
    }
    const long few = peak_kilobytes({"few", "few"}, dir.path);
    const long many = peak_kilobytes({"many", "many"}, dir.path);
    ASSERT_GT(few, 0);
    ASSERT_GT(many, 0);
    // The directory listing of 10,000 names costs some hundred kilobytes;
    // anything held per pair would cost far more.
    EXPECT_LT(many, few + 4096) << "1,000 pairs: " << few << " KB, 10,000 pairs: " << many << " KB";
}

}  // namespace
