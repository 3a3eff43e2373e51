// The program's own path and the safe replacement of a file.
#include "platform/host_internal.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Tests how a file is replaced through a copy and how the program's path is found, on real files
// in temporary directories. The replacement tests follow one order of calls: replace_file_begin
// opens a copy as a stream, the test edits it, then replace_file_commit puts it in place or
// replace_file_abort drops it; after a commit the lock lasts until replace_file_release. The
// directory listing shows whether a copy has a name or was left behind. Steps that change the
// process for good, such as refusing system calls, run in a child that reports by exit code, with
// 77 for a set-up that cannot be made.
std::vector<std::string> directory_entries(const std::string& path) {
    std::vector<std::string> names;
    DIR* listing = opendir(path.c_str());
    if (!listing) return names;
    while (struct dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    return names;
}

void set_times(const std::string& path, time_t atime, long anano, time_t mtime, long mnano) {
    // utimensat takes the access time first and the modification time second.
    struct timespec times[2] = {{atime, anano}, {mtime, mnano}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// From here on the system call fails with the error in this process (for
// openat only when its flags hold the bits). False when it cannot be done.
bool refuse_system_call(unsigned number, unsigned error, unsigned flag_bits = 0) {
    // Jump offsets count from the instruction after the jump, so they depend on the length of the
    // filter. Without flag bits there are four instructions, and another call number skips 1, from
    // index 1 to the allow at index 3. With flag bits there are six, and it skips 3, from index 1
    // to index 5. An instruction added in between changes these offsets.
    std::vector<sock_filter> filter{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, static_cast<unsigned char>(flag_bits ? 3 : 1)),
    };
    if (flag_bits) {
        // The third argument of openat holds its flags. One matching bit is enough for the jump to
        // fall through to the error; with none set it skips to the allow.
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, flag_bits, 0, 1));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | error));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // Without privilege the kernel accepts a filter only after no_new_privs is set, so the order
    // matters. Neither can be undone, which is why the callers do this in a child.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}


TEST(ReplaceFile, CommitReplacesContentInOneStepAndKeepsModeAndExactTimes) {
    TempDir dir;
    std::string path = dir.file("program");
    write_file(path, "hello world, the stored record is here");
    // The set-user-ID bit is included because a change of owner or a write can clear it, so a copy
    // that merely starts with the right mode may lose it.
    ASSERT_EQ(chmod(path.c_str(), 04751), 0);
    // The times are set after the write, which would move them. Nanoseconds with nine significant
    // digits reveal a copy that rounds to seconds or microseconds.
    set_times(path, 1600000000, 123456789, 1500000000, 987654321);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    ReplaceFile replace;
    ASSERT_EQ(replace_file_begin(path.c_str(), &replace), 0);
    ASSERT_NE(replace.stream, nullptr);
    // The stream starts at offset 0 although the contents are already in the copy.
    EXPECT_EQ(std::ftell(replace.stream), 0);
    // The copy has no name yet.
    EXPECT_TRUE(replace.unnamed);
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"program"});
    char head[5] = {};
    ASSERT_EQ(std::fread(head, 1, 5, replace.stream), 5u);
    EXPECT_EQ(std::string(head, 5), "hello");
    // C requires a reposition between reading and writing on one stream; this one also goes back
    // so that HELLO lands on the first five bytes.
    std::fseek(replace.stream, 0, SEEK_SET);
    std::fwrite("HELLO", 1, 5, replace.stream);
    // Until the commit the original is as it was.
    EXPECT_EQ(read_file(path), "hello world, the stored record is here");

    ASSERT_EQ(replace_file_commit(&replace), 0);
    struct stat after;  // before anything reads the file and moves its access time
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(read_file(path), "HELLO world, the stored record is here");
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file, renamed into place
    EXPECT_EQ(after.st_mode & 07777, 04751u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(after.st_mtim.tv_nsec, 987654321);
    // The access time expected is the one set before the begin, although the original has been
    // read since. Taking it from the original only at the commit could give a later time.
    EXPECT_EQ(after.st_atim.tv_sec, 1600000000);
    EXPECT_EQ(after.st_atim.tv_nsec, 123456789);
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"program"});
    replace_file_release();
}

