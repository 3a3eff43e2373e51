// A pair of small files open as the two dump streams, the listing captured
// in a temporary file (or on the scripted console), and the options set for
// both targets.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/output.h"
#include "console/status.h"
#include "engine/engine.h"
#include "options/options.h"
#include "report/report.h"
#include "run/run.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/listing_fixture.h"
#include "tests/support/test_support.h"

struct ReportFixture : ListingFixture {
    void SetUp() override {
        ListingFixture::SetUp();
        normal_attr = 0x07;
        differences_found = 0;
        pair_name1 = "one.bin";
        pair_name2 = "two.bin";
    }

    void TearDown() override {
        for (DumpStream& dump : dump_stream) {
            if (dump.stream) std::fclose(dump.stream);
            dump = DumpStream{};
        }
        ListingFixture::TearDown();
        normal_attr = 0x07;
        count1 = 0;
        count2 = 0;
    }

    // Writes the two files, opens them as the dump streams and sets the
    // pair's counts, as compare_pair does before the first report.
    void open_pair(const std::string& bytes1, const std::string& bytes2) {
        write_file(dir.file("one.bin"), bytes1);
        write_file(dir.file("two.bin"), bytes2);
        open_dump(0, "one.bin");
        open_dump(1, "two.bin");
        count1 = static_cast<int16_t>(bytes1.size());
        count2 = static_cast<int16_t>(bytes2.size());
    }

    void open_dump(int file, const std::string& name) {
        dump_stream[file].stream = std::fopen(dir.file(name).c_str(), "rb");
        ASSERT_NE(dump_stream[file].stream, nullptr);
        dump_stream[file].delivered = 0;
    }

    std::string output() { return read_stream(listing); }
};

// A dump line as it must look: the offset, the hexadecimal cells (already
// grouped, as the test writes them) padded to column 50, and the characters.
inline std::string dump_line(const char* offset, const std::string& hex, const std::string& chars) {
    std::string line = std::string("   ") + offset + ": " + hex;
    line.append(50 - 5 - line.size(), ' ');
    return line + "    \"" + chars + "\"\r\n";
}
