// Runs the built talvo as a whole process: with standard output redirected
// to a file, a pipe, /dev/null or closed, without a terminal (a new
// session), or under a pseudo-terminal with a chosen window size and
// scripted keys.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

enum class Stdout { file, pipe, dev_null, closed };

struct RunOptions {
    std::string cwd;                      // empty: the current directory
    std::vector<std::string> env;         // extra NAME=value entries
    Stdout out = Stdout::file;
    long file_size_limit = -1;            // bytes (RLIMIT_FSIZE), SIGXFSZ ignored
    long address_space_limit = -1;        // bytes (RLIMIT_AS); exit code 124 where
                                          // it cannot be set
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
    int signal_count = 1;    // how many times the signal is sent
    int signal_gap_us = 0;   // the pause between two of them
    std::function<void()> action = nullptr;  // run as soon as wait_for is seen
};

// How the program sits on the terminal. direct: it leads the terminal's
// session alone. foreground and background: a small job-control shell leads
// the session and runs the program as a job in a process group of its own,
// in the terminal's foreground or not. The shell writes "[stopped]" on its
// own line when the job stops (and takes the foreground back), and on
// SIGUSR1 (a step's signal) it writes "[fg]" on its own line, gives the job
// the foreground and continues it, as `fg` does; on SIGUSR2 it writes
// "[bg]" and continues the job where it is, as `bg` does.
enum class Job { direct, foreground, background };

struct PtyOptions {
    Job job = Job::direct;
    int rows = 25;
    int columns = 80;
    std::vector<std::string> env;         // extra NAME=value entries
    std::string cwd;
    std::string stdout_file;              // redirect standard output there
    int timeout_ms = 30000;
    std::string program;                  // empty: the built talvo
    long file_size_limit = -1;            // bytes (RLIMIT_FSIZE); SIGXFSZ as inherited
    long cpu_seconds = -1;                // soft RLIMIT_CPU (the hard one a minute more)
    std::vector<int> ignored_signals;     // ignored when the program starts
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

// The text between the first `before` and the `after` that follows it (a
// marked note where either is missing).
std::string between(const std::string& text, const std::string& before, const std::string& after);

// Counts the occurrences of needle in text.
size_t count_of(const std::string& text, const std::string& needle);

// A test name made of the case's number and the letters and digits of its
// description.
std::string test_name(size_t index, const std::string& description);

// The pager's prompt as the screen shows it.
extern const std::string PAGER_PROMPT;

// Options for a pseudo-terminal run in that directory: xterm in C.UTF-8,
// with TZ=UTC.
PtyOptions utf8_terminal(int rows, const std::string& cwd, int columns = 80);

// The names in a directory, sorted.
std::vector<std::string> directory_entries(const std::string& path);

// A pair whose listing with -a runs to about 130 lines.
struct LongPair {
    TempDir dir;
    LongPair();
};
