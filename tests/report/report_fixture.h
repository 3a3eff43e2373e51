// A pair of small loaded images, the listing captured in a temporary file
// (or on the scripted console), and the options set for both targets.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "console/output.h"
#include "console/screen.h"
#include "console/status.h"
#include "engine/engine.h"
#include "options/options.h"
#include "report/report.h"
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
        ListingFixture::TearDown();
        normal_attr = 0x07;
        image1 = FileImage();
        image2 = FileImage();
        count1 = 0;
        count2 = 0;
    }

    // Loads the two images and sets the pair's counts, as compare_pair does
    // before the first report.
    void open_pair(const std::string& bytes1, const std::string& bytes2) {
        set_image(image1, bytes1);
        set_image(image2, bytes2);
        count1 = image1.count;
        count2 = image2.count;
    }

    static void set_image(FileImage& image, const std::string& bytes) {
        image = FileImage();
        image.bytes.assign(bytes.size() + 3, 0);
        std::copy(bytes.begin(), bytes.end(), image.bytes.begin() + 1);
        image.capacity = static_cast<int32_t>(bytes.size() + 1);
        image.count = static_cast<int16_t>(bytes.size());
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
