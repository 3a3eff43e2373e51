// Files larger than 2 GB: the listing line shows their real size, and they
// are refused by the size limit like any file over 32,700 bytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

// 7 March 1992, 14:05 UTC: shown as " 3-07-92   2:05p" with TZ=UTC.
constexpr time_t STAMP = 699977100;

// A sparse file of that size, dated STAMP.
bool make_sparse(const std::string& path, int64_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool sized = ftruncate(fd, static_cast<off_t>(size)) == 0;
    timespec times[2] = {{STAMP, 0}, {STAMP, 0}};
    futimens(fd, times);
    close(fd);
    return sized;
}

TEST(LargeFile, ListingLineShowsTheRealSizeAndTheFileIsRefused) {
    TempDir dir;
    struct Case {
        int64_t size;
        const char* size_text;  // as the 9-column size field shows it
    };
    const Case cases[] = {
        {int64_t{3} << 30, "3221225472"},
        {(int64_t{1} << 32) + 5, "4294967301"},  // past 32 bits: not cut to 5
        {12345678901, "12345678901"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size_text);
        if (!make_sparse(dir.file("big.bin"), c.size)) GTEST_SKIP() << "no sparse file of that size here";
        write_file(dir.file("small.bin"), "x");
        for (bool first : {true, false}) {
            RunResult r = first ? run_talvo({"big.bin", "small.bin"}, in_dir(dir.path))
                                : run_talvo({"small.bin", "big.bin"}, in_dir(dir.path));
            EXPECT_EQ(r.exit_code, 0) << r.console;
            // The name padded to the 12-column name field, two spaces, the
            // size, two spaces, the date and time.
            const std::string line =
                std::string("   big.bin") + "     " + "  " + c.size_text + "  " + " 3-07-92   2:05p\r\n";
            const std::string refusal = "TALVO error: more than 32700 bytes in file big.bin\r\n";
            EXPECT_NE(r.out.find(line + refusal), std::string::npos) << r.out;
        }
    }
}

}  // namespace
