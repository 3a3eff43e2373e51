// Directory patterns, counterpart names, the name column, and the pair loop
// over real directories, read back from the listing that it writes.
#include "pairing/pairing.h"

#include "console/output.h"
#include "console/screen.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(DirectoryPattern, AddsAllFilesToTheDirectory) {
    struct Case {
        const char* argument;
        const char* first;
        const char* second;
    } cases[] = {
        {"src", "src/*.*", "src/*.*"},
        {"src/", "src/*.*", "src/*.*"},
        {"/", "/*.*", "/*.*"},
        {".", "./*.*", "*.*"},
        {"./", "./*.*", "*.*"},
        {"./sub", "./sub/*.*", "sub/*.*"},
        {"..", "../*.*", "../*.*"},
        {"../", "../*.*", "../*.*"},
        {"sub/.", "sub/./*.*", "sub/*.*"},
        {"sub/..", "sub/../*.*", "sub/../*.*"},
        {"/abs/dir.d", "/abs/dir.d/*.*", "/abs/dir.d/*.*"},
        {"x.", "x./*.*", "x./*.*"},
        // Names that only look like directory references keep every dot.
        {"...", ".../*.*", ".../*.*"},
        {"..d", "..d/*.*", "..d/*.*"},
        {"sub/..d", "sub/..d/*.*", "sub/..d/*.*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(directory_pattern(c.argument, false), c.first);
        EXPECT_EQ(directory_pattern(c.argument, true), c.second);
    }
}

TEST(MapSecondName, FillsWildcardPartsFromTheFirstFile) {
    struct Case {
        const char* pattern;
        const char* first_file;
        const char* second_file;
    } cases[] = {
        {"dst/*.*", "src/a.bin", "dst/a.bin"},
        {"dst/*.old", "src/a.bin", "dst/a.old"},
        {"dst/*.?", "src/a.bin", "dst/a.bin"},
        {"*.*", "src/a.bin", "a.bin"},
        {"?.*", "src/a.bin", "a.bin"},
        {"../*.*", "src/a.bin", "../a.bin"},
        {"new/*", "src/a.bin", "new/a"},
        {"*.", "src/a.bin", "a."},
        {"b.bin", "src/a.bin", "b.bin"},
        {"/dst/b.bin", "src/a.bin", "/dst/b.bin"},
        {"/dst/a?.*", "src/a.bin", "/dst/a?.bin"},  // other wildcards stay
        {"x*.bin", "src/a.bin", "x*.bin"},
        {"dst/*.*", "src/readme", "dst/readme"},     // no extension to carry
        {"*.bak", "src/readme", "readme.bak"},
        {"dst/*.*", "src/a.b.c", "dst/a.b.c"},
        {"dst/*.*", "src/.profile", "dst/.profile"},
        // Directory entries that read like references are still names.
        {"dst/*.*", "src/...", "dst/..."},
        {"dst/*.*", "src/..x", "dst/..x"},
        {"dst/*.old", "src/..x", "dst/..old"},
        {"dst/...", "src/a.bin", "dst/..."},         // a fixed name is kept whole
        {"c:\\x\\*.*", "src/a.bin", "c:\\x\\*.bin"}, // its name is c:\x\*, not *
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.first_file);
        EXPECT_EQ(map_second_name(c.pattern, c.first_file), c.second_file);
    }
}

TEST(NameColumnWidth, IsTheLongerDirectoryPlusTwelve) {
    EXPECT_EQ(name_column_width("src/*.*", "dest/*.*"), 5 + 12);
    EXPECT_EQ(name_column_width("*.bin", "../*.old"), 3 + 12);
    EXPECT_EQ(name_column_width("a.bin", "b.bin"), 12);
    EXPECT_EQ(name_column_width("/very/long/dir/*.*", "x"), 15 + 12);
}

// ------------------------------------------------------------ the pair loop

// One pair as the listing shows it: both names, or the first name and the
// error that ended the pair.
struct ListedPair {
    std::string first;
    std::string second;  // "error: <message>" when the pair was abandoned
};

bool operator==(const ListedPair& a, const ListedPair& b) {
    return a.first == b.first && a.second == b.second;
}

std::ostream& operator<<(std::ostream& out, const ListedPair& pair) {
    return out << "{" << pair.first << " | " << pair.second << "}";
}

// The name at the start of a file's listing line: after three spaces, up
// to the two spaces before the size (the test names hold no blanks).
std::string listed_name(const std::string& line) {
    std::string rest = line.substr(3);
    return rest.substr(0, rest.find(' '));
}

std::vector<ListedPair> listed_pairs(const std::string& listing) {
    std::vector<ListedPair> pairs;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find("\r\n", start);
        if (end == std::string::npos) end = listing.size();
        lines.push_back(listing.substr(start, end - start));
        start = end + 2;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "Compare files:") continue;
        ListedPair pair;
        size_t j = i + 1;
        if (j < lines.size() && lines[j].rfind("   ", 0) == 0) pair.first = listed_name(lines[j++]);
        if (j < lines.size() && lines[j].rfind("   ", 0) == 0) {
            pair.second = listed_name(lines[j]);
        } else if (j < lines.size() && lines[j].rfind("TALVO error: ", 0) == 0) {
            pair.second = "error: " + lines[j].substr(13);
        }
        pairs.push_back(pair);
    }
    return pairs;
}

// Runs the pair loop with the listing going to a file of its own.
class PairLoop : public testing::Test {
protected:
    TempDir dir;
    std::FILE* listing = nullptr;
    std::FILE* saved_output = nullptr;

    std::string p(const std::string& relative) const { return dir.path + "/" + relative; }

