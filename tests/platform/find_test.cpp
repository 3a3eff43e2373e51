// Directory search and the name.extension wildcard matcher.
#include "platform/platform.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(WildcardMatch, NameAndExtensionRules) {
    const MatchCase cases[] = {
        {"*.*", "a.bin", true},
        {"*.*", "noext", true},
        {"*.*", ".hidden", true},
        {"*.*", "a.b.c", true},
        {"*", "noext", true},
        {"*", "a.bin", false},    // "*" alone: files without an extension
        {"*", ".hidden", false},  // the dot starts the extension
        {"*.bin", "a.bin", true},
        {"*.bin", "a.bin.old", false},  // only the last extension counts
        {"*.old", "a.bin.old", true},
        {"a.b.*", "a.b.c", true},       // the pattern splits at its last dot too
        {"*.bin", "a.BIN", false},      // case-sensitive
        {"A*", "abc", false},
        {"a?", "ab", true},
        {"a?", "a", true},   // "?" matches nothing at the end of the part
        {"a?", "abc", false},
        {"a??", "a", true},
        {"?b", "b", false},  // ... but only at the end
        {"??.?", "a", true},
        {"a?.b*", "ab.bin", true},
        {"a?.b*", "a.b", true},
        {"a?.b*", "abc.bin", false},
        {"a?.b*", "ab.cin", false},
        {"*x", "abx", true},
        {"*x", "abxy", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"x.", "x", true},  // an empty extension matches a name without one
        {"x.", "x.y", false},
        {".*", ".profile", true},
        {"*.", "readme", true},
        {"*.", "read.me", false},
        {"data", "data", true},
        {"data", "data2", false},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
    }
}

// The rules written as plain recursion, to check the matcher against.
bool reference_part(const std::string& p, size_t i, const std::string& s, size_t j) {
    if (i == p.size()) return j == s.size();
    if (p[i] == '*') return reference_part(p, i + 1, s, j) || (j < s.size() && reference_part(p, i, s, j + 1));
    if (j == s.size()) return p[i] == '?' && reference_part(p, i + 1, s, j);
    return (p[i] == '?' || p[i] == s[j]) && reference_part(p, i + 1, s, j + 1);
}

bool reference_match(const std::string& pattern, const std::string& name) {
    auto split = [](const std::string& text) {
        size_t dot = text.rfind('.');
        if (dot == std::string::npos) return std::make_pair(text, std::string());
        return std::make_pair(text.substr(0, dot), text.substr(dot + 1));
    };
    auto p = split(pattern);
    auto n = split(name);
    return reference_part(p.first, 0, n.first, 0) && reference_part(p.second, 0, n.second, 0);
}

TEST(WildcardMatch, AgreesWithTheRulesOnRandomTexts) {
    std::mt19937 random(12345);
    const char pattern_letters[] = "ab.*?";
    const char name_letters[] = "ab.";
    for (int round = 0; round < 20000; ++round) {
        std::string pattern;
        std::string name;
        int pattern_length = static_cast<int>(random() % 7);
        int name_length = 1 + static_cast<int>(random() % 7);
        for (int i = 0; i < pattern_length; ++i) pattern += pattern_letters[random() % 5];
        for (int i = 0; i < name_length; ++i) name += name_letters[random() % 3];
        ASSERT_EQ(wildcard_match(pattern.c_str(), name.c_str()), reference_match(pattern, name))
            << "pattern \"" << pattern << "\" name \"" << name << "\"";
    }
}

TEST(WildcardMatch, HostilePatternsFinish) {
    // Exponential backtracking would never finish these.
    std::string pattern;
    for (int i = 0; i < 2000; ++i) pattern += "*a";
    pattern += "*b";
    std::string name(4000, 'a');
    EXPECT_FALSE(wildcard_match(pattern.c_str(), name.c_str()));
    std::string questions(3000, '?');
    questions += "*?*?*?c";
    EXPECT_FALSE(wildcard_match(questions.c_str(), name.c_str()));
    name += 'b';
    EXPECT_TRUE(wildcard_match(pattern.c_str(), name.c_str()));
}

// ------------------------------------------------------------ search

std::vector<std::string> found(const std::string& pattern, int mask, std::vector<int>* attributes = nullptr) {
    std::vector<std::string> names;
    FindRecord record;
    for (int result = dos_find_first(pattern.c_str(), mask, &record); result == 0; result = dos_find_next(&record)) {
        names.push_back(record.name);
        if (attributes) attributes->push_back(record.attribute);
    }
    return names;
}

