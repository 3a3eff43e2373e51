// Streams, lengths, sizes, time stamps and the standard descriptors.
#include "platform/host_internal.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Local time is UTC while a test of this fixture runs.
class DosTime : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_tz = tz != nullptr;
        if (tz) previous_tz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (had_tz) {
            setenv("TZ", previous_tz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    bool had_tz = false;
    std::string previous_tz;
};

constexpr uint16_t time_word(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}
constexpr uint16_t date_word(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

struct MomentCase {
    std::time_t moment;
    uint16_t time;
    uint16_t date;
};

TEST_F(DosTime, TimeWordsOfMomentsWithClamping) {
    const MomentCase cases[] = {
        {1773582330, time_word(13, 45, 30), date_word(2026, 3, 15)},
        {1773582331, time_word(13, 45, 30), date_word(2026, 3, 15)},  // odd seconds round down
        {315532800, time_word(0, 0, 0), date_word(1980, 1, 1)},
        {315532799, time_word(0, 0, 0), date_word(1980, 1, 1)},  // 1979 clamps up
        {0, time_word(0, 0, 0), date_word(1980, 1, 1)},
        {-86400, time_word(0, 0, 0), date_word(1980, 1, 1)},
        {4354819199, time_word(23, 59, 58), date_word(2107, 12, 31)},
        {4354819200, time_word(23, 59, 58), date_word(2107, 12, 31)},  // 2108 clamps down
        {253402300800, time_word(23, 59, 58), date_word(2107, 12, 31)},
    };
    for (const MomentCase& c : cases) {
        uint16_t time = 1;
        uint16_t date = 1;
        dos_time_words(c.moment, &time, &date);
        EXPECT_EQ(time, c.time) << c.moment;
        EXPECT_EQ(date, c.date) << c.moment;
    }
}

TEST_F(DosTime, WordsBackToMoments) {
    std::time_t moment = 0;
    ASSERT_TRUE(dos_words_to_time(time_word(13, 45, 30), date_word(2026, 3, 15), &moment));
    EXPECT_EQ(moment, 1773582330);
    EXPECT_TRUE(dos_words_to_time(time_word(0, 0, 0), date_word(2024, 2, 29), &moment));
    EXPECT_FALSE(dos_words_to_time(time_word(0, 0, 0), date_word(2023, 2, 29), &moment));
    EXPECT_FALSE(dos_words_to_time(time_word(0, 0, 0), date_word(2023, 0, 1), &moment));
    EXPECT_FALSE(dos_words_to_time(time_word(0, 0, 0), date_word(2023, 13, 1), &moment));
    EXPECT_FALSE(dos_words_to_time(time_word(0, 0, 0), date_word(2023, 4, 31), &moment));
    EXPECT_FALSE(dos_words_to_time(time_word(24, 0, 0), date_word(2023, 1, 1), &moment));
    EXPECT_FALSE(dos_words_to_time(static_cast<uint16_t>(time_word(0, 60, 0)), date_word(2023, 1, 1), &moment));
}

TEST_F(DosTime, FileTimeSetBackSurvivesPendingWrites) {
    TempDir dir;
    std::string path = dir.file("stamped");
    write_file(path, "0123456789");
    std::FILE* stream = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(stream, nullptr);
    std::fseek(stream, 4, SEEK_SET);
    std::fwrite("ab", 1, 2, stream);  // still in the stream's buffer
    ASSERT_EQ(dos_set_file_time(stream, time_word(13, 45, 30), date_word(2026, 3, 15)), 0);
    uint16_t time = 0;
    uint16_t date = 0;
    ASSERT_EQ(dos_get_file_time(stream, &time, &date), 0);
    std::fclose(stream);
    EXPECT_EQ(time, time_word(13, 45, 30));
    EXPECT_EQ(date, date_word(2026, 3, 15));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1773582330);
    EXPECT_EQ(read_file(path), "0123ab6789");

    stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(dos_set_file_time(stream, time_word(0, 0, 0), date_word(2023, 2, 30)), 0);
    std::fclose(stream);
}

TEST(FileLength, LengthKeepsThePosition) {
    TempDir dir;
    std::string path = dir.file("sized");
    write_file(path, "0123456789");
    std::FILE* stream = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(stream, nullptr);
    std::fseek(stream, 6, SEEK_SET);
    EXPECT_EQ(dos_file_length(stream), 10);
    EXPECT_EQ(std::ftell(stream), 6);
    EXPECT_FALSE(dos_is_device(stream));
    std::fclose(stream);
}

TEST(FileKinds, DevicesAndPipes) {
    std::FILE* null_device = std::fopen("/dev/null", "wb");
    ASSERT_NE(null_device, nullptr);
    EXPECT_TRUE(dos_is_device(null_device));
    std::fclose(null_device);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* pipe_stream = fdopen(ends[1], "wb");
    EXPECT_FALSE(dos_is_device(pipe_stream));
    std::fclose(pipe_stream);
    close(ends[0]);
}

TEST(OpenRead, RegularFilesOnlyAndNeverBlocks) {
    TempDir dir;
    write_file(dir.file("plain"), "abc");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    symlink("fifo", dir.file("fifo-link").c_str());
    symlink("plain", dir.file("plain-link").c_str());

    alarm(20);  // a blocking open would end the test binary here
    EXPECT_EQ(dos_open_read(dir.file("fifo").c_str()), nullptr);
    EXPECT_EQ(dos_open_read(dir.file("fifo-link").c_str()), nullptr);
    alarm(0);
    EXPECT_EQ(dos_open_read(dir.path.c_str()), nullptr);
    EXPECT_EQ(dos_open_read(dir.file("missing").c_str()), nullptr);
    EXPECT_EQ(dos_open_read("/dev/null"), nullptr);

    for (const char* name : {"plain", "plain-link"}) {
        std::FILE* stream = dos_open_read(dir.file(name).c_str());
        ASSERT_NE(stream, nullptr) << name;
        char bytes[8] = {};
        EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, stream), 3u);
        EXPECT_EQ(std::string(bytes), "abc");
        int flags = fcntl(fileno(stream), F_GETFL);
        EXPECT_EQ(flags & O_NONBLOCK, 0);  // ordinary blocking reads from here on
        std::fclose(stream);
    }
}