    void SetUp() override {
        fake_terminal_reset();
        fake_terminal_set_default_key(0x1C0D);
        to_screen = 0;
        listing = std::tmpfile();
        ASSERT_NE(listing, nullptr);
        saved_output = output_stream;
        output_stream = listing;
    }
    void TearDown() override {
        output_stream = saved_output;
        if (listing) std::fclose(listing);
    }

    std::vector<ListedPair> run(const std::string& first, const std::string& second) {
        compare_all_pairs(first.c_str(), second.c_str());
        return listed_pairs(read_stream(listing));
    }

    void make_tree() {
        namespace fs = std::filesystem;
        fs::create_directories(p("old/sub"));
        fs::create_directories(p("new/sub"));
        for (const char* name : {"a.bin", "B.bin", "_c.bin", ".h.bin", "notes"}) {
            write_file(p("old/") + name, std::string("old ") + name);
        }
        for (const char* name : {"a.bin", "B.bin", ".h.bin", "notes", "a.old", "B.old"}) {
            write_file(p("new/") + name, std::string("new ") + name);
        }
        write_file(p("old/sub/inner.bin"), "never compared");
    }
};

TEST_F(PairLoop, DirectoryAgainstDirectoryInByteOrder) {
    make_tree();
    std::vector<ListedPair> expected = {
        {p("old/.h.bin"), p("new/.h.bin")},  // hidden files are compared too
        {p("old/B.bin"), p("new/B.bin")},
        {p("old/_c.bin"), "error: file " + p("new/_c.bin") + " wasn't found"},
        {p("old/a.bin"), p("new/a.bin")},  // the loop goes on after a missing one
        {p("old/notes"), p("new/notes")},
    };
    EXPECT_EQ(run(p("old"), p("new/")), expected);
    EXPECT_EQ(name_width, static_cast<int>(p("new/").size()) + 12);
}

TEST_F(PairLoop, PatternsCarryNameAndExtension) {
    make_tree();
    std::vector<ListedPair> expected = {
        {p("old/.h.bin"), "error: file " + p("new/.h.old") + " wasn't found"},
        {p("old/B.bin"), p("new/B.old")},
        {p("old/_c.bin"), "error: file " + p("new/_c.old") + " wasn't found"},
        {p("old/a.bin"), p("new/a.old")},
    };
    EXPECT_EQ(run(p("old/*.bin"), p("new/*.old")), expected);
}

TEST_F(PairLoop, EveryFirstFileAgainstOneFixedFile) {
    make_tree();
    std::vector<ListedPair> expected = {
        {p("old/B.bin"), p("new/notes")},
        {p("old/a.bin"), p("new/notes")},
    };
    EXPECT_EQ(run(p("old/?.bin"), p("new/notes")), expected);
}

TEST_F(PairLoop, SameDirectoryTwiceComparesEachFileWithItself) {
    make_tree();
    std::vector<ListedPair> pairs = run(p("new"), p("new"));
    ASSERT_EQ(pairs.size(), 6u);
    for (const ListedPair& pair : pairs) EXPECT_EQ(pair.first, pair.second);
    EXPECT_NE(read_stream(listing).find("Bytes in files are identical"), std::string::npos);
}

TEST_F(PairLoop, PlainFileAgainstDirectory) {
    make_tree();
    std::vector<ListedPair> expected = {{p("old/a.bin"), p("new/a.bin")}};
    EXPECT_EQ(run(p("old/a.bin"), p("new/.")), expected);
}

// The errors end the run through fatal_error. The child process reports
// what the console showed and how many pairs the listing holds, so that the
// message and "nothing compared" can be checked from its error output.
void run_until_exit(const std::string& first, const std::string& second) {
    fake_terminal_reset();
    to_screen = 0;
    output_stream = std::tmpfile();
    std::atexit([] {
        std::string listing = read_stream(output_stream);
        std::fprintf(stderr, "console:%s\npairs:%zu\n", fake_terminal().text.c_str(),
                     listed_pairs(listing).size());
    });
    compare_all_pairs(first.c_str(), second.c_str());
    std::exit(0);
}

std::string quoted(const std::string& text) {
    std::string pattern;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

TEST_F(PairLoop, ArgumentsThatMatchNothingEndTheRun) {
    make_tree();
    std::filesystem::create_directories(p("onlydirs/x"));
    std::filesystem::create_directory(p("empty"));
    struct Case {
        std::string first;
        std::string second;
        std::string message;
    } cases[] = {
        {p("empty"), p("new"), "no files found at " + p("empty")},
        {p("onlydirs"), p("new"), "no files found at " + p("onlydirs")},
        {p("empty/"), p("new"), "file " + p("empty/") + " wasn't found"},
        {p("old/*.txt"), p("new"), "no files match " + p("old/*.txt")},
        {p("old/sub*"), p("new"), "no files match " + p("old/sub*")},
        {p("old/none.bin"), p("new"), "file " + p("old/none.bin") + " wasn't found"},
        // The first argument is checked completely before the second.
        {p("old/none.bin"), p("new/*.txt"), "file " + p("old/none.bin") + " wasn't found"},
        {p("old"), p("new/*.txt"), "no files match " + p("new/*.txt")},
        {p("old"), p("empty"), "no files found at " + p("empty")},
        {p("old"), p("nothing/"), "file " + p("nothing/") + " wasn't found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " " + c.second);
        EXPECT_EXIT(run_until_exit(c.first, c.second), testing::ExitedWithCode(1),
                    "TALVO error: " + quoted(c.message) + "\r\n(.|\n)*pairs:0\n");
    }
}

}  // namespace
