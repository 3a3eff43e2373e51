// -u under concurrent runs, kills, links, extended attributes and long
// names, always on a copy of the built program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

const char update_failed[] = "\r\nTALVO error: couldn't update default options\r\n";

// The stored record's eight option values (screen a s x c, file a s x c);
// empty when the file holds no record.
std::vector<int> stored_values(const std::string& program) {
    const std::string marker("\x91\x53\x2b\xcf", 4);
    std::string bytes = read_file(program);
    size_t at = bytes.find(marker);
    if (at == std::string::npos || at + 24 > bytes.size()) return {};
    std::vector<int> values;
    for (size_t i = 8; i < 24; i += 2) {
        values.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[at + i]) |
                                              static_cast<uint8_t>(bytes[at + i + 1]) << 8));
    }
    return values;
}

// The c value stored for the screen, -1 without a record.
int stored_count(const std::string& program) {
    std::vector<int> values = stored_values(program);
    return values.empty() ? -1 : values[3];
}

ino_t inode_of(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_ino;
}

std::string copy_program(const std::string& path) {
    std::filesystem::copy_file(TALVO_BINARY, path);
    chmod(path.c_str(), 0755);
    return path;
}

// Starts the program without a terminal, standard input /dev/null and
// standard output and error on the descriptor.
pid_t start(const std::string& program, const std::vector<std::string>& args, int out, const std::string& cwd) {
    std::vector<std::string> items{program};
    items.insert(items.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& item : items) argv.push_back(item.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

std::string read_to_end(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    return text;
}

// A pipe whose buffer is already full, so that the run writing to it
// stalls in its first write (at exit, when its output is flushed) until
// the test reads; or full but for room bytes, which a shorter write fills
// (the pipe holds one page, and a write that does not fit in what is left
// of it waits whole).
struct FullPipe {
    int read_end = -1;
    int write_end = -1;
    size_t filler = 0;
    explicit FullPipe(size_t room = 0) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        read_end = ends[0];
        write_end = ends[1];
        const int capacity = fcntl(write_end, F_SETPIPE_SZ, 4096);
        fcntl(write_end, F_SETFL, O_NONBLOCK);
        if (room > 0 && capacity > 0 && static_cast<size_t>(capacity) > room) {
            std::string block(static_cast<size_t>(capacity) - room, '.');
            const ssize_t done = write(write_end, block.data(), block.size());
            if (done > 0) filler = static_cast<size_t>(done);
        } else {
            std::string block(4096, '.');
            for (ssize_t done; (done = write(write_end, block.data(), block.size())) > 0;)
                filler += static_cast<size_t>(done);
        }
        fcntl(write_end, F_SETFL, 0);
    }
    ~FullPipe() {
        if (read_end >= 0) close(read_end);
        if (write_end >= 0) close(write_end);
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;
};

TEST(UpdateRaces, ConcurrentUpdatesAreSerialisedAndEveryReportIsTrueWhenPrinted) {
    // Each run's output waits in a full pipe, so a run that has updated the
    // file is stalled in its report until the test reads it. The test lets
    // the runs report one at a time: whenever the file holds the record of
    // a run that has not reported yet, that run's report is read, and it
    // must be its own success. With the update serialised until each
    // report is out, the file passes through the eight records one by one;
    // without it, the runs replace each other's records before any report
    // and the file is left holding one record while other runs still
    // report. A run that waits for the lock for more than a second says so
    // in a line of its own, for which its pipe has room (else, stalled in
    // that line, it would never take the lock).
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    const std::string program = copy_program(dir.file("talvo"));
    const size_t waiting_line = ("Waiting for another update of " + program + "\r\n").size();
    constexpr int runs = 8;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<FullPipe>> outputs;
        std::vector<pid_t> children;
        std::vector<int> counts;
        for (int i = 0; i < runs; ++i) {
            outputs.push_back(std::make_unique<FullPipe>(waiting_line));
            ASSERT_GT(outputs.back()->filler, 0u);
            counts.push_back(round * runs + i + 1);
        }
        for (int i = 0; i < runs; ++i) {
            children.push_back(start(program, {"-u-", "-c" + std::to_string(counts[static_cast<size_t>(i)])},
                                     outputs[static_cast<size_t>(i)]->write_end, dir.path));
        }
        for (auto& output : outputs) {
            close(output->write_end);  // the runs hold it now
            output->write_end = -1;
        }
        std::set<int> waiting(counts.begin(), counts.end());
        std::vector<int> order;
        while (!waiting.empty()) {
            int holder = -1;
            for (auto deadline = Clock::now() + std::chrono::seconds(5); Clock::now() < deadline;) {
                int count = stored_count(program);
                if (waiting.count(count)) {
                    holder = count;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (holder < 0) {
                ADD_FAILURE() << "the file holds the record of c" << stored_count(program)
                              << " while runs are still to report; reported so far: " << order.size();
                break;
            }
            size_t index = static_cast<size_t>(holder - counts[0]);
            std::string output = read_to_end(outputs[index]->read_end);
            int status = 0;
            waitpid(children[index], &status, 0);
            children[index] = -1;
            std::string report = output.substr(std::min(output.size(), outputs[index]->filler));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
            EXPECT_NE(report.find("New default options are: -c" + std::to_string(holder) + " \r\n"
                                  "Options in " + program + " updated\r\n"),
                      std::string::npos)
                << report;
            waiting.erase(holder);
            order.push_back(holder);
        }
        // Whatever went wrong, the remaining runs are read and reaped.
        for (size_t i = 0; i < children.size(); ++i) {
            if (children[i] < 0) continue;
            std::string output = read_to_end(outputs[i]->read_end);
            int status = 0;
            waitpid(children[i], &status, 0);
            ADD_FAILURE() << "c" << counts[i] << " reported while the file held c" << stored_count(program)
                          << " (status " << status << "): " << output.substr(std::min(output.size(), outputs[i]->filler));
        }
        EXPECT_EQ(stored_count(program), order.empty() ? -1 : order.back());
        EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"talvo"});
    }
}

TEST(UpdateRaces, PlacedProgramStaysLockedUntilTheRunHasReported) {
    // The run's output waits in a full pipe, so the run is stalled in its
    // report after the update until the test reads. Until then the file
    // now at the name is locked: a second -u that opens the name waits for
    // the first to be done, so the first's report cannot be overtaken.
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    const std::string program = copy_program(dir.file("talvo"));
    FullPipe output;
    ASSERT_GT(output.filler, 0u);
    pid_t child = start(program, {"-u-", "-c7"}, output.write_end, dir.path);
    close(output.write_end);
    output.write_end = -1;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (stored_count(program) != 7 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(stored_count(program), 7);
    // Tries the lock on whatever the name holds now.
    auto locked_by_another = [&] {
        int placed = open(program.c_str(), O_RDONLY | O_CLOEXEC);
        if (placed < 0) return false;
        const bool refused = flock(placed, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(placed);
        return refused;
    };
    EXPECT_TRUE(locked_by_another()) << "the updated program is not locked while its run reports";
    std::string report = read_to_end(output.read_end);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(report.find("Options in " + program + " updated\r\n"), std::string::npos)
        << report.substr(std::min(report.size(), output.filler));
    EXPECT_FALSE(locked_by_another()) << "still locked after the run";
}

// The record's place in the original program file.
size_t record_position(const std::string& bytes) { return bytes.find(std::string("\x91\x53\x2b\xcf", 4)); }

// Whether the file is the original program but for its record.
bool program_but_for_record(const std::string& bytes, const std::string& original) {
    size_t at = record_position(original);
    return bytes.size() == original.size() && at != std::string::npos &&
           bytes.compare(0, at, original, 0, at) == 0 &&
           bytes.compare(at + 24, std::string::npos, original, at + 24, std::string::npos) == 0;
}

TEST(UpdateRaces, KilledUpdatesLeaveTheOldOrTheNewProgramAndAtMostAFinishedCopy) {
    // The copy gets a name only once it is complete, just before the
    // rename, so a run killed at any moment leaves the old or the new
    // program, and a file beside it only when the kill fell between the
    // naming and the rename: then that file is the whole new program, with
    // its final mode. That window is a few system calls, some tens of
    // microseconds: a kill spread over 4 ms lands in it for well under 1 in
    // 100 runs (none here, where a run takes longer than 4 ms to reach it),
    // so 100 runs leave at most one or two such files; 5 is a bound that
    // chance does not reach. A copy named from the start left 20 to 45.
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    const std::string program = copy_program(dir.file("talvo"));
    const std::string original = read_file(program);
    int null_output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null_output, 0);
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    int strays = 0;
    int completed = 0;
    for (int run = 0; run < 100; ++run) {
        const int before = stored_count(program);
        const int wanted = run % 100 + 1;
        pid_t child = start(program, {"-u-", "-c" + std::to_string(wanted)}, null_output, dir.path);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status)) ++completed;

        std::string bytes = read_file(program);
        int now = stored_count(program);
        ASSERT_TRUE(program_but_for_record(bytes, original)) << "run " << run << ": a damaged program file";
        ASSERT_TRUE(now == before || now == wanted) << "run " << run << ": c" << now;
        for (const std::string& name : directory_entries(dir.path)) {
            if (name == "talvo") continue;
            ++strays;
            std::string left = dir.file(name);
            struct stat info {};
            stat(left.c_str(), &info);
            EXPECT_TRUE(program_but_for_record(read_file(left), original)) << name << " is not a whole program";
            EXPECT_EQ(stored_count(left), wanted) << name;
            EXPECT_EQ(info.st_mode & 07777, 0755u) << name;
            unlink(left.c_str());
        }
    }
    close(null_output);
    EXPECT_LE(strays, 5) << completed << " of 100 runs ended before the kill";
}