TEST(ReplaceFile, ReplacementsOfOneFileWaitForEachOtherAndFollowTheNewFile) {
    TempDir dir;
    std::string path = dir.file("program");
    write_file(path, "first");
    ReplaceFile replace;
    ASSERT_EQ(replace_file_begin(path.c_str(), &replace), 0);
    // Buffered output would otherwise be duplicated in the child and could be written twice.
    std::fflush(nullptr);
    pid_t waiter = fork();
    if (waiter == 0) {
        // Waits for the lock on the original, then finds the name holding
        // the new file, and copies that one. (The lock belongs to the open
        // file, which the descriptors inherited here share.)
        close(replace.original);
        close(fileno(replace.stream));
        // A lock that is never released ends the child by a signal instead of hanging the parent
        // in waitpid.
        alarm(20);
        ReplaceFile second;
        if (replace_file_begin(path.c_str(), &second) != 0) _exit(1);
        char head[6] = {};
        // A waiter that copied the old file would get only the 5 bytes of "first" here and exit
        // with 2.
        if (std::fread(head, 1, 6, second.stream) != 6 || std::string(head, 6) != "SECOND") _exit(2);
        std::fseek(second.stream, 0, SEEK_SET);
        std::fwrite("THIRD!", 1, 6, second.stream);
        _exit(replace_file_commit(&second) == 0 ? 0 : 3);
    }
    // Gives the child time to reach the lock while the original is still in place.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::fwrite("SECOND", 1, 6, replace.stream);
    ASSERT_EQ(replace_file_commit(&replace), 0);
    // The commit keeps the file locked: what it put in place stays there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // With WNOHANG, 0 means that the child is still running, so it is held back even after the
    // rename.
    EXPECT_EQ(waitpid(waiter, nullptr, WNOHANG), 0);
    EXPECT_EQ(read_file(path), "SECOND");
    // Only now can the waiter lock the new file, copy SECOND and commit THIRD! over it.
    replace_file_release();
    int status = 0;
    waitpid(waiter, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(path), "THIRD!");
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"program"});
}

TEST(ReplaceFile, NamedCopyWhereTheCopyCannotBeUnnamed) {
    struct Case {
        const char* label;
        unsigned call;
        unsigned error;
        // Zero refuses the call whatever its arguments.
        unsigned flags;
        // True when the copy needs a name at the begin, false when the need shows only at the
        // commit, where linking fails.
        bool named_from_the_start;
    };
    const Case cases[] = {
        {"a file system without unnamed files", SYS_openat, EOPNOTSUPP, 020000000 /* __O_TMPFILE */, true},
        {"an unnamed copy that cannot be linked (no /proc, no privilege)", SYS_linkat, ENOENT, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::string path = dir.file("program");
        write_file(path, "original contents");
        ASSERT_EQ(chmod(path.c_str(), 0751), 0);
        // The filter stays for the life of the process, so each case gets its own child and the
        // parent can still open files.
        int result = in_child([&] {
            if (!refuse_system_call(c.call, c.error, c.flags)) return 77;
            ReplaceFile replace;
            if (replace_file_begin(path.c_str(), &replace) != 0) return 1;
            if (replace.unnamed == c.named_from_the_start) return 2;
            std::vector<std::string> during = directory_entries(dir.path);
            // Two entries are the original and the named copy; one means that the copy is still
            // unnamed.
            if (during.size() != (c.named_from_the_start ? 2u : 1u)) return 3;
            // A short name of its own, whatever the file's name.
            if (c.named_from_the_start && replace.temporary.rfind(".talvo.", 0) != 0) return 4;
            std::fwrite("ORIGINAL", 1, 8, replace.stream);
            if (replace_file_commit(&replace) != 0) return 5;
            return 0;
        });
        if (result == 77) {
            GTEST_SKIP() << "cannot filter system calls";
        }
        EXPECT_EQ(result, 0);
        // Only the first 8 bytes were overwritten, so the rest proves that the fallback copied the
        // whole file.
        EXPECT_EQ(read_file(path), "ORIGINAL contents");
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0751u);
        EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"program"});
    }
}

