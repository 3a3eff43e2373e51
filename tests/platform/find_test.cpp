// Directory search and the name.extension wildcard matcher.
#include "platform/platform.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// One row of the rule table: what wildcard_match must answer for this pattern and name. The
// strings are literals, so a row owns nothing.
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
    // i and j are the next unread places in pattern and name. A used-up pattern matches only a
    // used-up name: "a?" against "abc" ends here with the "c" left over, so it fails.
    if (i == p.size()) return j == s.size();
    // A star either takes nothing and is passed, or takes one character and stays. It is handled
    // before the end of the name is tested, so a star can still match there. Trying both ways
    // grows fast with the number of stars, which is bearable only for short patterns.
    if (p[i] == '*') return reference_part(p, i + 1, s, j) || (j < s.size() && reference_part(p, i, s, j + 1));
    // With the name used up, only a "?" or a star can still match. In "?b" against "b" the "?"
    // takes the "b", then the pattern's "b" finds nothing left and fails. The last line relies on
    // this check, since it reads s[j] and steps past it.
    if (j == s.size()) return p[i] == '?' && reference_part(p, i + 1, s, j);
    return (p[i] == '?' || p[i] == s[j]) && reference_part(p, i + 1, s, j + 1);
}

// Splits both texts in the same way and needs both halves to match. "a.b.c" becomes "a.b" and "c",
// and ".hidden" becomes an empty name with the extension "hidden".
bool reference_match(const std::string& pattern, const std::string& name) {
    auto split = [](const std::string& text) {
        size_t dot = text.rfind('.');
        // No dot gives an empty extension, the same result as a dot at the very end, which is why
        // "x." matches "x".
        if (dot == std::string::npos) return std::make_pair(text, std::string());
        return std::make_pair(text.substr(0, dot), text.substr(dot + 1));
    };
    auto p = split(pattern);
    auto n = split(name);
    return reference_part(p.first, 0, n.first, 0) && reference_part(p.second, 0, n.second, 0);
}

