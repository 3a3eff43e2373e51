// File names on the terminal. On a UTF-8 terminal a UTF-8 name is shown as
// its characters, in the columns they take; in the C locale names look as
// they always did. Whatever way a name takes to the terminal (listing
// line, status line, error message, the lines written straight to
// standard output) it is shown the same way, and none of its bytes arrives
// as a control character. A redirected listing keeps every name byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

PtyOptions terminal_in(const std::string& locale, const std::string& cwd, int rows = 200) {
    PtyOptions options;
    options.rows = rows;
    options.cwd = cwd;
    options.env = {"TERM=xterm", "LANG=" + locale, "LC_ALL=" + locale, "TZ=UTC"};
    return options;
}

// Where the screen holds a byte that a terminal may take as a control
// character coming from a name: DEL, C1 controls (raw bytes 80h-9Fh in the
// C locale; U+0080-U+009F or bytes that are no UTF-8 at all on a UTF-8
// terminal), or the colour change carried by the hostile names below.
// npos when there is none.
size_t control_from_name(const std::string& screen, bool utf8) {
    size_t sgr = screen.find("\x1b[31m");
    if (sgr != std::string::npos) return sgr;
    for (size_t i = 0; i < screen.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(screen[i]);
        if (c == 0x7F) return i;
        if (!utf8) {
            if (c >= 0x80 && c <= 0x9F) return i;
            continue;
        }
        if (c < 0x80) continue;
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > screen.size()) return i;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(screen[i + k]) & 0xC0) != 0x80) return i;
        }
        if (c == 0xC2 && static_cast<unsigned char>(screen[i + 1]) < 0xA0) return i;
        i += length - 1;
    }
    return std::string::npos;
}

void expect_harmless(const PtyResult& r, bool utf8, const std::string& what) {
    EXPECT_FALSE(r.timed_out) << what;
    size_t at = control_from_name(r.screen, utf8);
    EXPECT_EQ(at, std::string::npos)
        << what << ": control character at " << at << " in " << r.screen;
    EXPECT_TRUE(r.settings_restored) << what;
}

// A directory whose name holds ESC, DEL, a raw 9Bh and the UTF-8 C1
// controls CSI, OSC and ST, with a copy of the program and a file in it.
struct HostileDirectory {
    TempDir dir;
    const std::string name = "d\x1b[31mred\x7f\x9b" "2J\xc2\x9b" "2J\xc2\x9d" "0;t\xc2\x9c";
    std::string program;
    HostileDirectory() {
        chmod(dir.path.c_str(), 0755);
        mkdir(dir.file(name).c_str(), 0755);
        program = dir.file(name + "/talvo");
        std::filesystem::copy_file(TALVO_BINARY, program);
        chmod(program.c_str(), 0755);
        write_file(dir.file(name + "/f.bin"), "abc");
    }
};

struct RouteCase {
    const char* locale;
    std::string shown;  // the directory's name as the terminal shows it
};

void PrintTo(const RouteCase& route, std::ostream* out) { *out << route.locale; }

class EveryRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(EveryRoute, ShowsTheNameTheSameHarmlessWay) {
    const RouteCase& route = GetParam();
    const bool utf8 = std::string(route.locale) != "C";
    HostileDirectory hostile;
    PtyOptions options = terminal_in(route.locale, hostile.dir.path);
    options.program = hostile.program;
    const std::string file = hostile.name + "/f.bin";

    PtyResult pair = run_talvo_pty({file, file}, {}, options);
    EXPECT_EQ(pair.exit_code, 0) << pair.screen;
    expect_harmless(pair, utf8, "pair");
    EXPECT_EQ(between(pair.screen, "\n   ", "/f.bin "), route.shown) << "listing line";
    EXPECT_EQ(between(pair.screen, "Reading file ", "/f.bin\r"), route.shown) << "status line";
    EXPECT_EQ(between(pair.screen, "Comparing files ", "/f.bin and"), route.shown) << "status line";

    PtyResult missing = run_talvo_pty({file, hostile.name + "/none.bin"}, {}, options);
    expect_harmless(missing, utf8, "pair error");
    EXPECT_EQ(between(missing.screen, "TALVO error: file ", "/none.bin wasn't found"), route.shown);

