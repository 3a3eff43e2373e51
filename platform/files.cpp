// Standard output, file streams, lengths, sizes and time stamps.
#include "platform/platform.h"
#include "platform/host_internal.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool stdout_closed_at_start = false;

bool stat_stream(std::FILE* stream, struct stat* info) {
    if (!stream) return false;
    int fd = fileno(stream);
    return fd >= 0 && fstat(fd, info) == 0;
}

}  // namespace

void files_check_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Standard output is reopened read-only, so that writes to it still
        // fail as they would have on the closed descriptor.
        int got = open("/dev/null", (fd == 2 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (got >= 0 && got != fd) {
            dup2(got, fd);
            close(got);
        }
        if (fd == STDOUT_FILENO) stdout_closed_at_start = true;
    }
}

bool dos_is_device(std::FILE* stream) {
    if (stream && fileno(stream) == STDOUT_FILENO && stdout_closed_at_start) return false;
    struct stat info;
    return stat_stream(stream, &info) && S_ISCHR(info.st_mode);
}

bool dos_is_same_file(std::FILE* first, std::FILE* second) {
    struct stat one;
    struct stat other;
    if (!stat_stream(first, &one) || !stat_stream(second, &other)) return false;
    if (S_ISCHR(one.st_mode)) return false;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

void set_binary_mode(std::FILE*) {}

namespace {

// Refuses anything but a regular file, and opens nothing else: the name
// is first taken as a place only (O_PATH), which does nothing to what it
// names, so a name that was swapped for a device, a FIFO or a terminal
// after it was checked is refused with no effect on it. Only a regular
// file is then opened for reading, through that very place (its entry in
// /proc), so it cannot be swapped again in between; where /proc is not
// there, through its name, and the file opened must be the one looked at.
// Every open passes O_NOCTTY: no terminal becomes the program's own by
// being opened. The descriptor (still non-blocking), or -1 with errno set.
int open_regular_file(const char* path, struct stat* info) {
    int place = open(path, O_PATH | O_CLOEXEC);
    if (place < 0) return -1;
    if (fstat(place, info) != 0 || !S_ISREG(info->st_mode)) {
        int saved_errno = S_ISDIR(info->st_mode) ? EISDIR : EINVAL;
        close(place);
        errno = saved_errno;
        return -1;
    }
    char through_proc[64];
    std::snprintf(through_proc, sizeof through_proc, "/proc/self/fd/%d", place);
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(through_proc, flags);
    if (fd >= 0 || errno != ENOENT) {
        int saved_errno = errno;
        close(place);
        errno = saved_errno;
        return fd;  // the very file looked at
    }
    close(place);
    fd = open(path, flags);
    if (fd < 0) return -1;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != info->st_dev ||
        opened.st_ino != info->st_ino) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    *info = opened;
    return fd;
}

// Ordinary blocking reads from here on. The descriptor was opened with
// nothing but O_NONBLOCK among the flags that F_SETFL changes, so one call
// clears it.
bool make_blocking(int fd) {
    return fcntl(fd, F_SETFL, 0) != -1;
}

}  // namespace

std::FILE* dos_open_read(const char* path) {
    struct stat info;
    int fd = open_regular_file(path, &info);
    if (fd < 0) return nullptr;
    if (!make_blocking(fd)) {
        close(fd);
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "rb");
    if (!stream) close(fd);
    return stream;
}

int dos_open_file(const char* path, ReadFile* file) {
    *file = ReadFile();
    struct stat info;
    int fd = open_regular_file(path, &info);
    if (fd < 0) return -1;
    file->descriptor = fd;
    file->length = static_cast<int64_t>(info.st_size);
    dos_time_words(info.st_mtim.tv_sec, &file->time, &file->date);
    return 0;
}

long dos_read_file(ReadFile* file, void* buffer, size_t size) {
    // A regular file is left non-blocking after the open: its reads never
    // wait on a writer, so the flag costs nothing there. Should a read still
    // say it would block, the descriptor is made blocking once.
    // Once blocking, a read may wait for as long as the file's source likes:
    // a break then ends the run at once, also one that comes just before
    // the read begins to wait.
    for (;;) {
        if (file->blocking) blocking_wait_begin();
        ssize_t got = read(file->descriptor, buffer, size);
        if (file->blocking) blocking_wait_end();
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) {
            dos_break_check();
        } else if (errno == EAGAIN && !file->blocking && make_blocking(file->descriptor)) {
            file->blocking = true;
        } else {
            return -1;
        }
    }
}

long dos_read_file_at(ReadFile* file, void* buffer, size_t size, int64_t offset) {
    bool made_blocking = false;
    for (;;) {
        ssize_t got = pread(file->descriptor, buffer, size, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        if (errno == EAGAIN && !made_blocking && make_blocking(file->descriptor)) {
            made_blocking = true;
            continue;
        }
        return -1;
    }
}

void dos_close_file(ReadFile* file) {
    if (file->descriptor >= 0) close(file->descriptor);
    *file = ReadFile();
}

int dos_get_file_time(std::FILE* stream, uint16_t* time, uint16_t* date) {
    struct stat info;
    if (!stat_stream(stream, &info)) return -1;
    dos_time_words(info.st_mtim.tv_sec, time, date);
    return 0;
}

int dos_set_file_time(std::FILE* stream, uint16_t time, uint16_t date) {
    std::time_t moment;
    if (!stream || !dos_words_to_time(time, date, &moment)) return -1;
    // Whatever the stream still holds must reach the file first, or its
    // write would move the time stamp again.
    if (std::fflush(stream) != 0) return -1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = moment;
    times[1].tv_nsec = 0;
    return futimens(fileno(stream), times) == 0 ? 0 : -1;
}

int64_t dos_file_length(std::FILE* stream) {
    struct stat info;
    if (!stat_stream(stream, &info)) return -1;
    return static_cast<int64_t>(info.st_size);
}

int dos_close(std::FILE* stream) {
    if (!stream) return -1;
    return std::fclose(stream) == 0 ? 0 : -1;
}
