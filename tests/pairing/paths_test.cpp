// Path splitting and joining, and what classify_path makes of files,
// patterns and directories on disk.
#include "pairing/pairing.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct SplitCase {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
    int flags;
};

const SplitCase split_cases[] = {
    {"src/a.bin", "src/", "a", ".bin", 2 + 4 + 8},
    {"new/*.old", "new/", "*", ".old", 1 + 2 + 4 + 8},
    {"s*/a?.b*", "s*/", "a?", ".b*", 1 + 2 + 4 + 8},  // a wildcard in the directory does not count
    {"s?/plain", "s?/", "plain", "", 4 + 8},
    {"/dst", "/", "dst", "", 4 + 8},
    {"/", "/", "", "", 8},
    {".", ".", "", "", 8},
    {"./", "./", "", "", 8},
    {"..", "..", "", "", 8},
    {"sub/..", "sub/..", "", "", 8},
    {"sub/.", "sub/.", "", "", 8},
    {"sub/", "sub/", "", "", 8},
    {"a.b.c", "", "a.b", ".c", 2 + 4},
    {"x.", "", "x", ".", 2 + 4},
    {"x..", "", "x.", ".", 2 + 4},
    {"verylongname.text", "", "verylongname", ".text", 2 + 4},
    {"...", "..", "", ".", 2 + 8},
    {"sub/...", "sub/..", "", ".", 2 + 8},
    {"..x", ".", "", ".x", 2 + 8},
    {".profile", "", "", ".profile", 2},
    {"c:a.bin", "", "c:a", ".bin", 2 + 4},             // no drives
    {"a\\b\\c.d", "", "a\\b\\c", ".d", 2 + 4},         // a backslash is part of the name
    {"  lead/x.y", "  lead/", "x", ".y", 2 + 4 + 8},   // blanks at the start are part of it
    {" y.bin", "", " y", ".bin", 2 + 4},
    {" ", "", " ", "", 4},
    {"*", "", "*", "", 1 + 4},
    {"*.?", "", "*", ".?", 1 + 2 + 4},
    {"", "", "", "", 0},
};