    PtyResult invalid = run_talvo_pty({"-q" + hostile.name, file, file}, {}, options);
    EXPECT_EQ(invalid.exit_code, 1);
    expect_harmless(invalid, utf8, "fatal error");
    EXPECT_EQ(between(invalid.screen, "TALVO error: argument -q", " is invalid"), route.shown);

    // Lines written straight to standard output: the report of an update,
    // then, with -a stored, the warning that -s sets it aside.
    PtyResult update = run_talvo_pty({"-u", "-a"}, {}, options);
    EXPECT_EQ(update.exit_code, 0) << update.screen;
    expect_harmless(update, utf8, "-u report line");
    EXPECT_EQ(between(update.screen, hostile.dir.path + "/", "/talvo updated"), route.shown)
        << update.screen;

    PtyResult warned = run_talvo_pty({file, file, "-s"}, {}, options);
    expect_harmless(warned, utf8, "default-option warning");
    EXPECT_NE(warned.screen.find("\nWarning: -a default option ignored because -s option specified\r"),
              std::string::npos)
        << warned.screen;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, EveryRoute,
    ::testing::Values(RouteCase{"C", "d?[31mred??2J\xc2?2J\xc2?0;t\xc2?"},
                      RouteCase{"C.UTF-8", "d←[31mred⌂¢2J┬¢2J┬¥0;t┬£"}),
    [](const ::testing::TestParamInfo<RouteCase>& info) {
        return std::string(info.param.locale) == "C" ? std::string("Plain") : std::string("Utf8");
    });

// Two files whose names take 8 columns on a UTF-8 terminal, one of them
// with two wide characters; their contents read "café" in UTF-8.
struct Utf8Names {
    TempDir dir;
    Utf8Names() {
        write_file(dir.file("café.bin"), "caf\xc3\xa9");
        write_file(dir.file("中文.bin"), "caf\xc3\xa9!");
    }
};

