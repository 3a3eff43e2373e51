// Shared set-up of the console tests: the scripted terminal, the start-up
// values of a 25-row console with attribute 07h, and event helpers.
#pragma once

#include "console/output.h"
#include "console/screen.h"
#include "platform/platform.h"
#include "tests/support/fake_terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline const std::string pager_prompt =
    "   Enter=>next page, space=>next line, s=>scroll, ESC=>quit - any key pauses   ";

// The recorded events without the break checks, whose place depends on
// line starts written by earlier tests.
inline std::vector<std::string> seen_events() {
    std::vector<std::string> seen;
    for (const std::string& event : fake_terminal().events) {
        if (event != "break_check") seen.push_back(event);
    }
    return seen;
}

inline int count_events(const std::string& name) {
    int count = 0;
    for (const std::string& event : fake_terminal().events) {
        if (event == name) ++count;
    }
    return count;
}

inline int prompts_shown() {
    int count = 0;
    for (const std::string& event : fake_terminal().events) {
        if (event.find(pager_prompt) != std::string::npos) ++count;
    }
    return count;
}

// For death tests: at exit the child writes its events, what the listing
// stream holds and the two counters to standard error, where the death
// test's regex sees them. Register inside the death-test statement.
inline void dump_state_at_exit() {
    for (const std::string& event : seen_events()) std::fprintf(stderr, "[%s]", event.c_str());
    std::string listing;
    if (output_stream != stdout) {
        std::fflush(output_stream);
        long end = std::ftell(output_stream);
        std::rewind(output_stream);
        listing.resize(end > 0 ? static_cast<size_t>(end) : 0);
        listing.resize(std::fread(listing.data(), 1, listing.size(), output_stream));
    }
    std::fprintf(stderr, "{out:%s}{lines:%d column:%d}", listing.c_str(), line_count, column);
}

// A regex that matches exactly the given text.
inline std::string exactly(const std::string& text) {
    std::string regex = "^";
    for (char c : text) {
        if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos) regex += '\\';
        regex += c;
    }
    return regex + "$";
}

inline std::string joined(const std::vector<std::string>& events) {
    std::string all;
    for (const std::string& event : events) all += "[" + event + "]";
    return all;
}

struct ConsoleTest : ::testing::Test {
    std::FILE* listing = nullptr;

    void SetUp() override {
        fake_terminal_reset(25, 0x07);
        to_screen = 1;
        screen_rows = 25;
        normal_attr = 0x07;
        prompt_attr = 0x70;
        line_count = 0;
        column = 0;
        output_stream = stdout;
    }

    void TearDown() override {
        output_stream = stdout;
        if (listing) std::fclose(listing);
    }

    // Points the listing at a temporary file and selects file mode.
    void use_listing_file() {
        listing = std::tmpfile();
        ASSERT_NE(listing, nullptr);
        output_stream = listing;
        to_screen = 0;
    }
};
