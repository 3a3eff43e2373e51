// Helpers shared by the tests: temporary directories and files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// A new empty directory under the system's temporary directory; removed
// with everything in it when the holder goes out of scope.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
// Everything written to the stream so far (it is rewound and read).
std::string read_stream(std::FILE* stream);
// The descriptors the process has open.
size_t open_descriptors();

// Runs the body in a child process and returns its exit status, or 100 +
// the signal that ended it.
template <typename Body>
int in_child(Body body) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}