TEST(UpdateRaces, ProgramReachedThroughASymbolicLinkIsUpdatedWhereItLies) {
    struct Case {
        const char* label;
        const char* command;  // run in the directory that holds bin/ and real/
        bool without_proc;
        bool unprivileged;
    };
    const Case cases[] = {
        {"with /proc", "exec bin/talvo -u -a", false, false},
        {"without /proc", "exec unshare -m sh -c 'umount -l /proc && exec bin/talvo -u -a'", true, false},
        // Nor can the copy be linked by its descriptor then: it is named as
        // it is made.
        {"without /proc, as an ordinary user",
         "exec unshare -m sh -c 'umount -l /proc && exec setpriv --reuid=65534 --regid=65534 --clear-groups "
         "bin/talvo -u -a'",
         true, true},
    };
    const bool can_unshare = std::system("unshare -m true >/dev/null 2>&1 && command -v setpriv >/dev/null") == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.without_proc && !can_unshare) {
            GTEST_SKIP() << "unshare -m or setpriv is not available";
        }
        if (c.without_proc && address_sanitizer) {
            GTEST_SKIP() << "the address sanitizer's run-time cannot start without /proc";
        }
        TempDir dir;
        chmod(dir.path.c_str(), 0755);
        ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
        chmod(dir.file("real").c_str(), c.unprivileged ? 0777 : 0755);
        const std::string real = copy_program(dir.file("real/talvo"));
        if (c.unprivileged) {
            ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(symlink("../real/talvo", dir.file("bin/talvo").c_str()), 0);
        const ino_t before = inode_of(real);

        RunOptions options = in_dir(dir.path);
        options.program = "/bin/sh";
        RunResult r = run_talvo({"-c", c.command}, options);
        EXPECT_EQ(r.exit_code, 0) << r.console;
        const std::string shown = c.without_proc ? "bin/talvo" : real;
        EXPECT_NE(r.out.find("New default options are: -a -x \r\nOptions in " + shown + " updated\r\n"),
                  std::string::npos)
            << r.out;

        struct stat link {};
        ASSERT_EQ(lstat(dir.file("bin/talvo").c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced";
        EXPECT_EQ(std::filesystem::read_symlink(dir.file("bin/talvo")).string(), "../real/talvo");
        std::vector<int> values = stored_values(real);
        ASSERT_EQ(values.size(), 8u);
        EXPECT_GT(values[0], 0) << "the real program does not hold the new record";
        EXPECT_NE(inode_of(real), before);
        struct stat info {};
        stat(real.c_str(), &info);
        EXPECT_EQ(info.st_uid, c.unprivileged ? 65534u : 0u);
        EXPECT_EQ(directory_entries(dir.file("real")), std::vector<std::string>{"talvo"});
        EXPECT_EQ(directory_entries(dir.file("bin")), std::vector<std::string>{"talvo"});
    }
}

// The attribute's value; empty when it is not there.
std::string attribute(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    ssize_t size = getxattr(path.c_str(), name, value.data(), value.size());
    value.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return value;
}

// A file capability: cap_net_bind_service, permitted and effective.
const std::string capability("\x01\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00"
                             "\x00\x00\x00\x00\x00\x00\x00\x00",
                             20);
const std::string label("system_u:object_r:bin_t:s0", 27);

TEST(UpdateRaces, ExtendedAttributesAreCopiedToTheNewProgram) {
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    const std::string program = copy_program(dir.file("talvo"));
    if (setxattr(program.c_str(), "user.note", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "the file system takes no user attributes";
    }
    // A capability and a security label where this user may set them.
    std::vector<const char*> names{"user.note"};
    if (setxattr(program.c_str(), "security.capability", capability.data(), capability.size(), 0) == 0)
        names.push_back("security.capability");
    if (setxattr(program.c_str(), "security.selinux", label.data(), label.size(), 0) == 0)
        names.push_back("security.selinux");
    std::vector<std::string> before;
    for (const char* name : names) before.push_back(attribute(program, name));
    const ino_t inode = inode_of(program);

    RunOptions options = in_dir(dir.path);
    options.program = program;
    RunResult r = run_talvo({"-u", "-a"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_NE(inode_of(program), inode);
    ASSERT_EQ(stored_values(program).size(), 8u);
    EXPECT_GT(stored_values(program)[0], 0);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(attribute(program, names[i]), before[i]) << names[i];
}

TEST(UpdateRaces, AttributeThatCannotBeCopiedRefusesTheUpdate) {
    // An ordinary user who may write the program and its directory may not
    // give the copy a file capability.
    {
        const char* name = "security.capability";
        TempDir dir;
        chmod(dir.path.c_str(), 0777);
        const std::string program = copy_program(dir.file("talvo"));
        // The owner first: a change of owner clears a capability.
        if (chown(program.c_str(), 65534, 65534) != 0) {
            GTEST_SKIP() << "cannot give the program away";
        }
        if (setxattr(program.c_str(), name, capability.data(), capability.size(), 0) != 0) {
            GTEST_SKIP() << "cannot set " << name;
        }
        const std::string set = attribute(program, name);
        const std::string bytes = read_file(program);
        const ino_t inode = inode_of(program);

        RunOptions options = in_dir(dir.path);
        options.program = program;
        options.unprivileged = true;
        RunResult r = run_talvo({"-u", "-a"}, options);
        if (r.exit_code == 125) {
            GTEST_SKIP() << "cannot run as an unprivileged user";
        }
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.console, update_failed);
        EXPECT_EQ(inode_of(program), inode);
        EXPECT_TRUE(read_file(program) == bytes) << "the program was changed";
        EXPECT_EQ(attribute(program, name), set);
        EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"talvo"});
    }
}

TEST(UpdateRaces, ProgramWithALongNameIsUpdated) {
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    const std::string name = "talvo" + std::string(245, 'n');
    const std::string program = copy_program(dir.file(name));
    RunOptions options = in_dir(dir.path);
    options.program = program;
    RunResult r = run_talvo({"-u", "-a"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.console;
    ASSERT_EQ(stored_values(program).size(), 8u);
    EXPECT_GT(stored_values(program)[0], 0);
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{name});
}

}  // namespace
