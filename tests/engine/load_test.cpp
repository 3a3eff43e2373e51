// Loading a file: its listing line, the growth of its buffer, the size
// limit and the files that cannot be loaded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/output.h"
#include "console/screen.h"
#include "console/status.h"
#include "engine/engine.h"
#include "pairing/pairing.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/listing_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono;

struct LoadFixture : ListingFixture {
    void SetUp() override {
        ListingFixture::SetUp();
        read_break_counter = 0;
    }
};

void set_mtime(const std::string& path, sys_seconds when) {
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

sys_seconds at(int y, unsigned m, unsigned d, int hour, int minute) {
    return sys_days{year{y} / m / d} + hours{hour} + minutes{minute};
}

using LoadListingLine = LoadFixture;

TEST_F(LoadListingLine, FieldsOfTheTimeStamp) {
    struct Case {
        sys_seconds when;
        const char* date_and_time;
    };
    const std::vector<Case> cases = {
        {at(1980, 1, 1, 0, 0), " 1-01-80  12:00a"},
        {at(1992, 3, 7, 14, 5), " 3-07-92   2:05p"},
        {at(1999, 12, 31, 12, 0), "12-31-99  12:00p"},
        {at(2003, 11, 30, 0, 15), "11-30-103  12:15a"},
        {at(2000, 2, 29, 23, 59), " 2-29-100  11:59p"},
        {at(2024, 7, 4, 1, 2) + seconds{59}, " 7-04-124   1:02a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date_and_time);
        write_file("a.bin", std::string(1234, 'x'));
        set_mtime("a.bin", c.when);
        FileImage image;
        EXPECT_EQ(load_file("a.bin", &image), 1234);
        EXPECT_EQ(output(), "   a.bin" + std::string(7, ' ') + "  " + "     1234" + "  " + c.date_and_time + "\r\n");
        TearDown();
        SetUp();
    }
}

// The name column: padded to name_width with at most 40 spaces; a name
// that fills it or is longer pushes the later columns right.
TEST_F(LoadListingLine, NamePadding) {
    struct Case {
        int width;
        std::string name;
        size_t spaces;
    };
    const std::vector<Case> cases = {
        {20, "abcdefghijklm", 7},
        {13, "abcdefghijklm", 0},
        {5, "abcdefghijklm", 0},
        {13 + 45, "abcdefghijklm", 40},
        {13 + 40, "abcdefghijklm", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        name_width = c.width;
        write_file(c.name, "");
        set_mtime(c.name, at(1992, 3, 7, 14, 5));
        FileImage image;
        load_file(c.name.c_str(), &image);
        EXPECT_EQ(output(), "   " + c.name + std::string(c.spaces, ' ') + "          0   3-07-92   2:05p\r\n");
        TearDown();
        SetUp();
    }
}

// On the screen the status line is cleared before the listing line and then
// shows the file being read; redirected, the line goes into the file only.
TEST_F(LoadListingLine, ScreenShowsTheFileBeingRead) {
    to_screen = 1;
    screen_rows = 200;
    line_count = 0;
    show_status("Reading file earlier.bin");
    write_file("b.bin", "bytes");
    set_mtime("b.bin", at(1992, 3, 7, 14, 5));
    fake_terminal_reset();
    FileImage image;
    load_file("b.bin", &image);
    const std::string& text = fake_terminal().text;
    size_t line = text.find("   b.bin                 5   3-07-92   2:05p\r\n");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_EQ(text.find("Reading file earlier.bin"), std::string::npos);
    size_t status = text.find("Reading file b.bin\r");
    ASSERT_NE(status, std::string::npos) << text;
    EXPECT_GT(status, line);
    EXPECT_EQ(output(), "");
}

TEST_F(LoadListingLine, RedirectedStatusNeverReachesTheListing) {
    write_file("b.bin", "bytes");
    set_mtime("b.bin", at(1992, 3, 7, 14, 5));
    FileImage image;
    load_file("b.bin", &image);
    EXPECT_EQ(output(), "   b.bin                 5   3-07-92   2:05p\r\n");
    EXPECT_NE(fake_terminal().text.find("Reading file b.bin"), std::string::npos);
}

using LoadCapacity = LoadFixture;

// The buffer starts at 500 and, at byte 500, grows once to about 1.02 times
// the file's length plus 50, never beyond 32701.
TEST_F(LoadCapacity, GrowsOnceToTheEstimate) {
    struct Case {
        size_t size;
        int32_t capacity;
    };
    const std::vector<Case> cases = {
        {0, 500}, {1, 500}, {499, 500}, {500, 560}, {1000, 1070}, {32014, 32700}, {32015, 32701},
        {32700, 32701},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string bytes;
        for (size_t i = 0; i < c.size; ++i) bytes += static_cast<char>(i * 7 + i / 256);
        write_file("f.bin", bytes);
        FileImage image;
        EXPECT_EQ(load_file("f.bin", &image), static_cast<int>(c.size));
        EXPECT_EQ(image.count, static_cast<int16_t>(c.size));
        EXPECT_EQ(image.capacity, c.capacity);
        ASSERT_EQ(image.bytes.size(), static_cast<size_t>(c.capacity) + 2);
        EXPECT_EQ(std::string(image.bytes.begin() + 1, image.bytes.begin() + 1 + c.size), bytes);
    }
}

TEST_F(LoadCapacity, OneByteOverTheLimitIsRefused) {
    write_file("big.bin", std::string(32701, 'b'));
    set_mtime("big.bin", at(1992, 3, 7, 14, 5));
    FileImage image;
    EXPECT_THROW(load_file("big.bin", &image), PairAbandoned);
    EXPECT_EQ(output(), "   big.bin           32701   3-07-92   2:05p\r\n"
                        "TALVO error: more than 32700 bytes in file big.bin\r\n");
    // The partly filled buffer is handed over for the pair's clean-up.
    EXPECT_EQ(image.capacity, 32701);
    EXPECT_EQ(image.bytes.size(), 32703u);
}

// A file that says it is empty but holds more (it grows, or its length is
// not known, like the files of /proc) still gets a buffer that is always
// larger than what has been stored.
TEST_F(LoadCapacity, FileLongerThanItsLengthSaid) {
    const char* path = "/proc/self/status";
    std::FILE* probe = std::fopen(path, "rb");
    if (!probe) GTEST_SKIP() << "no " << path;
    std::fclose(probe);
    FileImage image;
    int count = load_file(path, &image);
    if (count < 600) GTEST_SKIP() << path << " holds only " << count << " bytes";
    EXPECT_GT(image.capacity, count);
    EXPECT_LE(image.capacity, 32701);
    EXPECT_EQ(image.bytes.size(), static_cast<size_t>(image.capacity) + 2);
    EXPECT_NE(output().find("          0  "), std::string::npos);
}

// A break check on every 401st byte read, counted across files.
TEST_F(LoadCapacity, BreakCheckEvery401stByte) {
    write_file("k.bin", std::string(1000, 'k'));
    FileImage image;
    load_file("k.bin", &image);
    EXPECT_EQ(fake_terminal().break_checks, 2);
    EXPECT_EQ(read_break_counter, 198);
    write_file("two.bin", "ab");
    read_break_counter = 399;
    load_file("two.bin", &image);
    EXPECT_EQ(fake_terminal().break_checks, 3);
    EXPECT_EQ(read_break_counter, 0);
}

using LoadRefused = LoadFixture;

TEST_F(LoadRefused, FilesThatCannotBeOpened) {
    ASSERT_EQ(std::system("mkfifo fifo"), 0);
    std::filesystem::create_directory("sub");
    const char* names[] = {"missing.bin", "sub", "fifo", "name with %s and %d"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        FileImage image;
        EXPECT_THROW(load_file(name, &image), PairAbandoned);
        EXPECT_EQ(output(), std::string("TALVO error: file ") + name + " wasn't found\r\n");
        EXPECT_TRUE(image.bytes.empty());
        TearDown();
        SetUp();
    }
}


// Files beyond the old limit, with a length, under a limit that takes them:
// read straight into an image sized once, in parts of 2 MiB on several
// threads.
struct LoadAtLength : LoadFixture {
    void SetUp() override {
        LoadFixture::SetUp();
        size_limit = 8 << 20;
    }
    void TearDown() override {
        size_limit = MAX_FILE_BYTES;
        set_load_threads(0);
        fake_terminal().at_break_check = nullptr;
        LoadFixture::TearDown();
    }
};

// Bytes that differ from one part, read and position to the next, so that
// a part read into the wrong place shows.
std::string numbered_bytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) % 251);
    return bytes;
}

