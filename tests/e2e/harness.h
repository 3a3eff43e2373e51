// Runs the built talvo as a whole process: with standard output redirected
// to a file, a pipe, /dev/null or closed, without a terminal (a new
// session), or under a pseudo-terminal with a chosen window size and
// scripted keys.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class Stdout { file, pipe, dev_null, closed };

struct RunOptions {
    std::string cwd;                      // empty: the current directory
    std::vector<std::string> env;         // extra NAME=value entries
    Stdout out = Stdout::file;
    long file_size_limit = -1;            // bytes (RLIMIT_FSIZE), SIGXFSZ ignored
    bool unprivileged = false;            // run as uid/gid 65534
    std::string program;                  // empty: the built talvo
};

struct RunResult {
    int exit_code = -1;    // exit status, or 128 + signal
    std::string out;       // what reached standard output
    std::string console;   // what reached standard error (the console
                           // when there is no terminal)
};

// Options for a run in that directory, with TZ=UTC.
RunOptions in_dir(const std::string& cwd);

// Runs without a controlling terminal (setsid), standard input /dev/null.
RunResult run_talvo(const std::vector<std::string>& args, const RunOptions& options = {});

// One step of a pseudo-terminal session: wait until the screen output
// holds `wait_for` (counted from the end of the previous match), then send
// `keys`, optionally after a pause.
struct PtyStep {
    std::string wait_for;
    std::string keys;
    int pause_ms = 0;
    int signal = 0;          // sent to the program instead of keys when set
    std::function<void()> action = nullptr;  // run as soon as wait_for is seen
};

struct PtyOptions {
    int rows = 25;
    int columns = 80;
    std::vector<std::string> env;         // extra NAME=value entries
    std::string cwd;
    std::string stdout_file;              // redirect standard output there
    int timeout_ms = 30000;
    std::string program;                  // empty: the built talvo
};

struct PtyResult {
    int exit_code = -1;        // exit status, or 128 + signal
    std::string screen;        // everything the program wrote to the terminal
    bool settings_restored = false;  // terminal settings as before the run
    bool timed_out = false;
    bool steps_done = false;   // every wait_for was seen
};

PtyResult run_talvo_pty(const std::vector<std::string>& args, const std::vector<PtyStep>& steps,
                        const PtyOptions& options = {});

// The listing with the date of the version line replaced by "<date>".
std::string mask_date(const std::string& listing);

// Counts the occurrences of needle in text.
size_t count_of(const std::string& text, const std::string& needle);

// A test name made of the case's number and the letters and digits of its
// description.
std::string test_name(size_t index, const std::string& description);