TEST(WildcardMatch, AgreesWithTheRulesOnRandomTexts) {
    // The fixed seed gives the same texts on every run, so a mismatch can be repeated.
    std::mt19937 random(12345);
    // A tiny alphabet makes dots, stars and equal letters meet often. The 5 and 3 used as moduli
    // below are the letter counts without the closing zero, and must change with these strings.
    const char pattern_letters[] = "ab.*?";
    const char name_letters[] = "ab.";
    for (int round = 0; round < 20000; ++round) {
        std::string pattern;
        std::string name;
        // Patterns have 0 to 6 characters and names 1 to 7, so an empty pattern is tried but an
        // empty name is not. These lengths also keep the recursive reference quick.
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
    // The pattern asks for 2000 times "a" in order and then a "b" at the end. The name offers 4000
    // times "a" and no "b", so there are very many ways to place the stars and none succeeds.
    for (int i = 0; i < 2000; ++i) pattern += "*a";
    pattern += "*b";
    std::string name(4000, 'a');
    EXPECT_FALSE(wildcard_match(pattern.c_str(), name.c_str()));
    // The 3000 question marks use up 3000 of the 4000 letters, the starred tail can share out the
    // rest in many ways, and the final "c" is never found.
    std::string questions(3000, '?');
    questions += "*?*?*?c";
    EXPECT_FALSE(wildcard_match(questions.c_str(), name.c_str()));
    // One "b" at the end turns the first pattern into a match: its stars absorb the 2000 letters
    // that are not asked for by name.
    name += 'b';
    EXPECT_TRUE(wildcard_match(pattern.c_str(), name.c_str()));
}

// ------------------------------------------------------------ search

std::vector<std::string> found(const std::string& pattern, int mask, std::vector<int>* attributes = nullptr) {
    // Runs a whole search and returns the names in the order they were reported. One record goes
    // through all the calls, so its fields are copied out before dos_find_next gets it again. An
    // empty result means that the first call already failed. Attributes are appended, one for each
    // name, so the caller should pass an empty vector.
    std::vector<std::string> names;
    FindRecord record;
    for (int result = dos_find_first(pattern.c_str(), mask, &record); result == 0; result = dos_find_next(&record)) {
        names.push_back(record.name);
        if (attributes) attributes->push_back(record.attribute);
    }
    return names;
}

// A directory with one or more entries of each kind the search must tell apart: files,
// directories, a pipe, a socket, and links to a file, to a directory and to nothing. Several
// unwanted entries end in ".bin", so only their kind can keep them out of a "*.bin" search.
struct SearchTree {
    TempDir dir;
    SearchTree() {
        write_file(dir.file("b.bin"), "bb");
        write_file(dir.file("a.bin"), "a");
        // Differs from "b.bin" only in case, so the tree needs a case-sensitive file system. In
        // byte order "B" (42h) comes before "a" (61h).
        write_file(dir.file("B.bin"), "B");
        write_file(dir.file(".hidden"), "h");
        write_file(dir.file("noext"), "n");
        write_file(dir.file("\xc3\xa9.bin"), "e");  // bytes above 7Fh sort last
        mkdir(dir.file("sub.bin").c_str(), 0755);
        mkdir(dir.file("subdir").c_str(), 0755);
        mkfifo(dir.file("fifo.bin").c_str(), 0644);
        // Link targets are relative to the directory holding the link, so these resolve inside the
        // tree whatever the current directory is.
        symlink("a.bin", dir.file("link.bin").c_str());
        symlink("missing", dir.file("broken.bin").c_str());
        symlink("subdir", dir.file("dirlink").c_str());
        int sock = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::string socket_path = dir.file("sock.bin");
        // sun_path is a short fixed array, and a long temporary path may not fit. The socket is
        // then left out, which the tests tolerate because none expects "sock.bin" to be found. The
        // strict comparison keeps room for a closing zero, already there from the initialisation.
        if (sock >= 0 && socket_path.size() < sizeof address.sun_path) {
            std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
            bind(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
        }
        // Closing the descriptor does not remove the name that bind made, so the entry stays in
        // the directory.
        if (sock >= 0) close(sock);
    }
};

TEST(FindFirst, FilesInByteOrderWithoutDirectoriesOrSpecialEntries) {
    SearchTree tree;
    std::vector<int> attributes;
    std::vector<std::string> names = found(tree.dir.path + "/*.bin", MASK_FILES, &attributes);
    // "link.bin" counts as a file because its target is one. Missing from the list are "sub.bin",
    // "fifo.bin", "sock.bin" and "broken.bin", which match the pattern by name alone.
    EXPECT_EQ(names, (std::vector<std::string>{"B.bin", "a.bin", "b.bin", "link.bin", "\xc3\xa9.bin"}));
    for (int attribute : attributes) EXPECT_EQ(attribute & ATTR_DIRECTORY, 0);
}

TEST(FindFirst, DirectoriesOnlyWithTheWiderMask) {
    SearchTree tree;
    std::vector<int> attributes;
    std::vector<std::string> names = found(tree.dir.path + "/*.*", MASK_FILES_AND_DIRECTORIES, &attributes);
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B.bin", "a.bin", "b.bin", "dirlink", "link.bin",
                                               "noext", "sub.bin", "subdir", "\xc3\xa9.bin"}));
    // The loop indexes both vectors together, so the test must stop here if their sizes differ.
    ASSERT_EQ(attributes.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        // A link to a directory is reported as a directory, just as the real ones are.
        bool directory = names[i] == "sub.bin" || names[i] == "subdir" || names[i] == "dirlink";
        EXPECT_EQ(attributes[i], directory ? ATTR_DIRECTORY : 0) << names[i];
    }
    // This pattern has no extension, so it matches "subdir" but not "sub.bin", and the narrower
    // mask then drops the directory.
    EXPECT_EQ(found(tree.dir.path + "/sub*", MASK_FILES), std::vector<std::string>{});
}

TEST(FindFirst, FillsSizeTimeAndDate) {
    SearchTree tree;
    FindRecord record;
    ASSERT_EQ(dos_find_first((tree.dir.path + "/b.bin").c_str(), MASK_FILES, &record), 0);
    EXPECT_EQ(record.name, "b.bin");
    EXPECT_EQ(record.size, 2);
    // A DOS date keeps the years since 1980 above its low nine bits, which hold month and day.
    // 2020 is stored as 40, so a file written in 2024 gives 44 and passes.
    EXPECT_GE(record.date >> 9, 2020 - 1980);  // written just now
    // A plain name has at most one match, so the next call must report the end.
    EXPECT_NE(dos_find_next(&record), 0);
}