void expect_image_of(const FileImage& image, const std::string& bytes) {
    ASSERT_EQ(image.count, static_cast<int32_t>(bytes.size()));
    EXPECT_GT(image.capacity, image.count);
    ASSERT_EQ(image.bytes.size(), static_cast<size_t>(image.capacity) + 2);
    EXPECT_TRUE(std::string(image.bytes.begin() + 1, image.bytes.begin() + 1 + bytes.size()) == bytes);
    EXPECT_EQ(image.bytes[0], 0);
    EXPECT_EQ(image.bytes[bytes.size() + 1], 0);
    EXPECT_EQ(image.bytes[bytes.size() + 2], 0);
}

TEST_F(LoadAtLength, ImageIsTheFileAcrossItsParts) {
    const size_t part = size_t{2} << 20;
    for (size_t size : {size_t{32701}, part - 1, part, part + 1, 2 * part + 12345}) {
        SCOPED_TRACE(size);
        const std::string bytes = numbered_bytes(size);
        write_file("f.bin", bytes);
        fake_terminal_reset();
        read_break_counter = 0;
        FileImage image;
        EXPECT_EQ(load_file("f.bin", &image), static_cast<int>(size));
        expect_image_of(image, bytes);
        EXPECT_LE(read_break_counter, 400);
        // Reading megabytes makes break checks along the way.
        if (size > part) {
            EXPECT_GE(fake_terminal().break_checks, 2);
        }
    }
}

