// A redirected listing in a file that is not the program's alone: a file
// appended to, far larger than 2 GB, written by other processes at the same
// time, written on by the shell after the program, or opened without being
// cut. The listing is added and nothing else of the file changes. And a
// listing whose reader has stopped reading still gives way to Ctrl-C.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

// Runs the shell command in the directory, without a terminal, with the
// built program in $T. Returns the exit status.
int run_shell(const std::string& dir, const std::string& command) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        int in = open("/dev/null", O_RDWR);
        dup2(in, 0);
        dup2(in, 2);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("T", TALVO_BINARY, 1);
        setenv("TZ", "UTC", 1);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A small pair with one difference and the listing it gives in a file of
// its own (compared with its date masked: a later run may see the next
// second).
struct Pair {
    TempDir dir;
    std::string listing;
    Pair() {
        write_file(dir.file("old.bin"), "the old contents of a file");
        write_file(dir.file("new.bin"), "the new contents of a file");
        EXPECT_EQ(run_shell(dir.path, "\"$T\" old.bin new.bin > alone.txt"), 0);
        listing = read_file(dir.file("alone.txt"));
        EXPECT_TRUE(listing.ends_with("Comparison complete\r\n")) << listing;
    }
};

std::string tail_of(const std::string& path, off_t from, size_t count) {
    std::string bytes(count, '\0');
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t got = pread(fd, bytes.data(), count, from);
    close(fd);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

TEST(SharedOutput, AppendingToAFileOfThreeGigabytesAddsTheListing) {
    Pair pair;
    const off_t big = 3LL << 30;
    std::string path = pair.dir.file("big.log");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    if (ftruncate(fd, big) != 0) {
        close(fd);
        GTEST_SKIP() << "no sparse file of 3 GB here";
    }
    close(fd);

    EXPECT_EQ(run_shell(pair.dir.path, "\"$T\" old.bin new.bin >> big.log"), 0);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, big + static_cast<off_t>(pair.listing.size()));
    EXPECT_EQ(mask_date(tail_of(path, big, pair.listing.size() + 1)), mask_date(pair.listing));
    EXPECT_EQ(tail_of(path, big - 4, 4), std::string(4, '\0'));
}

TEST(SharedOutput, AnotherWriterAppendingAtTheSameTimeLosesNothing) {
    Pair pair;
    std::string path = pair.dir.file("shared.log");
    write_file(path, "");
    std::string stop = pair.dir.file("stop");

    // The other writer: numbered lines, one write each, until told to stop.
    std::fflush(nullptr);
    pid_t writer = fork();
    if (writer == 0) {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        int n = 0;
        while (access(stop.c_str(), F_OK) != 0 || n < 200) {
            char line[32];
            int length = std::snprintf(line, sizeof line, "writer %06d\n", n);
            if (write(fd, line, static_cast<size_t>(length)) != length) _exit(1);
            ++n;
            usleep(20);
        }
        _exit(n > 255 ? 255 : 0) ;
    }

    const int runs = 60;
    for (int i = 0; i < runs; ++i) {
        EXPECT_EQ(run_shell(pair.dir.path, "\"$T\" old.bin new.bin >> shared.log"), 0);
    }
    write_file(stop, "");
    int status = 0;
    waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));

    // Every line the writer wrote is there, in order, and so is every listing.
    std::string all = read_file(path);
    int expected = 0;
    size_t at = 0;
    while ((at = all.find("writer ", at)) != std::string::npos) {
        char want[32];
        std::snprintf(want, sizeof want, "writer %06d\n", expected);
        ASSERT_EQ(all.compare(at, 14, want), 0) << "line " << expected << " lost";
        ++expected;
        at += 14;
    }
    EXPECT_GE(expected, 200);
    EXPECT_EQ(count_of(all, "Comparison complete\r\n"), static_cast<size_t>(runs));
    EXPECT_EQ(all.find('\0'), std::string::npos);
}

TEST(SharedOutput, WhatTheShellWritesNextFollowsTheListingDirectly) {
    Pair pair;
    EXPECT_EQ(run_shell(pair.dir.path, "{ \"$T\" old.bin new.bin; echo END; } > shared.txt"), 0);
    EXPECT_EQ(mask_date(read_file(pair.dir.file("shared.txt"))), mask_date(pair.listing) + "END\n");
}

TEST(SharedOutput, AFileOpenedWithoutCuttingKeepsItsBytesPastTheListing) {
    Pair pair;
    const std::string existing(5000, 'x');
    ASSERT_LT(pair.listing.size(), existing.size());
    write_file(pair.dir.file("existing.txt"), existing);
    EXPECT_EQ(run_shell(pair.dir.path, "\"$T\" old.bin new.bin 1<>existing.txt"), 0);
    EXPECT_EQ(mask_date(read_file(pair.dir.file("existing.txt"))),
              mask_date(pair.listing) + existing.substr(pair.listing.size()));
}

TEST(SharedOutput, CtrlCEndsARunWhoseReaderStoppedReading) {
    // A listing far larger than a pipe holds, into a FIFO that is held open
    // and never read: the program waits in its write when Ctrl-C comes.
    TempDir dir;
    std::string a, b;
    for (int i = 0; i < 20000; ++i) {
        a += static_cast<char>('a' + i % 7);
        b += static_cast<char>('a' + i % 5);
    }
    write_file(dir.file("u1"), a);
    write_file(dir.file("u2"), b);
    std::string fifo = dir.file("listing");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    PtyOptions options;
    options.cwd = dir.path;
    options.env = {"TERM=xterm", "TZ=UTC"};
    options.stdout_file = fifo;
    options.timeout_ms = 15000;
    PtyResult r = run_talvo_pty({"u1", "u2", "-a"},
                                {{.wait_for = "Comparing files", .keys = "\x03", .pause_ms = 1500}},
                                options);
    close(reader);
    EXPECT_FALSE(r.timed_out) << "Ctrl-C was not acted on while the write waited";
    EXPECT_EQ(r.exit_code, 130);
    EXPECT_TRUE(r.settings_restored);
    // The cursor is shown and the status line is cleared, also after the
    // terminal's own echo of the Ctrl-C.
    EXPECT_GT(r.screen.rfind("\x1b[?25h"), r.screen.rfind("\x1b[?25l"));
    EXPECT_NE(r.screen.find("\r\x1b[K", r.screen.rfind("Comparing files")), std::string::npos)
        << testing::PrintToString(r.screen.substr(r.screen.rfind("Comparing files")));
}

}  // namespace
