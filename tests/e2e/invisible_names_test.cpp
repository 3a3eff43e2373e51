// Names holding characters that a UTF-8 terminal would not show as
// themselves: bidirectional overrides and isolates, zero-width spaces and
// joiners, the byte order mark, line and paragraph separators, tags and
// fillers. On every route to the terminal each of their bytes is shown as
// its code page 437 glyph, so the name is visible and the rest of the line
// keeps its order; a redirected listing keeps the bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

// U+202E, U+200B, U+2066, U+FEFF, U+2028, U+E0041 (tag A), U+115F, with
// letters between them.
const std::string hidden_name =
    "ab\u202Enib" "\u200B" "c\u2066d\uFEFF" "e\u2028" "f\U000E0041g\u115Fh";
// The same as the glyphs of its bytes: E2 80 AE, E2 80 8B, E2 81 A6,
// EF BB BF, E2 80 A8, F3 A0 81 81, E1 85 9F.
const std::string hidden_shown = "ab\u0393\u00C7\u00ABnib" "\u0393\u00C7\u00EF" "c\u0393\u00FC\u00AA"
                                 "d\u2229\u2557\u2510" "e\u0393\u00C7\u00BF" "f\u2264\u00E1\u00FC\u00FCg"
                                 "\u00DF\u00E0\u0192h";

TEST(InvisibleNames, ShownAsGlyphsOnEveryRouteAndKeptInARedirectedListing) {
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    ASSERT_EQ(mkdir(dir.file(hidden_name).c_str(), 0755), 0);
    const std::string program = dir.file(hidden_name + "/talvo");
    std::filesystem::copy_file(TALVO_BINARY, program);
    chmod(program.c_str(), 0755);
    const std::string file = hidden_name + "/f.bin";
    write_file(dir.file(file), "abc");
    write_file(dir.file("g.bin"), "abd");

    PtyOptions options = utf8_terminal(200, dir.path);
    options.program = program;
    PtyResult pair = run_talvo_pty({file, "g.bin"}, {}, options);
    EXPECT_EQ(pair.exit_code, 0) << pair.screen;
    EXPECT_EQ(between(pair.screen, "\n   ", "/f.bin "), hidden_shown) << "listing line";
    EXPECT_EQ(between(pair.screen, "Comparing files ", "/f.bin and"), hidden_shown) << "status line";

    PtyResult missing = run_talvo_pty({file, hidden_name + "/none.bin"}, {}, options);
    EXPECT_EQ(between(missing.screen, "TALVO error: file ", "/none.bin wasn't found"), hidden_shown);

    PtyResult update = run_talvo_pty({"-u", "-a"}, {}, options);
    EXPECT_EQ(update.exit_code, 0) << update.screen;
    EXPECT_EQ(between(update.screen, dir.path + "/", "/talvo updated"), hidden_shown) << "-u report line";

    for (const PtyResult* r : {&pair, &missing, &update}) {
        for (const char* raw : {"\u202E", "\u200B", "\u2066", "\uFEFF", "\u2028", "\U000E0041", "\u115F"}) {
            EXPECT_EQ(r->screen.find(raw), std::string::npos) << r->screen;
        }
    }

    RunOptions redirected = in_dir(dir.path);
    redirected.program = program;
    RunResult listing = run_talvo({file, "g.bin"}, redirected);
    EXPECT_EQ(listing.exit_code, 0) << listing.console;
    EXPECT_NE(listing.out.find("   " + file + "  "), std::string::npos) << listing.out;
}

}  // namespace