// Without wildcards the last component names one entry, but the rules on its kind still hold:
// links are followed, directories need the wider mask, and a pipe or a broken link is not found
// with either mask.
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
    // The "." and ".." entries are existing directories, so the wider mask alone would let them
    // through; they have to be refused by name.
    for (const std::string& pattern : {tree.dir.path + "/", tree.dir.path + "/.", tree.dir.path + "/..",
                                       std::string("."), std::string(".."), std::string("")}) {
        FindRecord record;
        EXPECT_NE(dos_find_first(pattern.c_str(), MASK_FILES_AND_DIRECTORIES, &record), 0) << pattern;
    }
}

// The current directory belongs to the whole process. Both searches are therefore collected first
// and the old directory is restored before anything is compared, so a failed comparison cannot
// leave later tests elsewhere.
TEST(FindFirst, WithoutDirectoryPartSearchesTheCurrentDirectory) {
    SearchTree tree;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(tree.dir.path.c_str()), 0);
    std::vector<std::string> names = found("?.bin", MASK_FILES);
    std::vector<std::string> plain = found("noext", MASK_FILES);
    ASSERT_EQ(chdir(previous), 0);
    // "?" stands for one byte, so the name with the two-byte character before ".bin" is not in
    // this list.
    EXPECT_EQ(names, (std::vector<std::string>{"B.bin", "a.bin", "b.bin"}));
    EXPECT_EQ(plain, std::vector<std::string>{"noext"});
}

