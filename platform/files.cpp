// Standard output, file streams, lengths, sizes and time stamps.
#include "platform/platform.h"
#include "platform/host_internal.h"

#include <cerrno>
#include <climits>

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
        int got = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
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

bool dos_is_regular_file(std::FILE* stream) {
    struct stat info;
    return stat_stream(stream, &info) && S_ISREG(info.st_mode);
}

bool dos_is_same_file(std::FILE* first, std::FILE* second) {
    struct stat one;
    struct stat other;
    if (!stat_stream(first, &one) || !stat_stream(second, &other)) return false;
    if (S_ISCHR(one.st_mode)) return false;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

void set_binary_mode(std::FILE*) {}

std::FILE* dos_open_read(const char* path) {
    // Opened without blocking, so that a FIFO with no writer cannot stop
    // the program; anything but a regular file is refused.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int saved_errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = saved_errno;
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(fd);
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "rb");
    if (!stream) close(fd);
    return stream;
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

int32_t dos_file_length(std::FILE* stream) {
    struct stat info;
    if (!stat_stream(stream, &info)) return -1;
    if (info.st_size > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(info.st_size);
}

int dos_change_size(std::FILE* stream, int32_t length) {
    if (!stream || length < 0) return -1;
    if (std::fflush(stream) != 0) return -1;
    return ftruncate(fileno(stream), length) == 0 ? 0 : -1;
}

int dos_close(std::FILE* stream) {
    if (!stream) return -1;
    return std::fclose(stream) == 0 ? 0 : -1;
}

int dos_read_byte(std::FILE* stream) {
    return getc_unlocked(stream);
}
