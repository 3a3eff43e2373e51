#include <gtest/gtest.h>

#include "platform/platform.h"
#include "run/run.h"

namespace {

TEST(PromptAttribute, SwapsColoursAndKeepsThePromptReadable) {
    struct Case {
        int start;
        int prompt;
    };
    const Case cases[] = {
        {0x07, 0x70},  // light grey on black: black on light grey
        {0x1E, 0x61},  // yellow on blue: blue on brown
        {0x08, 0x0B},  // dark grey on black: equal colours made light cyan
        {0x4F, 0x7C},  // white on red: light red on light grey
        {0x77, 0x77},  // equal colours without intensity stay
        {0x17, 0x71},  // grey on blue: blue on grey
        {0x20, 0x0A},  // a green prompt foreground is made light green
    };
    for (const Case& c : cases) {
        EXPECT_EQ(derive_prompt_attr(c.start), c.prompt) << std::hex << c.start;
    }
}

TEST(DateText, EnglishMonthsZeroPaddedDayAndALineFeed) {
    EXPECT_EQ(date_text(LocalTime{2026, 12, 20, 6, 7, 15}), "Dec 20 06:07:15 2026\n");
    EXPECT_EQ(date_text(LocalTime{1992, 3, 7, 14, 5, 0}), "Mar 07 14:05:00 1992\n");
    EXPECT_EQ(date_text(LocalTime{2000, 1, 1, 0, 0, 0}), "Jan 01 00:00:00 2000\n");
    EXPECT_EQ(date_text(LocalTime{2026, 12, 20, 6, 7, 15}).size(), 21u);
}

}  // namespace