// The length at the open is what the listing line shows and what is read
// at most; a file that shrinks while it is read ends the image at its new
// end, one that grows is read only up to the length it had. The size
// changes at the first break check, after the first read; on one thread,
// so that no part beyond the new end can have been read before.
TEST_F(LoadAtLength, FileThatChangesSizeWhileReadIsTakenAsFarAsItWasThere) {
    const size_t size = (size_t{5} << 20) + 77;
    struct Case {
        const char* name;
        size_t new_size;
        size_t loaded;
    };
    const Case cases[] = {
        {"shrinks into its second part", (size_t{3} << 20) + 5, (size_t{3} << 20) + 5},
        {"grows by megabytes", size + (size_t{3} << 20), size},
    };
    const std::string bytes = numbered_bytes(size);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_load_threads(1);
        write_file("f.bin", bytes);
        bool changed = false;
        fake_terminal().at_break_check = [&] {
            if (!changed) std::filesystem::resize_file("f.bin", c.new_size);
            changed = true;
        };
        FileImage image;
        EXPECT_EQ(load_file("f.bin", &image), static_cast<int>(c.loaded));
        EXPECT_TRUE(changed);
        expect_image_of(image, bytes.substr(0, c.loaded));
        EXPECT_NE(output().find("    5242957  "), std::string::npos) << output();
        TearDown();
        SetUp();
    }
}

// A file that says it is empty (a file of /proc) is read to its end under
// a large limit as well.
TEST_F(LoadAtLength, FileThatSaysItIsEmptyIsReadToItsEnd) {
    const char* path = "/proc/self/status";
    std::FILE* probe = std::fopen(path, "rb");
    if (!probe) GTEST_SKIP() << "no " << path;
    std::fclose(probe);
    FileImage image;
    const int count = load_file(path, &image);
    EXPECT_GT(count, 100);
    EXPECT_GT(image.capacity, count);
    EXPECT_NE(output().find("          0  "), std::string::npos);
    const std::string start(image.bytes.begin() + 1, image.bytes.begin() + 6);
    EXPECT_EQ(start, "Name:");
}


// The first file of a pair read at its length reads the second along where
// that one is read at its length too; the second's own load takes it as
// read, from the one open: its listing line, its image and its faults come
// where they always do, and no file stays open.
TEST_F(LoadAtLength, SecondFileIsReadAlongWithTheFirst) {
    const std::string first = numbered_bytes((size_t{3} << 20) + 9);
    const std::string wide = numbered_bytes(size_t{5} << 20).substr(7, 40000);
    const std::string narrow = first.substr(100, 1000);
    const std::string over = numbered_bytes((size_t{8} << 20) + 1);
    struct Case {
        const char* name;
        const char* second;
        std::string bytes;     // the second file when the first is read
        std::string replaced;  // written over it before its own load
        std::string listed;    // its size in its listing line
        std::string fault;     // the error its load ends with
        std::string image;     // its image
    };
    const Case cases[] = {
        {"a second file read at its length", "two.bin", wide, "", "    40000", "", wide},
        {"a second file within the old limit", "two.bin", narrow, "", "     1000", "", narrow},
        {"the first file again", "one.bin", first, "", "  3145737", "", first},
        {"a second file longer than the limit", "two.bin", over, "", "  8388609",
         "TALVO error: more than 8388608 bytes in file two.bin\r\n", ""},
        {"a second file that is not there", "gone.bin", "", "", "",
         "TALVO error: file gone.bin wasn't found\r\n", ""},
        {"a second file replaced after it was read", "two.bin", wide, narrow, "    40000", "",
         wide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("one.bin", first);
        if (!c.bytes.empty() && std::string(c.second) != "one.bin") write_file(c.second, c.bytes);
        const size_t descriptors = open_descriptors();
        FileImage one, two;
        EXPECT_EQ(load_first_file("one.bin", &one, c.second), static_cast<int>(first.size()));
        expect_image_of(one, first);
        // Nothing of the second file shows yet.
        const size_t first_line_end = output().find("\r\n") + 2;
        EXPECT_EQ(output().size(), first_line_end) << output();
        if (!c.replaced.empty()) write_file(c.second, c.replaced);
        if (c.fault.empty()) {
            EXPECT_EQ(load_file(c.second, &two), static_cast<int>(c.image.size()));
            expect_image_of(two, c.image);
        } else {
            EXPECT_THROW(load_file(c.second, &two), PairAbandoned);
            EXPECT_NE(output().find(c.fault), std::string::npos) << output();
        }
        const std::string listing = output();
        const size_t line2 = listing.find(std::string("   ") + c.second, first_line_end);
        if (!c.listed.empty()) {
            ASSERT_NE(line2, std::string::npos) << listing;
            EXPECT_EQ(listing.compare(line2 + 3 + 12 + 2, 9, c.listed), 0) << listing;
        }
        EXPECT_EQ(open_descriptors(), descriptors);
        std::filesystem::remove(c.second);
        TearDown();
        SetUp();
    }
}

}  // namespace
