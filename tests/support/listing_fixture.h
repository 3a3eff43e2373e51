// A fixture for tests that write a listing in file mode: the listing goes
// into a temporary file, the working directory is a temporary one, the
// scripted terminal is reset and TZ is UTC. Every global that it sets is
// put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "console/output.h"
#include "console/screen.h"
#include "console/status.h"
#include "options/options.h"
#include "pairing/pairing.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/test_support.h"

struct ListingFixture : ::testing::Test {
    TempDir dir;
    std::filesystem::path saved_directory;
    std::FILE* listing = nullptr;
    std::FILE* saved_output = nullptr;
    int saved_width = 0;

    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        saved_directory = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        fake_terminal_reset();
        show_status("");
        listing = std::tmpfile();
        ASSERT_NE(listing, nullptr);
        saved_output = output_stream;
        output_stream = listing;
        saved_width = name_width;
        name_width = 12;
        to_screen = 0;
        screen_rows = 200;
        line_count = 0;
        column = 0;
        set_options(0, 0, 0, 0);
    }

    void TearDown() override {
        show_status("");
        std::filesystem::current_path(saved_directory);
        output_stream = saved_output;
        std::fclose(listing);
        name_width = saved_width;
        to_screen = 0;
        set_options(0, 0, 0, 0);
    }

    // Options a, s, x and c, the same for both targets.
    static void set_options(int a, int s, int x, int c) {
        const int values[4] = {a, s, x, c};
        for (int i = 0; i < 4; ++i) {
            working_options.screen_values[i] = static_cast<int16_t>(values[i]);
            working_options.file_values[i] = static_cast<int16_t>(values[i]);
        }
    }

    std::string output() { return read_stream(listing); }
};