TEST(PathSplit, SplitsIntoDirectoryNameAndExtension) {
    for (const SplitCase& c : split_cases) {
        SCOPED_TRACE(c.path);
        PathParts parts;
        parts.name = "left over";
        int flags = path_split(c.path, &parts);
        EXPECT_EQ(parts.drive, "");
        EXPECT_EQ(parts.directory, c.directory);
        EXPECT_EQ(parts.name, c.name);
        EXPECT_EQ(parts.extension, c.extension);
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(PathSplit, KeepsLongPartsWhole) {
    std::string directory = "/" + std::string(300, 'd') + "/";
    std::string name(200, 'n');
    std::string extension = "." + std::string(50, 'e');
    PathParts parts;
    path_split((directory + name + extension).c_str(), &parts);
    EXPECT_EQ(parts.directory, directory);
    EXPECT_EQ(parts.name, name);
    EXPECT_EQ(parts.extension, extension);
}

TEST(PathMerge, JoinsWithASingleSlash) {
    struct Case {
        const char* directory;
        const char* name;
        const char* extension;
        const char* result;
    } cases[] = {
        {"src", "*", ".*", "src/*.*"},
        {"src/", "*", ".*", "src/*.*"},
        {"", "a", "bin", "a.bin"},
        {"", "*", ".*", "*.*"},
        {"/", "*", ".*", "/*.*"},
        {"src/", "a.bin", "", "src/a.bin"},
        {"a\\b", "c", "", "a\\b/c"},
        {"", "", "", ""},
        {"..", "", ".", "../."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(path_merge("", c.directory, c.name, c.extension), c.result);
    }
}

TEST(PathMerge, PutsBackWhatSplitTookApart) {
    for (const char* path : {"src/a.bin", "new/*.old", "/dst", "a.b.c", "x.", "deep/er/f"}) {
        PathParts parts;
        path_split(path, &parts);
        EXPECT_EQ(path_merge(parts.drive, parts.directory, parts.name, parts.extension), path);
    }
}

// The first question of a run, with an empty path, is answered from the
// cache's starting state. Runs in a fresh process so that no earlier test
// has filled the cache.
TEST(ClassifyPath, EmptyPathFirstGivesTheCachesStartingClass) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(classify_path("") == PATH_UNKNOWN ? 0 : 1), testing::ExitedWithCode(0), "");
}

// A tree with every kind of entry that the classes tell apart.
class ClassifyTree : public testing::Test {
protected:
    TempDir dir;
    std::string p(const std::string& relative) const { return dir.path + "/" + relative; }

    void SetUp() override {
        namespace fs = std::filesystem;
        fs::create_directories(p("files/inner"));
        write_file(p("files/Data.bin"), "abc");
        write_file(p("files/readme"), "");
        fs::create_directory(p("empty"));
        fs::create_directories(p("onlydirs/a/b"));
        fs::create_directory(p("hidden"));
        write_file(p("hidden/.secret"), "x");
        fs::create_directory(p("readonly"));
        write_file(p("readonly/locked.txt"), "x");
        fs::permissions(p("readonly/locked.txt"), fs::perms::owner_read);
        fs::create_directory(p("special"));
        fs::create_symlink(p("nowhere"), p("special/broken"));
        fifo_made = std::system(("mkfifo '" + p("special/pipe") + "'").c_str()) == 0;
    }

    bool fifo_made = false;
};

TEST_F(ClassifyTree, TellsFilesDirectoriesAndMissingPaths) {
    struct Case {
        const char* path;
        int expected;
    } cases[] = {
        {"files/Data.bin", PATH_FILES},
        {"files/readme", PATH_FILES},
        {"files/*.bin", PATH_FILES},
        {"files/D?ta.*", PATH_FILES},
        {"files/*.txt", PATH_MISSING},
        {"files/nothing.bin", PATH_MISSING},
        {"files", PATH_DIRECTORY},
        {"files/", PATH_DIRECTORY},       // a file lies directly in it
        {"files/.", PATH_DIRECTORY},
        {"files/inner/..", PATH_DIRECTORY},
        {"files/inner", PATH_DIRECTORY},  // by its plain name, though empty
        {"empty", PATH_DIRECTORY},
        {"empty/", PATH_MISSING},         // nothing to find under it
        {"empty/.", PATH_MISSING},
        {"onlydirs", PATH_DIRECTORY},
        {"onlydirs/", PATH_MISSING},      // subdirectories do not count
        {"onlydirs/*", PATH_MISSING},     // a pattern matching only directories
        {"onlydirs/*.*", PATH_MISSING},
        {"hidden/*.*", PATH_FILES},       // a hidden file matches a pattern
        {"hidden/.secret", PATH_FILES},
        {"hidden/", PATH_DIRECTORY},
        {"readonly/*.txt", PATH_FILES},
        {"special/broken", PATH_MISSING},
        {"special/*", PATH_MISSING},
        {"special/", PATH_MISSING},
        {"no/such/dir/a.bin", PATH_MISSING},
        {"no/such/dir/", PATH_MISSING},
        {"nosuch*/Data.bin", PATH_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(classify_path(p(c.path).c_str()), c.expected);
    }
}

TEST_F(ClassifyTree, AFifoIsNoFile) {
    if (!fifo_made) GTEST_SKIP() << "mkfifo is not available";
    EXPECT_EQ(classify_path(p("special/pipe").c_str()), PATH_MISSING);
    EXPECT_EQ(classify_path(p("special/pi*").c_str()), PATH_MISSING);
}

TEST_F(ClassifyTree, RootIsADirectoryOnlyWithFilesInIt) {
    // The root normally holds only directories; "/" is a directory exactly
    // when at least one file lies directly in it.
    bool root_has_file = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/", error)) {
        std::error_code kind_error;
        if (entry.is_regular_file(kind_error)) root_has_file = true;
    }
    EXPECT_EQ(classify_path("/"), root_has_file ? PATH_DIRECTORY : PATH_MISSING);
}

TEST_F(ClassifyTree, CacheKeysAreCaseSensitive) {
    std::string upper = p("files/Data.bin");
    std::string lower = p("files/data.bin");
    EXPECT_EQ(classify_path(upper.c_str()), PATH_FILES);
    EXPECT_EQ(classify_path(lower.c_str()), PATH_MISSING);
    EXPECT_EQ(classify_path(upper.c_str()), PATH_FILES);
}

TEST_F(ClassifyTree, RepeatedPathIsAnsweredFromTheCache) {
    std::string path = p("files/Data.bin");
    EXPECT_EQ(classify_path(path.c_str()), PATH_FILES);
    std::filesystem::remove(path);
    // Asked again straight away: the one-entry cache answers.
    EXPECT_EQ(classify_path(path.c_str()), PATH_FILES);
    // Another path in between replaces the entry, and the file is missed.
    EXPECT_EQ(classify_path(p("files").c_str()), PATH_DIRECTORY);
    EXPECT_EQ(classify_path(path.c_str()), PATH_MISSING);
}

}  // namespace