struct SearchTree {
    TempDir dir;
    SearchTree() {
        write_file(dir.file("b.bin"), "bb");
        write_file(dir.file("a.bin"), "a");
        write_file(dir.file("B.bin"), "B");
        write_file(dir.file(".hidden"), "h");
        write_file(dir.file("noext"), "n");
        write_file(dir.file("\xc3\xa9.bin"), "e");  // bytes above 7Fh sort last
        mkdir(dir.file("sub.bin").c_str(), 0755);
        mkdir(dir.file("subdir").c_str(), 0755);
        mkfifo(dir.file("fifo.bin").c_str(), 0644);
        symlink("a.bin", dir.file("link.bin").c_str());
        symlink("missing", dir.file("broken.bin").c_str());
        symlink("subdir", dir.file("dirlink").c_str());
        int sock = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::string socket_path = dir.file("sock.bin");
        if (sock >= 0 && socket_path.size() < sizeof address.sun_path) {
            std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
            bind(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
        }
        if (sock >= 0) close(sock);
    }
};

TEST(FindFirst, FilesInByteOrderWithoutDirectoriesOrSpecialEntries) {
    SearchTree tree;
    std::vector<int> attributes;
    std::vector<std::string> names = found(tree.dir.path + "/*.bin", MASK_FILES, &attributes);
    EXPECT_EQ(names, (std::vector<std::string>{"B.bin", "a.bin", "b.bin", "link.bin", "\xc3\xa9.bin"}));
    for (int attribute : attributes) EXPECT_EQ(attribute & ATTR_DIRECTORY, 0);
}

TEST(FindFirst, DirectoriesOnlyWithTheWiderMask) {
    SearchTree tree;
    std::vector<int> attributes;
    std::vector<std::string> names = found(tree.dir.path + "/*.*", MASK_FILES_AND_DIRECTORIES, &attributes);
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B.bin", "a.bin", "b.bin", "dirlink", "link.bin",
                                               "noext", "sub.bin", "subdir", "\xc3\xa9.bin"}));
    ASSERT_EQ(attributes.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        bool directory = names[i] == "sub.bin" || names[i] == "subdir" || names[i] == "dirlink";
        EXPECT_EQ(attributes[i], directory ? ATTR_DIRECTORY : 0) << names[i];
    }
    EXPECT_EQ(found(tree.dir.path + "/sub*", MASK_FILES), std::vector<std::string>{});
}

TEST(FindFirst, FillsSizeTimeAndDate) {
    SearchTree tree;
    FindRecord record;
    ASSERT_EQ(dos_find_first((tree.dir.path + "/b.bin").c_str(), MASK_FILES, &record), 0);
    EXPECT_EQ(record.name, "b.bin");
    EXPECT_EQ(record.size, 2);
    EXPECT_GE(record.date >> 9, 2020 - 1980);  // written just now
    EXPECT_NE(dos_find_next(&record), 0);
}

TEST(FindFirst, PlainNamesAreLookedUpDirectly) {
    SearchTree tree;
    EXPECT_EQ(found(tree.dir.file("noext"), MASK_FILES), std::vector<std::string>{"noext"});
    EXPECT_EQ(found(tree.dir.file("link.bin"), MASK_FILES), std::vector<std::string>{"link.bin"});
    EXPECT_EQ(found(tree.dir.file("subdir"), MASK_FILES), std::vector<std::string>{});
    EXPECT_EQ(found(tree.dir.file("subdir"), MASK_FILES_AND_DIRECTORIES), std::vector<std::string>{"subdir"});
    EXPECT_EQ(found(tree.dir.file("fifo.bin"), MASK_FILES_AND_DIRECTORIES), std::vector<std::string>{});
    EXPECT_EQ(found(tree.dir.file("broken.bin"), MASK_FILES_AND_DIRECTORIES), std::vector<std::string>{});
    EXPECT_EQ(found(tree.dir.file("missing"), MASK_FILES_AND_DIRECTORIES), std::vector<std::string>{});
}

TEST(FindFirst, EmptyDotAndDotDotComponentsMatchNothing) {
    SearchTree tree;
    for (const std::string& pattern : {tree.dir.path + "/", tree.dir.path + "/.", tree.dir.path + "/..",
                                       std::string("."), std::string(".."), std::string("")}) {
        FindRecord record;
        EXPECT_NE(dos_find_first(pattern.c_str(), MASK_FILES_AND_DIRECTORIES, &record), 0) << pattern;
    }
}

TEST(FindFirst, WithoutDirectoryPartSearchesTheCurrentDirectory) {
    SearchTree tree;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(tree.dir.path.c_str()), 0);
    std::vector<std::string> names = found("?.bin", MASK_FILES);
    std::vector<std::string> plain = found("noext", MASK_FILES);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"B.bin", "a.bin", "b.bin"}));
    EXPECT_EQ(plain, std::vector<std::string>{"noext"});
}

TEST(FindFirst, MissingDirectoryFindsNothing) {
    TempDir dir;
    FindRecord record;
    EXPECT_NE(dos_find_first((dir.path + "/nowhere/*.*").c_str(), MASK_FILES, &record), 0);
    EXPECT_TRUE(record.name.empty());
}

}  // namespace
