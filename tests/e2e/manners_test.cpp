// Good manners on any terminal: a dumb terminal gets no escape sequences,
// and a narrow one is paged by the lines it really shows.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

const std::string PROMPT_START = "   Enter=>next page, space=>next line";

struct ControlPair {
    TempDir dir;
    ControlPair() {
        std::string bytes;
        for (int i = 0; i < 1500; ++i) bytes += static_cast<char>(i % 256);
        write_file(dir.file("old.bin"), bytes);
        bytes[700] = 'X';
        write_file(dir.file("new.bin"), bytes);
    }
};

PtyOptions terminal(int rows, int columns, const std::string& term, const std::string& cwd) {
    PtyOptions options;
    options.rows = rows;
    options.columns = columns;
    options.cwd = cwd;
    options.env = {"TERM=" + term, "LANG=C", "LC_ALL=C"};
    return options;
}

// Rows the cursor moves down between two offsets of what a terminal of
// that width received, counting the wraps of long lines.
size_t rows_moved(const std::string& screen, size_t from, size_t to, size_t width) {
    size_t rows = 0;
    size_t column = 0;
    for (size_t i = from; i < to; ++i) {
        unsigned char c = static_cast<unsigned char>(screen[i]);
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            ++rows;
            column = 0;
        } else if (c == '\b') {
            if (column > 0) --column;
        } else if (c >= 0x20) {
            if (column == width) {
                ++rows;
                column = 0;
            }
            ++column;
        }
    }
    return rows;
}

TEST(Manners, DumbTerminalGetsNoEscapeSequences) {
    ControlPair pair;
    PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a", "-x"},
                                {{PROMPT_START, "\r"}, {PROMPT_START, "\x1b"}},
                                terminal(12, 80, "dumb", pair.dir.path));
    ASSERT_TRUE(r.steps_done) << r.screen;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.screen.find('\x1b'), std::string::npos);
    EXPECT_TRUE(r.settings_restored);
    // Control bytes of the dump are shown as placeholders, never raw.
    for (char c = 1; c < 0x20; ++c) {
        if (c == '\a' || c == '\b' || c == '\r' || c == '\n') continue;
        EXPECT_EQ(r.screen.find(c), std::string::npos) << static_cast<int>(c);
    }
}

TEST(Manners, UnsetTermIsTreatedAsDumb) {
    ControlPair pair;
    PtyOptions options = terminal(25, 80, "", pair.dir.path);
    options.env = {"TERM=", "LANG=C"};
    PtyResult r = run_talvo_pty({"old.bin", "new.bin"}, {}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.screen.find('\x1b'), std::string::npos);
    EXPECT_NE(r.screen.find("Comparison complete"), std::string::npos);
}

TEST(Manners, NarrowTerminalNeverScrollsMoreThanAScreenful) {
    ControlPair pair;
    const int rows = 12;
    const size_t width = 60;
    PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a"},
                                {{PROMPT_START, "\r"}, {PROMPT_START, "\r"}, {PROMPT_START, "\x1b"}},
                                terminal(rows, static_cast<int>(width), "dumb", pair.dir.path));
    ASSERT_TRUE(r.steps_done) << r.screen;
    EXPECT_EQ(r.exit_code, 0);
    size_t first = r.screen.find(PROMPT_START);
    size_t second = r.screen.find(PROMPT_START, first + 1);
    size_t third = r.screen.find(PROMPT_START, second + 1);
    // The prompt fits one line of the terminal.
    EXPECT_EQ(r.screen.find("pauses", first), std::string::npos);
    // Every page holds at most a screenful less the prompt line, wrapped
    // lines counted.
    EXPECT_LE(rows_moved(r.screen, first, second, width), static_cast<size_t>(rows - 1));
    EXPECT_LE(rows_moved(r.screen, second, third, width), static_cast<size_t>(rows - 1));
    EXPECT_GE(rows_moved(r.screen, second, third, width), static_cast<size_t>(rows - 3));
    EXPECT_TRUE(r.settings_restored);
}

TEST(Manners, NarrowTerminalShowsRawCellsInPlace) {
    ControlPair pair;
    PtyOptions options = terminal(200, 60, "xterm", pair.dir.path);
    options.env = {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a", "-x"}, {{PROMPT_START, "s"}}, options);
    EXPECT_EQ(r.exit_code, 0);
    // The first dump line's control characters are glyphs written where
    // they stand; the line wraps after the 60th column, and the rest of the
    // glyphs follow on the next line.
    EXPECT_NE(r.screen.find("\" ☺☻♥♦♣♠•◘"), std::string::npos) << r.screen.substr(0, 2000);
    EXPECT_NE(r.screen.find("◙♂♀♪♫☼\""), std::string::npos);
    // A control character in the last column stays on its own line.
    size_t wrap = r.screen.find("↨↑↓\r");
    ASSERT_NE(wrap, std::string::npos);
    EXPECT_EQ(r.screen.find("→←∟↔▲▼\"", wrap), r.screen.find("\n", wrap) + 1);
}

}  // namespace
