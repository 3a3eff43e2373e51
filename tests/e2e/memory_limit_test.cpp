// Wide pairs under a limit on the program's address space (RLIMIT_AS, as
// ulimit -v or a container sets it): a pair whose memory cannot be had ends
// with its pair error and the run goes on, and a pair of long files whose
// search needs little is compared as without the limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

constexpr long MIB = 1L << 20;

// A file of `size` zero bytes with byte value 1 at each of `ones`, made at
// once whatever its size (its zeros are a hole).
void write_sparse(const std::string& path, long size, const std::vector<long>& ones) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (long at : ones) {
        out.seekp(at);
        out.put('\1');
    }
    out.close();
    ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
}

// The listing from the pair heading that names `name` on.
std::string from_pair(const std::string& listing, const std::string& name) {
    const size_t at = listing.rfind("Compare files:\r\n", listing.find("   one/" + name));
    return at == std::string::npos ? "<" + name + " not found>" : listing.substr(at);
}

// The limit sits well above what the program needs for the pairs that fit
// (about 75 MiB for the pair of 16 MiB files, their images and match maps
// 64 MiB of it) and well below what the large pair's images and match maps
// alone take (256 MiB). Before the search's buffers followed what it
// reaches, the 16 MiB pair reserved some 700 MiB and was refused.
constexpr long LIMIT = 192 * MIB;

TEST(MemoryLimit, APairWhoseMemoryCannotBeHadEndsWithItsErrorAndTheRunGoesOn) {
    if (ADDRESS_SANITIZER) {
        GTEST_SKIP() << "AddressSanitizer does not run under an address-space limit";
    }
    rlimit now{};
    if (getrlimit(RLIMIT_AS, &now) != 0 ||
        (now.rlim_max != RLIM_INFINITY && now.rlim_max < static_cast<rlim_t>(LIMIT))) {
        GTEST_SKIP() << "the address-space limit cannot be set to " << LIMIT << " bytes here";
    }
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("one").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("two").c_str(), 0755), 0);
    // In the order compared: 64 MiB files a byte apart; 16 MiB files with
    // a byte apart 1 MiB from either end, so that the search's box spans
    // nearly all of them; and a small pair.
    write_sparse(dir.file("one/a-large.bin"), 64 * MIB, {});
    write_sparse(dir.file("two/a-large.bin"), 64 * MIB, {32 * MIB});
    write_sparse(dir.file("one/b.bin"), 16 * MIB, {});
    write_sparse(dir.file("two/b.bin"), 16 * MIB, {MIB, 15 * MIB});
    write_file(dir.file("one/c.bin"), "abcdef");
    write_file(dir.file("two/c.bin"), "abXdef");

    RunOptions limited = in_dir(dir.path);
    limited.address_space_limit = LIMIT;
    const RunResult r = run_talvo({"one", "two", "--max-size=64M", "--exit-code"}, limited);
    if (r.exit_code == 124) GTEST_SKIP() << "RLIMIT_AS could not be set";
    // Not compared (2) outweighs a difference (1).
    EXPECT_EQ(r.exit_code, 2) << r.out;
    // The large pair: its two listing lines, then the pair error.
    const size_t line = r.out.find("   two/a-large.bin ");
    ASSERT_NE(line, std::string::npos) << r.out;
    const size_t line_end = r.out.find("\r\n", line) + 2;
    EXPECT_NE(r.out.substr(line, line_end - line).find(" 67108864 "), std::string::npos) << r.out;
    const std::string error = "TALVO error: not enough memory to process these files\r\n" +
                              std::string(80, '_') + "\r\n";
    EXPECT_EQ(r.out.substr(line_end, error.size()), error) << r.out;
    EXPECT_EQ(count_of(r.out, "not enough memory"), 1u) << r.out;

    // The two pairs after it are listed as in a run without the limit that
    // compares only them.
    const RunResult free_run =
        run_talvo({"one/?.bin", "two", "--max-size=64M", "--exit-code"}, in_dir(dir.path));
    EXPECT_EQ(free_run.exit_code, 1);
    EXPECT_EQ(from_pair(r.out, "b.bin"), from_pair(free_run.out, "b.bin"));
    EXPECT_NE(from_pair(r.out, "b.bin").find("Comparison complete\r\n"), std::string::npos);
    EXPECT_NE(from_pair(r.out, "c.bin").find("Changed byte 0002\r\n"), std::string::npos) << r.out;
}

}  // namespace
