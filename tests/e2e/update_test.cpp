// -u and -u- as whole runs, always on a copy of the built program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

// Each test gets its own executable in its own directory, because the -u runs rewrite the program
// file they are started from. The directory starts with exactly three entries: the program and two
// inputs that share bytes 0 and 1 and differ in byte 2.
struct ProgramCopy {
    TempDir dir;
    std::string path;
    ProgramCopy() {
        path = dir.file("talvo");
        std::filesystem::copy_file(TALVO_BINARY, path);
        chmod(path.c_str(), 0755);
        // Group and others need the execute bit here, or a run as another user could not reach the
        // program inside.
        chmod(dir.path.c_str(), 0755);
        write_file(dir.file("a.bin"), "abc");
        write_file(dir.file("b.bin"), "abd");
    }
    RunResult run(const std::vector<std::string>& args, bool unprivileged = false) const {
        RunOptions options = in_dir(dir.path);
        options.program = path;
        options.unprivileged = unprivileged;
        return run_talvo(args, options);
    }
};

// The nanosecond part is kept, so a rewrite within the same second can still be noticed.
timespec modification_time(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mtim;
}

TEST(Update, StoredOptionsApplyToLaterRuns) {
    ProgramCopy copy;
    RunResult update = copy.run({"-u", "-a"});
    EXPECT_EQ(update.exit_code, 0) << update.console;
    EXPECT_EQ(mask_date(update.out), "TALVO version 1.2 - <date>\n\r\nNew default options are: -a -x \r\n"
                                     "Options in " + copy.path + " updated\r\n");
    // No option is given here, so the -a in the output can only come from the program file.
    RunResult compare = copy.run({"a.bin", "b.bin"});
    EXPECT_EQ(compare.exit_code, 0);
    EXPECT_NE(compare.out.find("Options are: -a -x \r\n"), std::string::npos) << compare.out;
    EXPECT_NE(compare.out.find("Unchanged bytes 0000-0001"), std::string::npos);
    // The build's own program keeps the delivered defaults.
    RunResult original = run_talvo({"a.bin", "b.bin"}, in_dir(copy.dir.path));
    EXPECT_NE(original.out.find("Options are: -x \r\n"), std::string::npos);
}

// With nothing after it, -u- leaves an empty set, so the delivered -x is gone too and the later
// run prints an empty options line.
TEST(Update, ClearingAloneStoresNothing) {
    ProgramCopy copy;
    RunResult update = copy.run({"-u-"});
    EXPECT_EQ(update.exit_code, 0);
    EXPECT_NE(update.out.find("\r\nNew default options are: \r\n"), std::string::npos) << update.out;
    RunResult compare = copy.run({"a.bin", "b.bin"});
    EXPECT_NE(compare.out.find("Options are: \r\n"), std::string::npos);
}

TEST(Update, RewritingTheSameDefaultsChangesNothing) {
    ProgramCopy copy;
    // The first -u settles the file. The baseline is taken after it, so the second run is the only
    // possible cause of a difference.
    ASSERT_EQ(copy.run({"-u"}).exit_code, 0);
    std::string before = read_file(copy.path);
    timespec stamp = modification_time(copy.path);
    ASSERT_EQ(copy.run({"-u"}).exit_code, 0);
    EXPECT_EQ(read_file(copy.path), before);
    timespec after = modification_time(copy.path);
    EXPECT_EQ(after.tv_sec, stamp.tv_sec);
    EXPECT_EQ(after.tv_nsec, stamp.tv_nsec);
}

TEST(Update, ProgramFileThatCannotBeWrittenIsLeftAlone) {
    struct Case {
        const char* label;
        mode_t file_mode;
        mode_t dir_mode;
    };
    // Each row withholds one permission. A writable directory would allow replacing the file by
    // renaming, and a writable file would allow writing in place, yet neither alone may be enough.
    const Case cases[] = {
        {"read-only file in a writable directory", 0555, 0777},
        {"writable file in a read-only directory", 0777, 0755},
        {"file writable only by its owner, in a writable directory", 0755, 0777},
    };
    for (const Case& c : cases) {
        ProgramCopy copy;
        chmod(copy.path.c_str(), c.file_mode);
        chmod(copy.dir.path.c_str(), c.dir_mode);
        std::string before = read_file(copy.path);
        RunResult r = copy.run({"-u", "-a"}, true);
        // GTEST_SKIP returns from the test body, so the remaining rows are skipped as well.
        if (r.exit_code == 125) GTEST_SKIP() << "cannot run as an unprivileged user";
        EXPECT_EQ(r.exit_code, 1) << c.label;
        EXPECT_EQ(r.console, "\r\nTALVO error: couldn't update default options\r\n") << c.label;
        EXPECT_EQ(read_file(copy.path), before) << c.label;
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(copy.dir.path)) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, 3u) << c.label << ": a temporary file was left behind";
        chmod(copy.dir.path.c_str(), 0755);
    }
}

}  // namespace