TEST(ReplaceFile, AbortLeavesTheOriginalAndNoCopy) {
    TempDir dir;
    std::string path = dir.file("program");
    write_file(path, "original");
    ReplaceFile replace;
    ASSERT_EQ(replace_file_begin(path.c_str(), &replace), 0);
    std::fwrite("changed!", 1, 8, replace.stream);
    replace_file_abort(&replace);
    EXPECT_EQ(replace.stream, nullptr);
    EXPECT_EQ(read_file(path), "original");
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"program"});
    // Nor does it keep the file locked.
    EXPECT_EQ(in_child([&] {
                  // If the abort had left the lock, this begin would wait until the alarm ended
                  // the child, and the result would not be 0.
                  alarm(20);
                  ReplaceFile again;
                  return replace_file_begin(path.c_str(), &again);
              }),
              0);
}

// A bare name has no directory part, so the copy has to be made in the current directory for the
// rename to work.
TEST(ReplaceFile, RelativePathInTheCurrentDirectory) {
    TempDir dir;
    write_file(dir.file("tool"), "abc");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    ReplaceFile replace;
    int begun = replace_file_begin("tool", &replace);
    if (begun == 0) std::fwrite("x", 1, 1, replace.stream);
    // The results are only stored until the directory is changed back, since a failed ASSERT here
    // would leave the later tests in the temporary directory.
    int committed = begun == 0 ? replace_file_commit(&replace) : -1;
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(committed, 0);
    EXPECT_EQ(read_file(dir.file("tool")), "xbc");
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"tool"});
}

TEST(ReplaceFile, BeginRefusesWhatCannotBeCopied) {
    TempDir dir;
    mkdir(dir.file("sub").c_str(), 0755);
    mkfifo(dir.file("fifo").c_str(), 0644);
    ReplaceFile replace;
    alarm(20);  // a FIFO must not block the copy
    EXPECT_NE(replace_file_begin(dir.file("fifo").c_str(), &replace), 0);
    alarm(0);
    EXPECT_NE(replace_file_begin(dir.file("missing").c_str(), &replace), 0);
    EXPECT_NE(replace_file_begin(dir.file("sub").c_str(), &replace), 0);
    EXPECT_EQ(replace.stream, nullptr);
    // The two entries are sub and fifo, so no refused begin left a copy or created the missing
    // file.
    EXPECT_EQ(directory_entries(dir.path).size(), 2u);
}

TEST(ReplaceFile, UnwritableDirectoryOrUnreadableFileLeavesEverythingAsItWas) {
    TempDir dir;
    // The user that the child may become must be able to enter the directory, but not write to it.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    std::string readable = dir.file("readable");
    std::string secret = dir.file("secret");
    write_file(readable, "keep me");
    write_file(secret, "private");
    ASSERT_EQ(chmod(readable.c_str(), 0644), 0);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    // Root passes over permission bits, so a read-only mode alone would not make the begin fail.
    bool writable_for_root = getuid() == 0;

    int result = in_child([&] {
        if (writable_for_root) {
            // As an ordinary user, for whom the directory is read-only.
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) return 77;
        } else if (chmod(dir.path.c_str(), 0555) != 0) {
            return 77;
        }
        ReplaceFile replace;
        if (replace_file_begin(readable.c_str(), &replace) == 0) return 1;
        if (replace.stream != nullptr) return 2;
        if (replace_file_begin(secret.c_str(), &replace) == 0) return 3;
        return 0;
    });
    // Write permission has to return before the directory can be emptied, so this comes ahead of
    // the skip and the checks.
    chmod(dir.path.c_str(), 0755);
    if (result == 77) GTEST_SKIP() << "cannot act as a user without write permission";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(readable), "keep me");
    EXPECT_EQ(read_file(secret), "private");
    EXPECT_EQ(directory_entries(dir.path).size(), 2u);
}

