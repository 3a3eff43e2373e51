// Files larger than 32,700 bytes with --max-size: the values it takes and
// refuses, the limit in force, listings that are true (the second file
// rebuilt from the first and the listing), small pairs listed as without
// the option, and a long search on the screen: its progress on the status
// line and Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/replay.h"
#include "tests/support/test_support.h"

namespace {

// Draws from the caller's generator, so successive calls give different bytes while a fixed seed
// repeats the same files on every run. Adding or reordering calls changes all the data drawn after
// them.
std::string random_bytes(std::mt19937& rng, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    return bytes;
}

// The listing from its first report on (after the two listing lines).
std::string after_listing_lines(const std::string& out) {
    // The search text includes the line end, so a "Compare files: one two" line of the heading
    // would not match. The three steps then pass the ends of this line and of the two listing
    // lines. Without the heading the result is empty.
    size_t at = out.find("Compare files:\r\n");
    for (int i = 0; i < 3 && at != std::string::npos; ++i) at = out.find("\r\n", at) + 2;
    return at == std::string::npos ? std::string() : out.substr(at);
}

// The option stands between the two names. A bare --max-size must not take the following "b" as
// its value, which would bring the other message.
TEST(MaxSize, BadValuesAreRefusedBeforeAnythingIsCompared) {
    TempDir dir;
    write_file(dir.file("a"), "1");
    write_file(dir.file("b"), "2");
    const std::string refusal =
        "the --max-size value must be a size from 1 to 1G (bytes, or with K, M or G)";
    struct Case {
        std::string argument;
        std::string message;
    };
    // The upper bound is 1G, or 1073741824 bytes: 1025M is one megabyte over it and 1073741825 one
    // byte. The last two values don't fit 64 bits, one by its digits alone, the other only once
    // multiplied by 1024.
    const Case cases[] = {
        {"--max-size", "the --max-size option needs a value"},
        {"--max-size=", refusal},
        {"--max-size=-5", refusal},
        {"--max-size=+5", refusal},
        {"--max-size=abc", refusal},
        {"--max-size=0", refusal},
        {"--max-size=0K", refusal},
        {"--max-size=1.5M", refusal},
        {"--max-size=10KB", refusal},
        {"--max-size=10 K", refusal},
        {"--max-size=2G", refusal},
        {"--max-size=1025M", refusal},
        {"--max-size=1073741825", refusal},
        {"--max-size=99999999999999999999999", refusal},
        {"--max-size=18014398509481984K", refusal},  // 2^64 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        RunResult r = run_talvo({"a", c.argument, "b"}, in_dir(dir.path));
        EXPECT_EQ(r.exit_code, 1);
        // Equality, not a search: the listing holds the error line alone, without heading or
        // comparison. The hint about help is looked for on the console.
        EXPECT_EQ(r.out, "TALVO error: " + c.message + "\r\n");
        EXPECT_NE(r.console.find("To learn about TALVO, type 'talvo ?'"), std::string::npos);
    }
}

// The limit in force can be lower than the usual 32700 as well as higher, and K and M count in
// powers of 1024 in either case of the letter.
TEST(MaxSize, FilesUpToTheLimitInForceAreComparedAndLongerOnesRefused) {
    TempDir dir;
    struct Case {
        std::string value;
        size_t limit;
    };
    const Case cases[] = {
        {"100", 100}, {"1k", 1024}, {"1K", 1024}, {"40000", 40000}, {"1m", 1u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        write_file(dir.file("fits"), std::string(c.limit, 'a'));
        // As long as the limit allows and different only in its last byte, so "Comparison
        // complete" shows that the file was compared to its very end.
        write_file(dir.file("fits2"), std::string(c.limit - 1, 'a') + "b");
        write_file(dir.file("over"), std::string(c.limit + 1, 'a'));
        RunResult ok = run_talvo({"fits", "fits2", "--max-size=" + c.value}, in_dir(dir.path));
        EXPECT_EQ(ok.exit_code, 0);
        EXPECT_NE(ok.out.find("Comparison complete"), std::string::npos) << ok.out;
        // The file that is one byte too long is tried in both positions, and the message must name
        // it each time.
        for (const char* order : {"first", "second"}) {
            const bool first = order[0] == 'f';
            RunResult r = run_talvo({first ? "over" : "fits", first ? "fits" : "over",
                                     "--max-size=" + c.value},
                                    in_dir(dir.path));
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_NE(r.out.find("TALVO error: more than " + std::to_string(c.limit) +
                                 " bytes in file over\r\n"),
                      std::string::npos)
                << r.out;
        }
    }
}

// (And their listings are true, as those of the large pairs below.)
TEST(MaxSize, PairsWithinTheOldLimitAreListedAsWithoutTheOption) {
    TempDir dir;
    std::mt19937 rng(3);
    // Exactly the default limit. The edits below make the second file 32700 + 8 - 33 = 32675 bytes
    // long, so the run without the option accepts both.
    std::string base = random_bytes(rng, 32700);
    std::string edited = base;
    edited.insert(1000, "inserted");
    edited.erase(20000, 33);
    // Flipping a bit changes the byte whatever its random value is; storing a fixed character
    // might not.
    edited[30000] = static_cast<char>(edited[30000] ^ 1);
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"abcdef", "abXdef"},
        {base, edited},
        {random_bytes(rng, 3000), random_bytes(rng, 3000)},
    };
    for (const auto& [one, two] : pairs) {
        write_file(dir.file("a.bin"), one);
        write_file(dir.file("b.bin"), two);
        RunResult plain = run_talvo({"a.bin", "b.bin"}, in_dir(dir.path));
        std::string fault;
        // The plain listing is first proved by rebuilding the second file from it. The runs with
        // options then only have to equal it to be true as well.
        EXPECT_EQ(replay_listing(one, plain.out, &fault), two);
        EXPECT_EQ(fault, "");
        for (const char* options : {"--max-size=1G", "--minimal"}) {
            RunResult wide = run_talvo({"a.bin", options, "b.bin"}, in_dir(dir.path));
            EXPECT_EQ(wide.exit_code, plain.exit_code);
            EXPECT_EQ(mask_date(wide.out), mask_date(plain.out)) << options;
        }
    }
}

