// Where the listing goes: a file, a pipe, a full disk, a closed output.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

// Runs the program on two generated files with its standard output going to a file, a pipe, a file
// of limited size or nowhere, then checks the exit status and what was written. Each test builds
// its own Pair and runs inside that directory, so the bare names resolve there. Output that fails
// must end with status 1 and the FULL message on the console.
const char FULL[] = "output failed, disk probably full";

struct Pair {
    TempDir dir;
    explicit Pair(size_t size = 4000) {
        std::string bytes;
        for (size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + i % 23);
        write_file(dir.file("old.bin"), bytes);
        // '#' is outside the 'a' to 'w' pattern, so the files always differ in one byte: at size
        // 4000, byte 2000 changes from 'w'. Size 0 gives two empty files.
        if (!bytes.empty()) bytes[bytes.size() / 2] = '#';
        write_file(dir.file("new.bin"), bytes);
    }
};

TEST(Output, RedirectedFileHoldsExactlyTheListing) {
    Pair pair;
    RunResult r = run_talvo({"old.bin", "new.bin"}, in_dir(pair.dir.path));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.ends_with("\r\nComparison complete\r\n")) << r.out;
}

TEST(Output, PipeNeverReceivesTheProbeSpace) {
    Pair pair;
    RunOptions options = in_dir(pair.dir.path);
    options.out = Stdout::pipe;
    RunResult r = run_talvo({"old.bin", "new.bin"}, options);
    EXPECT_EQ(r.exit_code, 0);
    // Even one blank after the closing line would fail this.
    EXPECT_TRUE(r.out.ends_with("\r\nComparison complete\r\n")) << r.out;
}

TEST(Output, FullDiskDuringTheListingFails) {
    Pair pair;
    RunOptions options = in_dir(pair.dir.path);
    // With -a all 4000 bytes are listed, which takes more than 4096 bytes of output.
    options.file_size_limit = 4096;
    RunResult r = run_talvo({"old.bin", "new.bin", "-a"}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.console, std::string("\r\nTALVO error: ") + FULL + "\r\n");
}

TEST(Output, ListingThatExactlyFillsTheDiskSucceeds) {
    Pair pair;
    RunResult whole = run_talvo({"old.bin", "new.bin"}, in_dir(pair.dir.path));
    ASSERT_EQ(whole.exit_code, 0);
    RunOptions options = in_dir(pair.dir.path);
    options.file_size_limit = static_cast<long>(whole.out.size());
    RunResult r = run_talvo({"old.bin", "new.bin"}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(mask_date(r.out), mask_date(whole.out));

    // One byte short: losing only the listing's last byte must still count as a failure.
    options.file_size_limit = static_cast<long>(whole.out.size()) - 1;
    r = run_talvo({"old.bin", "new.bin"}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.console, std::string("\r\nTALVO error: ") + FULL + "\r\n");
}

TEST(Output, ClosedStandardOutputFails) {
    Pair pair;
    RunOptions options = in_dir(pair.dir.path);
    options.out = Stdout::closed;
    RunResult r = run_talvo({"old.bin", "new.bin"}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.console, std::string("\r\nTALVO error: ") + FULL + "\r\n");
}

}  // namespace