TEST(ReplaceFile, CopyIsRemovedWhenTheProgramEndsBeforeTheCommit) {
    // A copy without a name goes with the process; one with a name of its
    // own (where unnamed files are refused) is removed on the way out.
    TempDir dir;
    std::string path = dir.file("program");
    write_file(path, "original");
    // Returns 0 only when the copy has a name, seen as a second entry. Otherwise the tests below
    // would pass without any file to remove.
    auto begin_named = [&](ReplaceFile* replace) {
        if (!refuse_system_call(SYS_openat, EOPNOTSUPP, 020000000 /* __O_TMPFILE */)) return 77;
        if (replace_file_begin(path.c_str(), replace) != 0) return 1;
        return directory_entries(dir.path).size() == 2 ? 0 : 2;
    };
    // By a signal that ends the program ...
    int result = in_child([&] {
        // The default action of SIGTERM ends a process without any cleanup, so the handlers must
        // be in place before the copy is made.
        signals_install(false);
        ReplaceFile replace;
        if (int failed = begin_named(&replace)) return failed;
        std::fwrite("new", 1, 3, replace.stream);
        std::fflush(replace.stream);
        raise(SIGTERM);
        return 3;
    });
    if (result == 77) {
        GTEST_SKIP() << "cannot filter system calls";
    }
    // A death by signal comes back from in_child as 100 plus its number, so SIGTERM, 15, gives
    // 115.
    EXPECT_EQ(result, 100 + SIGTERM);
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"program"});
    // ... and by an exit on the way, such as a fatal error.
    EXPECT_EQ(in_child([&] {
                  ReplaceFile replace;
                  if (int failed = begin_named(&replace)) return failed;
                  // std::exit runs the registered exit functions, which _exit would skip.
                  std::exit(4);
              }),
              4);
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"program"});
    EXPECT_EQ(read_file(path), "original");
}

TEST(ProgramPath, IsTheRunningTestBinary) {
    // The argument names no real program, so the right answer can only come from the running
    // process.
    std::string path = host_program_path("whatever");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "test_platform");
    EXPECT_EQ(access(path.c_str(), X_OK), 0);
}

TEST(ProgramPath, ArgumentZeroAlongPath) {
    TempDir dir;
    mkdir(dir.file("first").c_str(), 0755);
    mkdir(dir.file("second").c_str(), 0755);
    write_file(dir.file("first/tool"), "not executable");
    chmod(dir.file("first/tool").c_str(), 0644);
    mkdir(dir.file("first/sub").c_str(), 0755);
    write_file(dir.file("second/tool"), "#!/bin/sh\n");
    chmod(dir.file("second/tool").c_str(), 0755);
    mkdir(dir.file("second/sub").c_str(), 0755);

    const char* old_path = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old_path ? old_path : "";
    setenv("PATH", (dir.file("missing") + ":" + dir.file("first") + ":" + dir.file("second")).c_str(), 1);
    // The search passes the missing directory and the non-executable first/tool, then takes
    // second/tool. For sub it finds a directory in both places and gives an empty string.
    std::string tool = program_path_from_argv0("tool");
    std::string sub = program_path_from_argv0("sub");
    std::string none = program_path_from_argv0("nothing");
    setenv("PATH", saved.c_str(), 1);

    EXPECT_EQ(tool, dir.file("second/tool"));
    EXPECT_EQ(sub, "");  // directories are no programs
    EXPECT_EQ(none, "");
    // A name with a slash is returned unchanged, without a search along PATH or a check that it
    // exists.
    EXPECT_EQ(program_path_from_argv0("./relative/talvo"), "./relative/talvo");
    EXPECT_EQ(program_path_from_argv0(""), "");
    EXPECT_EQ(program_path_from_argv0(nullptr), "");
}

}  // namespace