TEST(MaxSize, ListingsOfLargePairsAreTrue) {
    TempDir dir;
    std::mt19937 rng(12);
    const std::string one = random_bytes(rng, 300000);
    std::string changed = one;
    // Flips one bit at up to 50 random places; a place drawn twice gets its old value back. The
    // length stays at 300000.
    for (int i = 0; i < 50; ++i) {
        size_t at = rng() % changed.size();
        changed[at] = static_cast<char>(changed[at] ^ 0x20);
    }
    std::string shifted = changed;
    // The cut is made in the string that has already grown, so its offset 250000 was 247000 before
    // the insertion. The result has 301000 bytes, below the 524288 that 512K allows.
    shifted.insert(123456, random_bytes(rng, 3000));
    shifted.erase(250000, 2000);
    struct Case {
        const char* name;
        std::string first, second;
    };
    // The third pair lacks the first and the last 10000 bytes of the original. In the fourth, the
    // 40000 bytes are more than the default limit would take.
    const Case cases[] = {
        {"scattered changes", one, changed},
        {"changes, an insertion and a cut", one, shifted},
        {"second file a part of the first", one, one.substr(10000, 280000)},
        {"first file empty", "", one.substr(0, 40000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("a.bin"), c.first);
        write_file(dir.file("b.bin"), c.second);
        RunResult r = run_talvo({"a.bin", "b.bin", "--max-size=512K"}, in_dir(dir.path));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(count_of(r.out, "Warning:"), 0u);
        std::string fault;
        EXPECT_EQ(replay_listing(c.first, r.out, &fault), c.second);
        EXPECT_EQ(fault, "");
        EXPECT_NE(r.out.find("Comparison complete\r\n"), std::string::npos);
    }
}

TEST(MaxSize, ALongSearchShowsItsProgressAndEndsOnCtrlC) {
    TempDir dir;
    using Clock = std::chrono::steady_clock;
    // Unrelated files searched exactly: the first box alone takes seconds.
    // On this machine the larger pair's first box is in the first sweep of
    // the distance rows (which hands no steps on) a second after the
    // progress shows; on a slower one the signal may come before.
    struct Case {
        const char* name;
        int size, pause_ms;
    };
    for (const Case c : {Case{"at once", 400000, 0}, Case{"a second later", 700000, 1000}}) {
        SCOPED_TRACE(c.name);
        // Seeded anew for each case, so the files of one don't depend on how much the case before
        // it drew.
        std::mt19937 rng(5);
        write_file(dir.file("a.bin"), random_bytes(rng, c.size));
        write_file(dir.file("b.bin"), random_bytes(rng, c.size));
        // Declared outside the step because the action writes to it by reference while the program
        // runs.
        Clock::time_point sent;
        PtyStep step;
        // Waiting for the first percentage keeps the signal from being sent before the search has
        // begun.
        step.wait_for = "Comparing files a.bin and b.bin  0%";
        step.pause_ms = c.pause_ms;
        step.signal = SIGINT;
        // (The pause comes after the action.)
        step.action = [&] { sent = Clock::now() + std::chrono::milliseconds(c.pause_ms); };
        PtyResult r = run_talvo_pty({"a.bin", "b.bin", "--max-size=1M", "--minimal"}, {step},
                                    utf8_terminal(25, dir.path));
        // Taken before the checks, so that their time is not counted.
        const auto ended = Clock::now();
        ASSERT_TRUE(r.steps_done) << r.screen;
        EXPECT_FALSE(r.timed_out);
        // 130 is the usual 128 plus the number of SIGINT, 2.
        EXPECT_EQ(r.exit_code, 130);
        EXPECT_TRUE(r.settings_restored);
        // Ended at once (the pty's own round trip included, on a busy machine).
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - sent).count(), 1000);
    }
}

TEST(MaxSize, ARedirectedListingShowsNoProgress) {
    TempDir dir;
    std::mt19937 rng(6);
    const std::string one = random_bytes(rng, 60000);
    std::string two = one;
    two.insert(30000, random_bytes(rng, 200));
    write_file(dir.file("a.bin"), one);
    write_file(dir.file("b.bin"), two);
    PtyOptions options = utf8_terminal(25, dir.path);
    // Only standard output goes to the file; the program still runs on a terminal, where it could
    // show progress.
    options.stdout_file = dir.file("listing");
    PtyResult r = run_talvo_pty({"a.bin", "b.bin", "--max-size=64K"}, {}, options);
    EXPECT_EQ(r.exit_code, 0);
    const std::string listing = read_file(dir.file("listing"));
    EXPECT_EQ(listing.find("Comparing files"), std::string::npos);
    // The 200 bytes go in at offset 30000, so the last byte before them is 29999, hex 752F. The
    // fixed seed keeps this repeatable: with other data, an inserted byte equal to its neighbour
    // could move the reported place.
    EXPECT_NE(after_listing_lines(listing).find("Inserted after byte 752F"), std::string::npos)
        << listing;
}

}  // namespace