TEST(Utf8Names, AreShownAsTheirCharactersOnAUtf8Terminal) {
    Utf8Names names;
    PtyOptions options = terminal_in("C.UTF-8", names.dir.path);
    PtyResult r = run_talvo_pty({"café.bin", "中文.bin", "-a"}, {}, options);
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    // Padded to the name column's 12 columns as shown, so that the sizes
    // stand one under the other.
    EXPECT_NE(r.screen.find("\n   café.bin" + std::string(4 + 2 + 8, ' ') + "5  "), std::string::npos)
        << r.screen;
    EXPECT_NE(r.screen.find("   中文.bin" + std::string(4 + 2 + 8, ' ') + "6  "), std::string::npos)
        << r.screen;
    EXPECT_NE(r.screen.find("Reading file 中文.bin\r"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("Comparing files café.bin and 中文.bin\r"), std::string::npos) << r.screen;
    // The dump shows file contents: code page 437, whatever they would
    // read as in UTF-8.
    EXPECT_NE(r.screen.find("\"caf├⌐\""), std::string::npos) << r.screen;

    PtyResult missing = run_talvo_pty({"café.bin", "缺少.bin"}, {}, options);
    EXPECT_NE(missing.screen.find("TALVO error: file 缺少.bin wasn't found\r"), std::string::npos)
        << missing.screen;
    PtyResult invalid = run_talvo_pty({"-qé中", "café.bin", "中文.bin"}, {}, options);
    EXPECT_NE(invalid.screen.find("TALVO error: argument -qé中 is invalid\r"), std::string::npos)
        << invalid.screen;
}

TEST(Utf8Names, LookAsBeforeInTheCLocale) {
    Utf8Names names;
    PtyResult r = run_talvo_pty({"café.bin", "中文.bin"}, {}, terminal_in("C", names.dir.path));
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    // Each byte by itself: printable ones as they are, 80h-9Fh as "?".
    EXPECT_NE(r.screen.find("\n   caf\xc3\xa9.bin" + std::string(3 + 2 + 8, ' ') + "5  "), std::string::npos)
        << r.screen;
    EXPECT_NE(r.screen.find("   \xe4\xb8\xad\xe6??.bin" + std::string(2 + 2 + 8, ' ') + "6  "),
              std::string::npos)
        << r.screen;
}

TEST(Utf8Names, RedirectedListingKeepsEveryNameByte) {
    Utf8Names names;
    const std::string hostile = "h\x1b[31m\x7f\x9b\xc2\x9b\xc2\x9d\xc2\x9c\xff.bin";
    write_file(names.dir.file(hostile), "caf\xc3\xa9!");
    RunOptions options = in_dir(names.dir.path);
    options.env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    for (const std::string& second : {std::string("中文.bin"), hostile}) {
        RunResult r = run_talvo({"café.bin", second}, options);
        EXPECT_EQ(r.exit_code, 0) << r.console;
        // Padded by bytes, as always in a file.
        EXPECT_NE(r.out.find("\r\n   café.bin" + std::string(3 + 2 + 8, ' ') + "5  "), std::string::npos)
            << r.out;
        std::string padding(second.size() < 12 ? 12 - second.size() : 0, ' ');
        EXPECT_NE(r.out.find("\r\n   " + second + padding + std::string(2 + 8, ' ') + "6  "),
                  std::string::npos)
            << r.out;
    }
}

// Rows and columns as a terminal of that width shows what it received:
// escape sequences take no room, a character of East Asian script two
// columns. Sets `overflow` when a character was written where it did not
// fit, which the terminal would have wrapped by itself.
struct ScreenModel {
    size_t width;
    size_t rows = 0;
    size_t column = 0;
    bool overflow = false;

    void feed(const std::string& screen, size_t from, size_t to) {
        for (size_t i = from; i < to && i < screen.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(screen[i]);
            if (c == 0x1b) {
                if (i + 1 < screen.size() && screen[i + 1] == '[') {
                    i += 2;
                    while (i < screen.size() && !(screen[i] >= '@' && screen[i] <= '~')) ++i;
                } else {
                    i += 1;  // ESC 7, ESC 8
                }
            } else if (c == '\r') {
                column = 0;
            } else if (c == '\n') {
                ++rows;
                column = 0;
            } else if (c >= 0x20 && (c < 0x80 || c >= 0xC0)) {
                size_t columns = c >= 0xE3 && c <= 0xE9 ? 2 : 1;  // U+3000-U+9FFF
                if (column == width) {
                    ++rows;  // the pending wrap of a full row
                    column = 0;
                }
                if (column + columns > width) overflow = true;
                column += columns;
            }
        }
    }
};

TEST(Utf8Names, WideCharactersWrapWhereTheTerminalShowsThemAndPagesStayScreenfuls) {
    TempDir dir;
    // 40 wide characters: 80 columns, 120 bytes.
    std::string wide;
    for (int i = 0; i < 40; ++i) wide += i % 2 ? "名" : "字";
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += static_cast<char>('A' + i % 26);
    write_file(dir.file(wide + "1"), bytes);
    bytes[1000] = '#';
    write_file(dir.file(wide + "2"), bytes);

    const std::string prompt = "   Enter=>next page";
    const int rows = 10;
    PtyOptions options = terminal_in("C.UTF-8", dir.path, rows);
    PtyResult r = run_talvo_pty({wide + "1", wide + "2", "-a"},
                                {{prompt, "\r"}, {prompt, "\r"}, {prompt, "\x1b"}}, options);
    ASSERT_TRUE(r.steps_done) << r.screen;
    EXPECT_EQ(r.exit_code, 0);
    // After "   " and 38 wide characters one column is left: the 39th
    // starts the next row.
    std::string row_end = wide.substr(0, 38 * 3);
    EXPECT_NE(r.screen.find("\n   " + row_end + "\r\r\n" + wide.substr(38 * 3) + "1  "), std::string::npos)
        << r.screen;

    size_t first = r.screen.find(prompt);
    size_t second = r.screen.find(prompt, first + 1);
    size_t third = r.screen.find(prompt, second + 1);
    ScreenModel model{80};
    model.feed(r.screen, 0, first);
    EXPECT_LE(model.rows, static_cast<size_t>(rows)) << "first page";
    for (auto [from, to] : {std::pair{first, second}, std::pair{second, third}}) {
        ScreenModel page{80};
        page.feed(r.screen, from, to);
        EXPECT_LE(page.rows, static_cast<size_t>(rows - 1));
        EXPECT_FALSE(page.overflow);
    }
    EXPECT_FALSE(model.overflow) << r.screen;
}

}  // namespace
