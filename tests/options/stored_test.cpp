// The defaults record inside the program file: as the build delivers it,
// and its update through write_stored_defaults. Every update works on a
// copy of the built program in a temporary directory.
#include "tests/options/options_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::string marker_bytes = "\x91\x53\x2B\xCF";

// The 24 bytes of a record in the file's format.
std::string record_bytes(int32_t offset, std::vector<int16_t> screen, std::vector<int16_t> file) {
    // The layout is 4 marker bytes, a 4-byte offset and two groups of four 2-byte values: 4 + 4 +
    // 8 + 8 = 24.
    std::string bytes = marker_bytes;
    auto put = [&](uint32_t value, int size) {
        // Low byte first, so a file value of 7 becomes 07 00. The casts to unsigned types at the
        // calls keep negative values at their own width.
        for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(static_cast<uint32_t>(offset), 4);
    for (int16_t v : screen) put(static_cast<uint16_t>(v), 2);
    for (int16_t v : file) put(static_cast<uint16_t>(v), 2);
    return bytes;
}

std::vector<std::string> directory_entries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared. The
    // tests use this list to see that an update leaves no extra file behind.
    std::sort(names.begin(), names.end());
    return names;
}

// A copy of the built program with a modification time of its own (with
// nanoseconds), so that keeping the time stamp can be seen.
std::string copy_program(const TempDir& dir, const std::string& name = "talvo") {
    const std::string path = dir.file(name);
    fs::copy_file(TALVO_BINARY, path);
    // The stamp lies 400 days back, so a rewrite that lets the system set the time can't match it
    // by chance.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400) +
                       std::chrono::nanoseconds(123456789);
    fs::last_write_time(path, stamp);
    return path;
}

using StoredRecord = OptionsTest;

TEST_F(StoredRecord, BuiltProgramHoldsTheDeliveredRecordAtTheFirstMarker) {
    const std::string program = read_file(TALVO_BINARY);
    const size_t at = program.find(marker_bytes);
    // A fatal check, because substr() throws when its start is npos.
    ASSERT_NE(at, std::string::npos);
    // Offset 0 is the delivered state, in which the position isn't known yet; the first update
    // fills it in. Only x is on, for both targets.
    EXPECT_EQ(program.substr(at, 24), record_bytes(0, {0, 0, 1, 0}, {0, 0, 1, 0}));
}

using WriteStoredDefaults = OptionsTest;

TEST_F(WriteStoredDefaults, FirstUpdateFindsTheRecordThenUsesItsPosition) {
    TempDir dir;
    const std::string path = copy_program(dir);
    const std::string before = read_file(path);
    const size_t at = before.find(marker_bytes);
    ASSERT_NE(at, std::string::npos);
    const auto stamp = fs::last_write_time(path);
    const fs::perms mode = fs::status(path).permissions();

    // This gives screen values 1, 0, 1, 0 and file values 1, 0, 0, 7, as in the expected record
    // below.
    set_values(working_options, "-a -xs -cf7");
    write_stored_defaults(path.c_str());

    const std::string after = read_file(path);
    // The sizes must agree first: the update changes 24 bytes in place, and the bytes before and
    // after them are then compared separately.
    ASSERT_EQ(after.size(), before.size());
    const std::string record =
        record_bytes(static_cast<int32_t>(at), {1, 0, 1, 0}, {1, 0, 0, 7});
    EXPECT_EQ(after.substr(at, 24), record);
    // Large texts are compared without printing them.
    EXPECT_TRUE(after.compare(0, at, before, 0, at) == 0);
    EXPECT_TRUE(after.compare(at + 24, std::string::npos, before, at + 24) == 0);
    EXPECT_EQ(fs::last_write_time(path), stamp);
    EXPECT_EQ(fs::status(path).permissions(), mode);
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"talvo"});
    // The record in memory is what was read back from the file.
    EXPECT_EQ(std::memcmp(&stored_defaults, record.data(), 24), 0);
    // Comparing the structs with file bytes works only where memory has the same layout: low byte
    // first and no padding.
    EXPECT_EQ(std::memcmp(&working_options, record.data(), 24), 0);

    // Once the position is known an update goes straight to it: a marker
    // planted further up is left alone, and the same values leave the file
    // as it was, its time stamp included.
    std::string planted = after;
    // This copy is only read and compared, not started, so it needn't remain a working program.
    planted.replace(64, 4, marker_bytes);
    write_file(path, planted);
    // write_file() gave the file a new time, so the old stamp is put back to show whether the next
    // update touches it.
    fs::last_write_time(path, stamp);
    write_stored_defaults(path.c_str());
    EXPECT_TRUE(read_file(path) == planted);
    EXPECT_EQ(fs::last_write_time(path), stamp);
    EXPECT_EQ(std::memcmp(&stored_defaults, record.data(), 24), 0);
}

