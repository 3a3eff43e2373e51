// The program's own file: where it is, and how it is rewritten safely.
//
// A rewrite goes through a complete copy in the file's own directory that
// replaces the file in one rename, so the original is never touched before
// that rename and never left half-written. What the replacement relies on:
// - The path is resolved first (realpath), so the real file is replaced and
//   a symbolic link that led to it stays a link. The copy is made in the
//   real file's directory and renamed to the real file's name.
// - Replacements of one file are serialised by an exclusive flock on the
//   file that the name holds. Whoever waited checks, once it has the lock,
//   that the name still holds the file it locked (same device and inode),
//   and locks the new one otherwise. The copy is locked before it gets the
//   file's name (through a descriptor open for reading only: a file that is
//   open for writing cannot be run), and both locks stay held after the
//   commit until replace_file_release, the next replacement or the end of
//   the program: a run that has put its copy in place holds the lock on it
//   until it is done reporting.
// - The copy is made without a name (O_TMPFILE) and named only just before
//   the rename, with every signal held back in between, so that a killed
//   run leaves a file behind only in that instant. Where the file system
//   has no unnamed files, or the copy cannot be named later (no /proc, and
//   no privilege to link a descriptor), the copy has a name of its own
//   while it is made, which the signal and exit handlers remove.
// - The temporary name is short and does not depend on the file's name.
// - The copy gets the original's owner (where permitted), mode, extended
//   attributes (file capabilities and security labels among them) and
//   times. Capabilities are set after the owner, whose change clears them.
//   An attribute that the copy cannot take refuses the replacement.
#include "platform/platform.h"
#include "platform/host_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The named copy, for the signal handlers and the exit handler to remove:
// its directory's descriptor and its name. A fixed buffer: a handler may
// not allocate.
constexpr size_t TEMPORARY_NAME_SIZE = 16;
char temporary_name[TEMPORARY_NAME_SIZE];
volatile sig_atomic_t temporary_directory = -1;
volatile sig_atomic_t temporary_registered = 0;
bool exit_cleanup_registered = false;

// The locks that the last commit kept: on the file it replaced and on the
// file it put in its place.
int kept_locks[2] = {-1, -1};

void remove_at_exit() { program_remove_temporary_signal_safe(); }

// Every signal that would end the program is held back while the copy gets a name and is registered,
// and from its naming to the rename, so that none can leave it behind.
struct HeldSignals {
    sigset_t previous;
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        signals_add_ending(&held);
        sigprocmask(SIG_BLOCK, &held, &previous);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

void register_temporary(int directory, const std::string& name) {
    std::memcpy(temporary_name, name.c_str(), name.size() + 1);
    temporary_directory = directory;
    temporary_registered = 1;
    if (!exit_cleanup_registered) {
        exit_cleanup_registered = true;
        std::atexit(remove_at_exit);
    }
}

void unregister_temporary() { temporary_registered = 0; }

// A fresh short name for the copy: ".talvo." and six letters or digits.
std::string fresh_temporary_name() {
    static uint64_t state = 0;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    state += 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(now.tv_nsec) ^
             (static_cast<uint64_t>(now.tv_sec) << 30) ^ (static_cast<uint64_t>(getpid()) << 40);
    uint64_t mixed = state;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
    mixed ^= mixed >> 31;
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".talvo.";
    for (int i = 0; i < 6; ++i) {
        name += letters[mixed % 62];
        mixed /= 62;
    }
    return name;
}

bool write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t done = write(fd, bytes, count);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (done == 0) return false;
        bytes += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

bool copy_contents(int from, int to) {
    std::vector<char> block(65536);
    for (;;) {
        ssize_t got = read(from, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        if (!write_all(to, block.data(), static_cast<size_t>(got))) return false;
    }
}

bool is_executable_file(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

void close_descriptor(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// Removes the copy, forgets it and lets go of the locks.
void discard(ReplaceFile* replace) {
    if (replace->stream) {
        std::fclose(replace->stream);
        replace->stream = nullptr;
    }
    if (!replace->temporary.empty()) unlinkat(replace->directory, replace->temporary.c_str(), 0);
    unregister_temporary();
    replace->temporary.clear();
    close_descriptor(&replace->copy_lock);
    close_descriptor(&replace->original);
    close_descriptor(&replace->directory);
}

constexpr long LOCK_QUIET_WAIT_NS = 1000000000;  // before the caller hears of the wait
constexpr long LOCK_POLL_NS = 20000000;

long elapsed_ns(const struct timespec& since) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000000000L + (now.tv_nsec - since.tv_nsec);
}

// Waits for the exclusive lock. A lock that is not had within about a
// second is waited for in one blocking call, between waiting(true) and
// waiting(false). A Ctrl-C while waiting ends the program: during the
// blocking call at once, also one that comes just before the call begins
// to wait (it would find nothing to interrupt).
bool lock_exclusive(int fd, void (*waiting)(bool)) {
    struct timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) {
            dos_break_check();
            continue;
        }
        if (errno != EWOULDBLOCK) return false;
        if (elapsed_ns(start) >= LOCK_QUIET_WAIT_NS) break;
        struct timespec pause = {0, LOCK_POLL_NS};
        if (nanosleep(&pause, nullptr) != 0 && errno == EINTR) dos_break_check();
    }
    if (waiting) waiting(true);
    bool locked = true;
    for (;;) {
        blocking_wait_begin();
        const int got = flock(fd, LOCK_EX);
        blocking_wait_end();
        if (got == 0) break;
        if (errno != EINTR) {
            locked = false;
            break;
        }
        dos_break_check();
    }
    if (waiting) waiting(false);
    return locked;
}

// Opens and locks the regular file that the path names, once the path is
// seen to still name it with the lock held. -1 on failure.
int lock_named_file(const std::string& path, struct stat* info, void (*waiting)(bool)) {
    for (;;) {
        // Opened as a file to compare is: nothing but a regular file, and
        // never a terminal.
        ReadFile file;
        if (dos_open_file(path.c_str(), &file) != 0) return -1;
        int fd = file.descriptor;
        if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode) || !lock_exclusive(fd, waiting)) {
            close(fd);
            return -1;
        }
        struct stat named;
        if (stat(path.c_str(), &named) != 0) {
            close(fd);
            return -1;
        }
        if (named.st_dev == info->st_dev && named.st_ino == info->st_ino) {
            fstat(fd, info);  // as the last holder of the lock left it
            return fd;
        }
        close(fd);  // replaced while this run waited: lock the new file
    }
}