// One look at the file when it is opened gives its length, in 64 bits, and
// its time stamp; what is not a regular file is refused without blocking.
TEST_F(DosTime, OpenFileTakesLengthAndTimeOnce) {
    TempDir dir;
    write_file(dir.file("plain"), "abcde");
    struct timespec times[2] = {{0, UTIME_OMIT}, {1773582330, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file("plain").c_str(), times, 0), 0);
    int fd = open(dir.file("sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const int64_t three_gb = int64_t{3} << 30;
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(three_gb)), 0);
    close(fd);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);

    ReadFile file;
    ASSERT_EQ(dos_open_file(dir.file("plain").c_str(), &file), 0);
    EXPECT_EQ(file.length, 5);
    EXPECT_EQ(file.time, time_word(13, 45, 30));
    EXPECT_EQ(file.date, date_word(2026, 3, 15));
    char bytes[8] = {};
    EXPECT_EQ(dos_read_file(&file, bytes, sizeof bytes), 5);
    EXPECT_EQ(std::string(bytes), "abcde");
    EXPECT_EQ(dos_read_file(&file, bytes, sizeof bytes), 0);
    dos_close_file(&file);
    EXPECT_EQ(file.descriptor, -1);

    ASSERT_EQ(dos_open_file(dir.file("sparse").c_str(), &file), 0);
    EXPECT_EQ(file.length, three_gb);
    dos_close_file(&file);

    alarm(20);  // a blocking open would end the test binary here
    EXPECT_NE(dos_open_file(dir.file("fifo").c_str(), &file), 0);
    alarm(0);
    EXPECT_EQ(file.descriptor, -1);
    EXPECT_NE(dos_open_file(dir.path.c_str(), &file), 0);
    EXPECT_NE(dos_open_file(dir.file("missing").c_str(), &file), 0);
    EXPECT_NE(dos_open_file("/dev/null", &file), 0);
}

// The read loop, on the read end of a pipe whose writer is late.
struct ReadLoop : ::testing::Test {
    void SetUp() override { ASSERT_EQ(pipe(ends), 0); }
    void TearDown() override {
        close(ends[0]);
        close(ends[1]);
    }
    // Writes the bytes after a pause, from a thread of its own.
    std::thread late_writer(const char* bytes, int pause_ms) {
        int fd = ends[1];
        return std::thread([fd, bytes, pause_ms] {
            usleep(static_cast<useconds_t>(pause_ms) * 1000);
            ssize_t written = write(fd, bytes, std::strlen(bytes));
            (void)written;
        });
    }
    int ends[2] = {-1, -1};
};

