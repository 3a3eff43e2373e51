// Shared set-up of the option tests: the records as a fresh run has them,
// a target, a capture of what goes to standard output, and a check of the
// message that a dying child leaves on the console.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/output.h"
#include "console/screen.h"
#include "options/options.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/test_support.h"

// The records as delivered: defaults x on for both targets, nothing given.
inline void reset_option_records() {
    cleared_options = OptionRecord{};
    stored_defaults = OptionRecord{{0x91, 0x53, 0x2B, 0xCF}, 0, {0, 0, 1, 0}, {0, 0, 1, 0}};
    working_options = OptionRecord{{0, 0, 0, 0}, 0, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
    update_mode = 0;
}

// Sets the values of a record from an option summary such as "-ss -x -c3",
// using the same letters and suffixes as the command line.
inline void set_values(OptionRecord& record, const char* summary) {
    const OptionRecord saved = working_options;
    working_options = OptionRecord{};
    for (int16_t& v : working_options.screen_values) v = 0;
    for (int16_t& v : working_options.file_values) v = 0;
    std::string words = summary;
    size_t at = 0;
    while (at < words.size()) {
        size_t end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        const std::string word = words.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        const bool taken = parse_option(word.c_str(), OPTION_A, 0, 0, 1) ||
                           parse_option(word.c_str(), OPTION_C, 0, 100, 1) ||
                           parse_option(word.c_str(), OPTION_S, 0, 0, 1) ||
                           parse_option(word.c_str(), OPTION_X, 0, 0, 1);
        EXPECT_TRUE(taken) << word;
    }
    const OptionRecord parsed = working_options;
    working_options = saved;
    std::memcpy(record.screen_values, parsed.screen_values, sizeof record.screen_values);
    std::memcpy(record.file_values, parsed.file_values, sizeof record.file_values);
}

inline std::string summary_of_working() {
    std::string text;
    format_options(text);
    return text;
}

// Matches a child's standard error that holds the text (and, when
// forbidden is set, does not hold the other text).
class StderrHolds : public testing::MatcherInterface<const std::string&> {
public:
    StderrHolds(std::string wanted, std::string forbidden)
        : wanted_(std::move(wanted)), forbidden_(std::move(forbidden)) {}
    bool MatchAndExplain(const std::string& text, testing::MatchResultListener*) const override {
        if (text.find(wanted_) == std::string::npos) return false;
        return forbidden_.empty() || text.find(forbidden_) == std::string::npos;
    }
    void DescribeTo(std::ostream* os) const override {
        *os << "holds \"" << wanted_ << "\"";
        if (!forbidden_.empty()) *os << " without \"" << forbidden_ << "\"";
    }

private:
    std::string wanted_;
    std::string forbidden_;
};

// The console text of a fatal error: the message line, with or without the
// hint after it.
inline testing::Matcher<const std::string&> fatal_message(const std::string& message,
                                                          bool hint) {
    const std::string line = "\r\nTALVO error: " + message + "\r\n";
    const std::string hint_line = std::string("\r\n") + hint_text + "\r\n";
    if (hint) return testing::MakeMatcher(new StderrHolds(line + hint_line, ""));
    return testing::MakeMatcher(new StderrHolds(line, hint_text));
}

// Runs the statement in a child that copies its console text to standard
// error, and expects it to end with exit code 1 and the message.
#define EXPECT_FATAL(statement, message, hint)                                  \
    EXPECT_EXIT(                                                                \
        {                                                                       \
            fake_terminal().echo_to_stderr = true;                              \
            statement;                                                          \
        },                                                                      \
        testing::ExitedWithCode(1), fatal_message(message, hint))

// Fresh records for every test, the console as the target, and standard
// output captured in a temporary file.
class OptionsTest : public testing::Test {
protected:
    void SetUp() override {
        reset_option_records();
        fake_terminal_reset();
        saved_stream_ = output_stream;
        saved_to_screen_ = to_screen;
        saved_rows_ = screen_rows;
        capture_ = std::tmpfile();
        ASSERT_NE(capture_, nullptr);
        output_stream = capture_;
        to_screen = 1;
        screen_rows = 25;
        line_count = 0;
    }
    void TearDown() override {
        output_stream = saved_stream_;
        std::fclose(capture_);
        reset_option_records();
        to_screen = saved_to_screen_;
        screen_rows = saved_rows_;
        line_count = 0;
    }
    std::string captured() { return read_stream(capture_); }
    void clear_capture() {
        std::fclose(capture_);
        capture_ = std::tmpfile();
        output_stream = capture_;
    }

    std::FILE* capture_ = nullptr;
    std::FILE* saved_stream_ = nullptr;
    int16_t saved_to_screen_ = 0;
    int16_t saved_rows_ = 25;
};
