// The program's own file: where it is, and how it is rewritten safely,
// through a complete copy in the same directory that replaces it in one
// rename, so that the original is never left half-written.
#include "platform/platform.h"
#include "platform/host_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The copy being made, for the signal handlers and the exit handler to
// remove. A fixed buffer: a handler may not allocate.
char temporary_path[4096];
volatile sig_atomic_t temporary_registered = 0;
bool exit_cleanup_registered = false;

void remove_at_exit() { program_remove_temporary_signal_safe(); }

// Signals that would end the program are held back while the copy comes
// into being and is registered, so that none can leave it behind.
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

void register_temporary(const std::string& path) {
    std::memcpy(temporary_path, path.c_str(), path.size() + 1);
    temporary_registered = 1;
    if (!exit_cleanup_registered) {
        exit_cleanup_registered = true;
        std::atexit(remove_at_exit);
    }
}

void unregister_temporary() { temporary_registered = 0; }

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

// Removes the copy and forgets it.
void discard(ReplaceFile* replace) {
    if (replace->stream) {
        std::fclose(replace->stream);
        replace->stream = nullptr;
    }
    if (!replace->temporary.empty()) unlink(replace->temporary.c_str());
    unregister_temporary();
    replace->temporary.clear();
}

}  // namespace

void program_remove_temporary_signal_safe() {
    if (temporary_registered) {
        unlink(temporary_path);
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

int replace_file_begin(const char* path, ReplaceFile* replace) {
    replace->target = path ? path : "";
    replace->temporary.clear();
    replace->stream = nullptr;
    if (replace->target.empty()) return -1;

    int original = open(replace->target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (original < 0) return -1;
    struct stat info;
    if (fstat(original, &info) != 0 || !S_ISREG(info.st_mode) || !may_write(info)) {
        close(original);
        return -1;
    }
    replace->original_mode = info.st_mode & 07777;
    replace->original_uid = info.st_uid;
    replace->original_gid = info.st_gid;
    replace->original_atime_sec = info.st_atim.tv_sec;
    replace->original_atime_nsec = info.st_atim.tv_nsec;
    replace->original_mtime_sec = info.st_mtim.tv_sec;
    replace->original_mtime_nsec = info.st_mtim.tv_nsec;

    size_t slash = replace->target.rfind('/');
    std::string directory = slash == std::string::npos ? "" : replace->target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? replace->target : replace->target.substr(slash + 1);
    std::string pattern = directory + "." + base + ".XXXXXX";
    if (pattern.size() >= sizeof temporary_path) {
        close(original);
        return -1;
    }

    int copy;
    {
        HeldSignals held;
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        copy = mkostemp(name.data(), O_CLOEXEC);
        if (copy >= 0) {
            replace->temporary = name.data();
            register_temporary(replace->temporary);
        }
    }
    if (copy < 0) {
        close(original);
        return -1;
    }

    bool copied = copy_contents(original, copy);
    close(original);
    if (copied && lseek(copy, 0, SEEK_SET) == 0) replace->stream = fdopen(copy, "r+b");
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
    int fd = fileno(replace->stream);
    bool ok = std::fflush(replace->stream) == 0;
    // The owner first: a change of owner may clear set-user-ID bits that
    // the mode then gives back. Only root may give a file away.
    if (ok && fchown(fd, replace->original_uid, replace->original_gid) != 0 && errno != EPERM) ok = false;
    if (ok && fchmod(fd, replace->original_mode) != 0) ok = false;
    if (ok) {
        struct timespec times[2];
        times[0].tv_sec = replace->original_atime_sec;
        times[0].tv_nsec = replace->original_atime_nsec;
        times[1].tv_sec = replace->original_mtime_sec;
        times[1].tv_nsec = replace->original_mtime_nsec;
        ok = futimens(fd, times) == 0;
    }
    if (ok) ok = fsync(fd) == 0;
    int closed = std::fclose(replace->stream);
    replace->stream = nullptr;
    if (ok) ok = closed == 0;
    if (ok) ok = rename(replace->temporary.c_str(), replace->target.c_str()) == 0;
    if (!ok) {
        discard(replace);
        return -1;
    }
    unregister_temporary();
    replace->temporary.clear();

    // The rename itself reaches the disk with the directory.
    size_t slash = replace->target.rfind('/');
    std::string directory = slash == std::string::npos ? "." : replace->target.substr(0, slash + 1);
    int directory_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd >= 0) {
        fsync(directory_fd);
        close(directory_fd);
    }
    return 0;
}

void replace_file_abort(ReplaceFile* replace) { discard(replace); }