// The directory holding the copy: opened for reading where it may be (its
// entries can then be written to disk), else only as a place.
int open_directory(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// Creates a copy with a short fresh name in the directory and registers it
// for removal. -1 on failure.
int create_named_copy(ReplaceFile* replace) {
    HeldSignals held;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = fresh_temporary_name();
        int fd = openat(replace->directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            replace->temporary = name;
            register_temporary(replace->directory, name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

bool list_attributes(int fd, std::vector<std::string>* names) {
    names->clear();
    std::vector<char> list;
    for (;;) {
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;  // none where there can be none
        list.resize(static_cast<size_t>(size) + 1);
        size = flistxattr(fd, list.data(), list.size());
        if (size < 0) {
            if (errno == ERANGE) continue;  // grew in between
            return false;
        }
        for (size_t at = 0; at < static_cast<size_t>(size);) {
            std::string name(list.data() + at);
            at += name.size() + 1;
            if (!name.empty()) names->push_back(name);
        }
        return true;
    }
}

// False with errno when the attribute cannot be read (ENODATA: absent).
bool read_attribute(int fd, const std::string& name, std::string* value) {
    for (;;) {
        ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        value->resize(static_cast<size_t>(size));
        size = fgetxattr(fd, name.c_str(), value->data(), value->size());
        if (size < 0) {
            if (errno == ERANGE) continue;
            return false;
        }
        value->resize(static_cast<size_t>(size));
        return true;
    }
}

// Gives the copy the original's extended attributes, and takes from it
// those the original lacks where it may (an access control list inherited
// from the directory, say). False when one of the original's cannot be
// read or given.
bool copy_attributes(int from, int to) {
    std::vector<std::string> names;
    if (!list_attributes(from, &names)) return false;
    for (const std::string& name : names) {
        std::string value;
        if (!read_attribute(from, name, &value)) {
            if (errno == ENODATA) continue;  // removed in the meantime
            return false;
        }
        std::string present;
        if (read_attribute(to, name, &present) && present == value) continue;
        if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    std::vector<std::string> own;
    if (list_attributes(to, &own)) {
        for (const std::string& name : own) {
            bool wanted = false;
            for (const std::string& kept : names) wanted = wanted || kept == name;
            if (!wanted) fremovexattr(to, name.c_str());  // a label every new file gets may stay
        }
    }
    return true;
}

// Everything but the name: owner, mode, extended attributes, times, and
// the contents written to disk.
bool finish_copy(const ReplaceFile& replace, int fd) {
    // The owner first: a change of owner may clear set-user-ID bits that
    // the mode then gives back, and file capabilities that the attributes
    // then give back. Only root may give a file away.
    if (fchown(fd, replace.original_uid, replace.original_gid) != 0 && errno != EPERM) return false;
    if (fchmod(fd, replace.original_mode) != 0) return false;
    if (!copy_attributes(replace.original, fd)) return false;
    struct timespec times[2];
    times[0].tv_sec = replace.original_atime_sec;
    times[0].tv_nsec = replace.original_atime_nsec;
    times[1].tv_sec = replace.original_mtime_sec;
    times[1].tv_nsec = replace.original_mtime_nsec;
    return futimens(fd, times) == 0 && fsync(fd) == 0;
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

enum Placed { PLACED, NOT_NAMED, NOT_PLACED };

bool same_file(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Gives the copy the file's name, but only while the name still holds the
// file that was locked and copied: another hand may have put a file of its
// own there since (a package upgrade renames a new program over the old
// one without asking for the lock), and that file stays. The copy and the
// file change names in one step, and what came out from under the name is
// looked at: if it is not the locked file, the two change back, and the
// copy, again under its own name, is removed by the caller. Where the file
// system cannot exchange names, the name is checked just before the copy
// is renamed over it.
bool take_the_name(ReplaceFile* replace) {
    struct stat locked;
    if (fstat(replace->original, &locked) != 0) return false;
    const char* copy_name = replace->temporary.c_str();
    const std::string name = base_name(replace->file);
    struct stat named;
    if (renameat2(replace->directory, copy_name, replace->directory, name.c_str(), RENAME_EXCHANGE) == 0) {
        if (fstatat(replace->directory, copy_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(named, locked)) {
            // Should the names not change back, the file under the copy's
            // name is the other one's, and must not be removed as the copy.
            if (renameat2(replace->directory, copy_name, replace->directory, name.c_str(), RENAME_EXCHANGE) != 0) {
                unregister_temporary();
                replace->temporary.clear();
            }
            return false;
        }
        unlinkat(replace->directory, copy_name, 0);  // the old file, now under the copy's name
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    if (fstatat(replace->directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(named, locked))
        return false;
    return renameat(replace->directory, copy_name, replace->directory, name.c_str()) == 0;
}

// Names the unnamed copy (where needed), locks it and renames it over the
// original, with every signal held back from the naming to the rename.
// The lock is taken through a descriptor open for reading only, and the
// descriptor that wrote the copy is closed before the rename: a program
// file that some process holds open for writing cannot be run.
Placed put_in_place(ReplaceFile* replace, int* copy) {
    HeldSignals held;
    if (replace->unnamed) {
        char through_proc[64];
        std::snprintf(through_proc, sizeof through_proc, "/proc/self/fd/%d", *copy);
        bool named = false;
        for (int attempt = 0; attempt < 100 && !named; ++attempt) {
            std::string name = fresh_temporary_name();
            int linked = linkat(AT_FDCWD, through_proc, replace->directory, name.c_str(), AT_SYMLINK_FOLLOW);
            // Without /proc a descriptor can still be linked by whoever may
            // search every directory.
            if (linked != 0 && errno == ENOENT)
                linked = linkat(*copy, "", replace->directory, name.c_str(), AT_EMPTY_PATH);
            if (linked == 0) {
                replace->temporary = name;
                register_temporary(replace->directory, name);
                named = true;
            } else if (errno != EEXIST) {
                return NOT_NAMED;
            }
        }
        if (!named) return NOT_NAMED;
        replace->unnamed = false;
    }
    replace->copy_lock = openat(replace->directory, replace->temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (replace->copy_lock < 0) return NOT_PLACED;
    struct stat written, named;
    if (fstat(*copy, &written) != 0 || fstat(replace->copy_lock, &named) != 0 || written.st_dev != named.st_dev ||
        written.st_ino != named.st_ino || flock(replace->copy_lock, LOCK_EX | LOCK_NB) != 0)
        return NOT_PLACED;
    int closed = close(*copy);
    *copy = -1;
    if (closed != 0) return NOT_PLACED;
    if (!take_the_name(replace)) return NOT_PLACED;
    unregister_temporary();
    replace->temporary.clear();
    return PLACED;
}

// For an unnamed copy that cannot be named: the finished copy is copied
// once more into a named one, which then takes its place.
bool take_named_copy(ReplaceFile* replace, int* copy) {
    int named = create_named_copy(replace);
    if (named < 0) return false;
    if (lseek(*copy, 0, SEEK_SET) != 0 || !copy_contents(*copy, named) || !finish_copy(*replace, named)) {
        close(named);
        return false;
    }
    close(*copy);
    *copy = named;
    replace->unnamed = false;
    return true;
}

}  // namespace

void program_remove_temporary_signal_safe() {
    if (temporary_registered) {
        unlinkat(temporary_directory, temporary_name, 0);
        temporary_registered = 0;
    }
}

std::string host_program_path(const char* argv0) {
    std::vector<char> link(256);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", link.data(), link.size());
        if (length < 0) break;
        if (static_cast<size_t>(length) < link.size()) {
            std::string path(link.data(), static_cast<size_t>(length));
            if (is_executable_file(path)) return path;
            break;  // the file is gone or was replaced
        }
        link.resize(link.size() * 2);
    }
    return program_path_from_argv0(argv0);
}

std::string program_path_from_argv0(const char* argv0) {
    if (!argv0 || !*argv0) return "";
    std::string name = argv0;
    if (name.find('/') != std::string::npos) return name;
    const char* search = std::getenv("PATH");
    std::string directories = search ? search : "";
    size_t start = 0;
    for (;;) {
        size_t end = directories.find(':', start);
        std::string directory = directories.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (directory.empty() ? std::string(".") : directory) + "/" + name;
        if (is_executable_file(candidate)) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return "";
}

// Whether this process could open the file for writing, by its owner,
// group and mode. A running program cannot be opened for writing at all
// (ETXTBSY), so the test is made on the bits: the copy may replace the
// original only where the original itself could have been written.
bool may_write(const struct stat& info) {
    uid_t user = geteuid();
    if (user == 0) return true;
    if (info.st_uid == user) return (info.st_mode & S_IWUSR) != 0;
    bool in_group = info.st_gid == getegid();
    if (!in_group) {
        int count = getgroups(0, nullptr);
        if (count > 0) {
            std::vector<gid_t> groups(static_cast<size_t>(count));
            count = getgroups(count, groups.data());
            for (int i = 0; i < count && !in_group; ++i) in_group = groups[static_cast<size_t>(i)] == info.st_gid;
        }
    }
    if (in_group) return (info.st_mode & S_IWGRP) != 0;
    return (info.st_mode & S_IWOTH) != 0;
}

int replace_file_begin(const char* path, ReplaceFile* replace, void (*waiting)(bool)) {
    replace_file_release();  // whatever an earlier replacement reported is out
    *replace = ReplaceFile{};
    replace->target = path ? path : "";
    if (replace->target.empty()) return -1;
    char* real = realpath(replace->target.c_str(), nullptr);
    if (!real) return -1;
    replace->file = real;
    std::free(real);

    struct stat info;
    replace->original = lock_named_file(replace->file, &info, waiting);
    if (replace->original < 0) return -1;
    if (!may_write(info)) {
        discard(replace);
        return -1;
    }
    replace->original_mode = info.st_mode & 07777;
    replace->original_uid = info.st_uid;
    replace->original_gid = info.st_gid;
    replace->original_atime_sec = info.st_atim.tv_sec;
    replace->original_atime_nsec = info.st_atim.tv_nsec;
    replace->original_mtime_sec = info.st_mtim.tv_sec;
    replace->original_mtime_nsec = info.st_mtim.tv_nsec;

    size_t slash = replace->file.rfind('/');
    replace->directory = open_directory(slash == 0 ? "/" : replace->file.substr(0, slash));
    if (replace->directory < 0) {
        discard(replace);
        return -1;
    }
    int copy = openat(replace->directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (copy >= 0) {
        replace->unnamed = true;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        copy = create_named_copy(replace);
    }
    if (copy < 0) {
        discard(replace);
        return -1;
    }

    bool copied = copy_contents(replace->original, copy) && lseek(copy, 0, SEEK_SET) == 0;
    if (copied) replace->stream = fdopen(copy, "r+b");
    if (!replace->stream) {
        close(copy);
        discard(replace);
        return -1;
    }
    return 0;
}

int replace_file_commit(ReplaceFile* replace) {
    if (!replace->stream) {
        discard(replace);
        return -1;
    }
    // The copy as a plain descriptor from here on.
    bool ok = std::fflush(replace->stream) == 0;
    int copy = ok ? fcntl(fileno(replace->stream), F_DUPFD_CLOEXEC, 0) : -1;
    int closed = std::fclose(replace->stream);
    replace->stream = nullptr;
    ok = copy >= 0 && closed == 0 && finish_copy(*replace, copy);
    if (ok) {
        Placed placed = put_in_place(replace, &copy);
        if (placed == NOT_NAMED) placed = take_named_copy(replace, &copy) ? put_in_place(replace, &copy) : NOT_PLACED;
        ok = placed == PLACED;
    }
    if (copy >= 0) close(copy);
    if (!ok) {
        discard(replace);
        return -1;
    }
    // The rename itself reaches the disk with the directory.
    fsync(replace->directory);
    close_descriptor(&replace->directory);
    replace_file_release();
    kept_locks[0] = replace->original;
    kept_locks[1] = replace->copy_lock;
    replace->original = -1;
    replace->copy_lock = -1;
    return 0;
}

void replace_file_abort(ReplaceFile* replace) { discard(replace); }

void replace_file_release() {
    for (int& lock : kept_locks) close_descriptor(&lock);
}