TEST(FindFirst, SizeOfAFileLargerThan2GB) {
    TempDir dir;
    int fd = open(dir.file("big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // 3221225472 bytes, above the 2147483647 a signed 32-bit size can hold. The 64-bit operand is
    // needed because the shift would overflow a plain int.
    const int64_t three_gb = int64_t{3} << 30;
    // Extending the file sets its length without writing three gigabytes of data.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(three_gb)), 0);
    close(fd);
    // The plain name and the wildcard are both tried, so the size is checked for a direct lookup
    // and for a directory search.
    for (const std::string& pattern : {dir.file("big.bin"), dir.file("*.bin")}) {
        FindRecord record;
        ASSERT_EQ(dos_find_first(pattern.c_str(), MASK_FILES, &record), 0) << pattern;
        EXPECT_EQ(record.size, three_gb) << pattern;
    }
}

// Every pattern finds, in byte order, exactly the names of the directory
// that it matches, however the names around them share its beginning.
TEST(FindFirst, PatternsFindTheirMatchesAmongNamesSharingTheirStart) {
    TempDir dir;
    const std::vector<std::string> names = {
        "f1.bin", "f1", "f10.bin", "f1.x.bin", "f1.b", "f12.bin", "f2.bin", "F1.bin",
        "f1.bin.bak", "f", "f.bin", "g1.bin", "\xc3\xa9.bin", "\xc3\xa9" "a.bin", "\xff.b", ".f1"};
    for (const std::string& name : names) write_file(dir.file(name), "x");
    std::vector<std::string> sorted = names;
    // std::string compares its characters as unsigned bytes, so names starting with C3h or FFh
    // sort after the letters, the order the search must give.
    std::sort(sorted.begin(), sorted.end());
    // Wildcards stand at the start, in the middle and at the end, after fixed beginnings of
    // different lengths. "h*.*" matches none of the names and must find nothing.
    const char* patterns[] = {"f1.b?n", "f1?.bin", "f1*", "f1.*", "*.bin", "f*.bin", "f?.b*",
                              "f1.bin*", "f1.x.*", "F*", "\xc3\xa9*.bin", "\xff*", "*.f1",
                              "?*.?", "f.*", "h*.*", "f10.bi?"};
    for (const char* pattern : patterns) {
        std::vector<std::string> expected;
        for (const std::string& name : sorted) {
            // The matcher itself decides what is expected, so this test checks which names the
            // search visits and their order, not the matching rules. "f1?.bin" must give "f1.bin",
            // "f10.bin" and "f12.bin", the first because the "?" may match nothing before the dot.
            if (wildcard_match(pattern, name.c_str())) expected.push_back(name);
        }
        EXPECT_EQ(found(dir.path + "/" + pattern, MASK_FILES), expected) << pattern;
    }
}

void set_mtime(const std::string& path, std::time_t when) {
    // The first entry is the access time, left as it is; the second is the modification time. Its
    // nanoseconds are zero, so two paths given the same second get exactly equal times.
    struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The same text names another directory after a change of the current
// directory, and two directories share a modification time (as after
// copying a tree with its times, or unpacking an archive): each search
// finds the names of its own.
TEST(FindFirst, SameTextInAnotherCurrentDirectory) {
    for (bool same_old_time : {false, true}) {
        SCOPED_TRACE(same_old_time ? "the same time a day ago" : "times as written");
        TempDir one, two;
        write_file(one.file("a.bin"), "a");
        write_file(two.file("b.bin"), "b");
        if (same_old_time) {
            // Not the time the other tests give their directories: a later
            // one may get the inode of one of these.
            const std::time_t day_ago = std::time(nullptr) - 86400;
            // Set only after the files are written, because creating an entry changes the
            // directory's modification time.
            set_mtime(one.path, day_ago);
            set_mtime(two.path, day_ago);
        }
        char previous[4096];
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(one.path.c_str()), 0);
        std::vector<std::string> in_one = found("*.bin", MASK_FILES);
        ASSERT_EQ(chdir(two.path.c_str()), 0);
        // The pattern text is the same as in the search before, so only the current directory
        // tells the two apart. A result remembered by text, or by modification time alone, would
        // return "a.bin" here.
        std::vector<std::string> in_two = found("*.bin", MASK_FILES);
        ASSERT_EQ(chdir(previous), 0);
        EXPECT_EQ(in_one, std::vector<std::string>{"a.bin"});
        EXPECT_EQ(in_two, std::vector<std::string>{"b.bin"});
        // And by their paths, in turn.
        EXPECT_EQ(found(one.file("*.bin"), MASK_FILES), std::vector<std::string>{"a.bin"});
        EXPECT_EQ(found(two.file("*.bin"), MASK_FILES), std::vector<std::string>{"b.bin"});
    }
}

// A directory unchanged since it was read is not read again: a file slipped
// in with the directory's time set back is not found, while a file that has
// gone is skipped. Any change of the directory has it read anew; a plain
// name is looked up directly.
TEST(FindFirst, UnchangedDirectoryIsReadOnce) {
    TempDir dir;
    write_file(dir.file("a.bin"), "a");
    write_file(dir.file("b.bin"), "b");
    const std::time_t hour_ago = std::time(nullptr) - 3600;
    // Must follow the two writes, which would otherwise move the time again. The search below then
    // reads the directory under this time.
    set_mtime(dir.path, hour_ago);
    EXPECT_EQ(found(dir.file("*.bin"), MASK_FILES), (std::vector<std::string>{"a.bin", "b.bin"}));
    write_file(dir.file("c.bin"), "c");
    ASSERT_EQ(unlink(dir.file("a.bin").c_str()), 0);
    // Adding "c.bin" and removing "a.bin" changed the directory's time; putting back the same
    // second makes it look untouched.
    set_mtime(dir.path, hour_ago);
    // The different pattern shows that what is kept is the directory's list of names, not the
    // result for one pattern. "c.bin" is absent from that list, and "a.bin" is on it but no longer
    // exists.
    EXPECT_EQ(found(dir.file("?.b?n"), MASK_FILES), std::vector<std::string>{"b.bin"});
    EXPECT_EQ(found(dir.file("c.bin"), MASK_FILES), std::vector<std::string>{"c.bin"});
    // This write moves the time away from an hour ago and it is not set back, so the next search
    // reads the directory again and also sees "c.bin".
    write_file(dir.file("d.bin"), "d");
    EXPECT_EQ(found(dir.file("*.bin"), MASK_FILES),
              (std::vector<std::string>{"b.bin", "c.bin", "d.bin"}));
}

TEST(FindFirst, MissingDirectoryFindsNothing) {
    TempDir dir;
    FindRecord record;
    EXPECT_NE(dos_find_first((dir.path + "/nowhere/*.*").c_str(), MASK_FILES, &record), 0);
    // A failed search must leave the name of a fresh record empty.
    EXPECT_TRUE(record.name.empty());
}

}  // namespace