TEST_F(WriteStoredDefaults, UpdatedProgramStartsWithTheNewDefaults) {
    TempDir dir;
    const std::string path = copy_program(dir);
    set_values(working_options, "-a -x -c3");
    write_stored_defaults(path.c_str());

    const std::string out = dir.file("usage.txt");
    // The quotes around ? keep the shell from treating it as a wildcard. Redirecting the output
    // makes the program write the screen as file text, with CR LF after each line.
    const std::string command = "'" + path + "' '?' > '" + out + "' 2>/dev/null </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string usage = read_file(out);
    std::string line = "\xBA  Default options are: -a -x -c3";
    line.resize(78, ' ');
    EXPECT_NE(usage.find(line + "\xBA\r\n"), std::string::npos) << usage;
}

// Linux refuses to open a running program's file for writing, so this succeeds only if the update
// puts a new file in its place. The delivered -x stays on because -u adds to the old defaults,
// giving 0, 1, 1, 0 for both targets.
TEST_F(WriteStoredDefaults, RunningProgramUpdatesItsOwnFile) {
    TempDir dir;
    const std::string path = copy_program(dir);
    const std::string out = dir.file("update.txt");
    const std::string command = "'" + path + "' -u -s > '" + out + "' 2>/dev/null </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(out);
    const std::string program = read_file(path);
    const size_t at = program.find(marker_bytes);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(program.substr(at, 24),
              record_bytes(static_cast<int32_t>(at), {0, 1, 1, 0}, {0, 1, 1, 0}));
}

using WriteStoredDefaultsDeath = OptionsTest;

TEST_F(WriteStoredDefaultsDeath, FileWithoutTheRecordIsLeftAlone) {
    TempDir dir;
    const std::string path = dir.file("talvo");
    // The text ends in the first three marker bytes, so a search that accepts a partial match at
    // the end of the file would fail here.
    const std::string text = "no record in here\x91\x53\x2B";
    write_file(path, text);
    EXPECT_FATAL(write_stored_defaults(path.c_str()), "couldn't update default options", false);
    EXPECT_EQ(read_file(path), text);
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"talvo"});

    // A known position that does not hold the record is not written over.
    const std::string program = read_file(TALVO_BINARY);
    write_file(path, program);
    // Offset 100 lies inside the file but holds no record; the next one lies 1000 bytes past its
    // end. Neither may lead to a write or to a new search for the marker.
    stored_defaults.record_offset = 100;
    EXPECT_FATAL(write_stored_defaults(path.c_str()), "couldn't update default options", false);
    stored_defaults.record_offset = static_cast<int32_t>(program.size() + 1000);
    EXPECT_FATAL(write_stored_defaults(path.c_str()), "couldn't update default options", false);
    EXPECT_TRUE(read_file(path) == program);
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"talvo"});

    EXPECT_FATAL(write_stored_defaults(dir.file("missing").c_str()),
                 "couldn't update default options", false);
}

// Drops to the unprivileged user nobody; false when that is not possible.
bool become_nobody() {
    if (geteuid() != 0) return true;  // already without privileges
    // The group goes first, because once the user ID is given up the process may no longer change
    // its group. Setting the real, effective and saved IDs leaves no way back to root.
    return setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0 &&
           geteuid() == 65534;
}

bool can_become_nobody() {
    const pid_t child = fork();
    // The drop can't be undone, so it is tried in a child and the test process keeps its rights.
    // _exit() skips the exit handlers and buffered output that the child inherited.
    if (child == 0) _exit(become_nobody() ? 0 : 1);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(WriteStoredDefaultsDeath, ReadOnlyFileOrDirectoryIsLeftAlone) {
    if (!can_become_nobody()) GTEST_SKIP() << "cannot run as an unprivileged user here";
    struct Case {
        const char* what;
        fs::perms directory;
        fs::perms file;
    };
    // Each case withholds one permission. A writable directory alone would allow the file to be
    // replaced, yet a read-only file must still be refused.
    const Case cases[] = {
        {"read-only file in a writable directory", fs::perms::all, fs::perms(0555)},
        {"writable file in a read-only directory", fs::perms(0555), fs::perms::all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = copy_program(dir);
        fs::permissions(path, c.file);
        fs::permissions(dir.path, c.directory);
        const std::string before = read_file(path);
        const auto stamp = fs::last_write_time(path);
        set_values(working_options, "-a");
        EXPECT_FATAL(
            {
                if (!become_nobody()) std::_Exit(3);
                write_stored_defaults(path.c_str());
            },
            "couldn't update default options", false);
        EXPECT_TRUE(read_file(path) == before);
        EXPECT_EQ(fs::last_write_time(path), stamp);
        EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"talvo"});
        // Deleting the copy needs write permission on its directory, which the second case took
        // away.
        fs::permissions(dir.path, fs::perms::owner_all);
    }
}

}  // namespace