volatile sig_atomic_t interruptions = 0;
void count_interruption(int) { interruptions = interruptions + 1; }

// A read interrupted by a signal (here one with no SA_RESTART, as a
// window change or a finished child may be) is made again, not reported
// as a failure.
TEST_F(ReadLoop, InterruptedReadIsMadeAgain) {
    struct sigaction action {}, previous {};
    action.sa_handler = count_interruption;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    interruptions = 0;
    pthread_t reader = pthread_self();
    std::thread interrupter([reader] {
        usleep(100 * 1000);
        pthread_kill(reader, SIGUSR1);
    });
    std::thread writer = late_writer("late", 300);
    ReadFile file;
    file.descriptor = ends[0];
    file.blocking = true;
    char bytes[8] = {};
    long got = dos_read_file(&file, bytes, sizeof bytes);
    interrupter.join();
    writer.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(std::string(bytes), "late");
    EXPECT_EQ(interruptions, 1);
}

// A read that would block puts the descriptor into blocking mode and waits.
TEST_F(ReadLoop, WouldBlockWaitsForTheBytes) {
    ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    std::thread writer = late_writer("bytes", 100);
    ReadFile file;
    file.descriptor = ends[0];
    char bytes[8] = {};
    long got = dos_read_file(&file, bytes, sizeof bytes);
    writer.join();
    EXPECT_EQ(got, 5);
    EXPECT_EQ(std::string(bytes), "bytes");
    EXPECT_TRUE(file.blocking);
    EXPECT_EQ(fcntl(ends[0], F_GETFL) & O_NONBLOCK, 0);
}

// Ctrl-C while a read waits: the interrupted read makes the break check,
// which ends the program with status 130 at once, long before the writer.
TEST_F(ReadLoop, BreakDuringABlockedReadEndsTheProgram) {
    int read_end = ends[0];
    EXPECT_EQ(in_child([read_end] {
                  signals_install(false);
                  // The handler as the program installs it, but without
                  // SA_RESTART, so that the blocked read is interrupted.
                  struct sigaction action {};
                  sigaction(SIGINT, nullptr, &action);
                  action.sa_flags &= ~SA_RESTART;
                  sigaction(SIGINT, &action, nullptr);
                  pthread_t reader = pthread_self();
                  std::thread interrupter([reader] {
                      usleep(100 * 1000);
                      pthread_kill(reader, SIGINT);
                  });
                  interrupter.detach();
                  alarm(20);
                  ReadFile file;
                  file.descriptor = read_end;
                  file.blocking = true;
                  char byte = 0;
                  dos_read_file(&file, &byte, 1);
                  return 1;  // the read came back: no break was made
              }),
              130);
}


TEST(StandardDescriptors, ClosedOnesAreReopenedAndClosedOutputStaysUnwritable) {
    EXPECT_EQ(in_child([] {
                  close(0);
                  close(1);
                  close(2);
                  files_check_standard_descriptors();
                  for (int fd = 0; fd <= 2; ++fd) {
                      if (fcntl(fd, F_GETFD) == -1) return 1;
                  }
                  // A file opened now cannot take a standard descriptor.
                  int later = open("/dev/null", O_RDONLY);
                  if (later <= 2) return 2;
                  if (write(1, "x", 1) != -1) return 3;  // output still fails
                  if (write(2, "x", 1) != 1) return 4;
                  if (dos_is_device(stdout)) return 5;   // so it counts as a redirected file
                  if (std::fputs("listing", stdout) >= 0 && std::fflush(stdout) == 0) return 6;
                  return 0;
              }),
              0);
    EXPECT_EQ(in_child([] {
                  files_check_standard_descriptors();  // nothing closed: nothing changes
                  int null_fd = open("/dev/null", O_WRONLY);
                  if (null_fd < 0 || dup2(null_fd, 1) != 1) return 1;
                  return dos_is_device(stdout) ? 0 : 2;
              }),
              0);
}

}  // namespace
