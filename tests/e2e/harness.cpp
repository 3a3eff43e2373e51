/*
 * Starts a program in a forked child whose descriptors, limits, identity and terminal are set up
 * before the exec, then gathers its output in the parent. One runner collects through pipes or a
 * file without a terminal; the other plays scripted steps against a pseudo-terminal, optionally
 * with a small job-control leader between itself and the program. Both pass the wait status
 * through the same decoding, so death by a signal shows as 128 plus its number. Checked setup
 * steps that fail in a child end it with a code from 120 to 127, which reaches the caller like an
 * exit code of the program. The remaining helpers prepare options and input files or cut listings
 * down to comparable text.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/support/test_support.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// An extra entry replaces the inherited variable of the same name, so the program never sees two
// values for it.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string item = *entry;
        std::string name = item.substr(0, item.find('='));
        bool overridden = false;
        for (const std::string& e : extra) {
            if (e.substr(0, e.find('=')) == name) overridden = true;
        }
        if (!overridden) env.push_back(item);
    }
    for (const std::string& e : extra) {
        // "NAME=" with nothing behind it removes the variable instead of setting it empty: the
        // loop above dropped the inherited one and nothing is added here. "A==" is kept, since its
        // first '=' is not its last character.
        if (e.back() != '=' || e.find('=') != e.size() - 1) env.push_back(e);
    }
    return env;
}

// The pointers lead into the strings of `items`, which must outlive them and stay unchanged until
// the exec. The null at the end is how execve finds the end of the array.
std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> pointers;
    for (std::string& item : items) pointers.push_back(item.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Exit status 3 stays 3, and a death by SIGKILL (9) becomes 137.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Reads what is there without blocking; false at end of file.
bool drain(int fd, std::string& into) {
    char chunk[4096];
    for (;;) {
        // The descriptor must be non-blocking: the loop ends only when a read yields no data, and
        // a blocking one would hang here before the caller could check its deadline.
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            into.append(chunk, static_cast<size_t>(got));
            continue;
        }
        // An interrupted read counts as "still open", as the caller polls again anyway. Errors
        // other than these two are treated like the end of the file.
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        return false;
    }
}

[[noreturn]] void exec_talvo(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env_extra) {
    std::vector<std::string> argv_items{program};
    argv_items.insert(argv_items.end(), args.begin(), args.end());
    std::vector<std::string> env_items = merged_environment(env_extra);
    std::vector<char*> argv = c_strings(argv_items);
    std::vector<char*> envp = c_strings(env_items);
    // execve returns only on failure and does not search PATH, so `program` has to be a path.
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
}

// The session leader of a Job::foreground or Job::background run: starts
// the program as a job of its own and does what a shell's job control does
// with it. Ends with the job's exit status (128 + signal).
[[noreturn]] void run_as_job(const std::vector<std::string>& args, const PtyOptions& options) {
    // The leader is often outside the foreground group while it writes or calls tcsetpgrp. With
    // SIGTTOU at its default, tcsetpgrp from there would stop the leader itself.
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    // SIGUSR1 and SIGUSR2 are blocked from the fork on (run_talvo_pty).
    sigset_t events;
    sigemptyset(&events);
    sigaddset(&events, SIGCHLD);
    sigaddset(&events, SIGUSR1);
    sigaddset(&events, SIGUSR2);
    // SIGCHLD has to be blocked before the fork: a job that ends at once then leaves the signal
    // pending for sigwaitinfo instead of losing it.
    sigprocmask(SIG_BLOCK, &events, nullptr);
    // This pipe holds the job back until its process group and the terminal's foreground are
    // settled. Otherwise the program could start up before it owns the terminal.
    int go[2];
    if (pipe(go) != 0) _exit(120);
    pid_t job = fork();
    if (job == 0) {
        // With the job's own copy of the write end closed, a leader that gives up early makes the
        // read below return 0 instead of blocking for good.
        close(go[1]);
        // Both sides of the fork set the group, so it exists whichever of them runs first.
        setpgid(0, 0);
        char byte;
        if (read(go[0], &byte, 1) != 1) _exit(121);
        close(go[0]);
        // Ignored signals and the signal mask both survive an exec. Without this reset the program
        // could not be stopped by Ctrl-Z and would start with signals blocked.
        for (int sig : {SIGTTOU, SIGTTIN, SIGTSTP}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        exec_talvo(options.program.empty() ? TALVO_BINARY : options.program, args, options.env);
    }
    close(go[0]);
    setpgid(job, job);
    // In the background case the leader's own group simply keeps the foreground.
    if (options.job == Job::foreground && tcsetpgrp(0, job) != 0) _exit(122);
    if (write(go[1], "g", 1) != 1) _exit(123);
    close(go[1]);
    auto say = [](const char* text) {
        // Descriptor 0 is the terminal even when standard output goes to a file, so the markers
        // reach the screen.
        ssize_t ignored = write(0, text, std::strlen(text));
        (void)ignored;
    };
    for (;;) {
        int sig = sigwaitinfo(&events, nullptr);
        if (sig == SIGUSR1) {
            say("\r\n[fg]\r\n");
            // The foreground is handed over before SIGCONT, so the job already owns the terminal
            // when it resumes. The negative number addresses its whole process group.
            tcsetpgrp(0, job);
            kill(-job, SIGCONT);
            continue;
        }
        if (sig == SIGUSR2) {
            say("\r\n[bg]\r\n");
            kill(-job, SIGCONT);
            continue;
        }
        int status = 0;
        // Several pending SIGCHLD merge into one, so state changes are collected until none is
        // left. WUNTRACED is what makes stops show up beside exits.
        while (waitpid(job, &status, WNOHANG | WUNTRACED) == job) {
            if (WIFSTOPPED(status)) {
                // Taking the foreground back before writing means that a step waiting for
                // "[stopped]" acts only once the change is made.
                tcsetpgrp(0, getpgrp());
                say("\r\n[stopped]\r\n");
                continue;
            }
            _exit(decode_status(status));
        }
    }
}

}  // namespace

RunOptions in_dir(const std::string& cwd) {
    RunOptions options;
    options.cwd = cwd;
    options.env = {"TZ=UTC"};
    return options;
}

RunResult run_talvo(const std::vector<std::string>& args, const RunOptions& options) {
    std::string program = options.program.empty() ? TALVO_BINARY : options.program;
    TempDir scratch;
    std::string out_path = scratch.file("stdout");
    if (options.unprivileged) {
        // The run as another user must be able to enter this directory to reach what is placed in
        // it.
        chmod(scratch.path.c_str(), 0777);
        // The build tree may lie below a folder that only its owner can
        // enter: the unprivileged run gets a copy it can reach.
        if (options.program.empty()) {
            program = scratch.file("talvo");
            write_file(program, read_file(TALVO_BINARY));
            chmod(program.c_str(), 0755);
        }
    }

    int err_pipe[2];
    int out_pipe[2] = {-1, -1};
    // A failed setup returns the default result, with exit code -1 and no output.
    if (pipe(err_pipe) != 0) return {};
    if (options.out == Stdout::pipe && pipe(out_pipe) != 0) return {};

    pid_t child = fork();
    if (child == 0) {
        setsid();
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        switch (options.out) {
            case Stdout::file: {
                int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
                dup2(out, 1);
                // The umask may have taken bits from the mode given to open; fchmod is not subject
                // to it.
                if (options.unprivileged) fchmod(1, 0666);
                break;
            }
            case Stdout::pipe:
                dup2(out_pipe[1], 1);
                break;
            case Stdout::dev_null: {
                int out = open("/dev/null", O_WRONLY);
                dup2(out, 1);
                break;
            }
            case Stdout::closed:
                close(1);
                break;
        }
        dup2(err_pipe[1], 2);
        // Drops the originals of the duplicated descriptors and whatever else was inherited, so
        // the program starts with the standard ones alone.
        for (int fd = 3; fd < 256; ++fd) close(fd);
        if (options.file_size_limit >= 0) {
            // An ignored signal stays ignored across the exec, so a write beyond the limit fails
            // with EFBIG instead of killing the program. The limit also covers standard output
            // when that is a file.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.address_space_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                         static_cast<rlim_t>(options.address_space_limit)};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(124);
        }
        // The directory is entered before the identity changes, as the unprivileged user might not
        // be allowed to enter it.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        if (options.unprivileged) {
            // The user id goes last: once it is given up, the process may no longer change its
            // groups.
            if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                setresuid(65534, 65534, 65534) != 0) {
                _exit(125);
            }
        }
        exec_talvo(program, args, options.env);
    }

    // The parent must give up its write ends, or the pipes would never report end of file and the
    // loop below would run to its deadline.
    close(err_pipe[1]);
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
    if (out_pipe[0] >= 0) fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);

    RunResult result;
    bool err_open = true;
    bool out_open = out_pipe[0] >= 0;
    auto deadline = Clock::now() + std::chrono::seconds(120);
    while (err_open || out_open) {
        pollfd fds[2];
        int count = 0;
        if (err_open) fds[count++] = {err_pipe[0], POLLIN, 0};
        if (out_open) fds[count++] = {out_pipe[0], POLLIN, 0};
        // The timeout brings the loop round to the deadline check even when the program is silent.
        // Both pipes can be drained whatever poll reports, because they are non-blocking.
        poll(fds, static_cast<nfds_t>(count), 200);
        if (err_open) err_open = drain(err_pipe[0], result.console);
        if (out_open) out_open = drain(out_pipe[0], result.out);
        if (Clock::now() > deadline) {
            // The killed run is still reaped below and shows exit code 137.
            kill(child, SIGKILL);
            break;
        }
    }
    close(err_pipe[0]);
    if (out_pipe[0] >= 0) close(out_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exit_code = decode_status(status);
    // The file is read only after the child has been reaped, when its output is complete.
    if (options.out == Stdout::file) result.out = read_file(out_path);
    return result;
}

PtyResult run_talvo_pty(const std::vector<std::string>& args, const std::vector<PtyStep>& steps,
                        const PtyOptions& options) {
    PtyResult result;
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return result;
    termios before{};
    tcgetattr(slave, &before);

    // The job-control shell must not die of a step's signal that comes
    // before it is ready for it.
    sigset_t job_signals;
    sigset_t previous_mask;
    sigemptyset(&job_signals);
    if (options.job != Job::direct) {
        sigaddset(&job_signals, SIGUSR1);
        sigaddset(&job_signals, SIGUSR2);
    }
    // For a direct run the set is empty and nothing changes. Otherwise the child inherits the
    // block and keeps it, so an early signal waits for sigwaitinfo in run_as_job, while the parent
    // restores its own mask at once.
    pthread_sigmask(SIG_BLOCK, &job_signals, &previous_mask);
    pid_t child = fork();
    if (child != 0) pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    if (child == 0) {
        close(master);
        setsid();
        // Only a session leader without a terminal can acquire one this way, so setsid has to come
        // first. It is what lets the terminal's keys raise signals in the program.
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        if (!options.stdout_file.empty()) {
            int out = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            dup2(out, 1);
        } else {
            dup2(slave, 1);
        }
        dup2(slave, 2);
        for (int fd = 3; fd < 256; ++fd) close(fd);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        if (options.file_size_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.cpu_seconds >= 0) {
            // A limit of 2 gives a soft limit of 2 and a hard one of 62: SIGXCPU arrives first,
            // and a program that outlives it has a further minute of processor time.
            rlimit limit{static_cast<rlim_t>(options.cpu_seconds),
                         static_cast<rlim_t>(options.cpu_seconds + 60)};
            setrlimit(RLIMIT_CPU, &limit);
        }
        // A test started in the background by a shell without job control
        // inherits an ignored Ctrl-C and Ctrl-\, which the program keeps
        // ignoring as it should: the terminal's keys work here as at a
        // shell's prompt.
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        // Comes after the resets above, so a listed SIGINT or SIGQUIT does stay ignored.
        for (int sig : options.ignored_signals) signal(sig, SIG_IGN);
        if (options.job != Job::direct) run_as_job(args, options);
        exec_talvo(options.program.empty() ? TALVO_BINARY : options.program, args, options.env);
    }

    // The slave stays open here too, so that the terminal's settings can
    // still be read after the program has ended.
    fcntl(master, F_SETFL, O_NONBLOCK);
    size_t step = 0;
    size_t search_from = 0;
    int status = 0;
    bool exited = false;
    auto deadline = Clock::now() + std::chrono::milliseconds(options.timeout_ms);
    while (!exited) {
        pollfd fd{master, POLLIN, 0};
        poll(&fd, 1, 20);
        drain(master, result.screen);
        // One read may satisfy several steps, which then run back to back. The screen is not read
        // again in between, so output produced during a pause is searched only after the next
        // drain.
        while (step < steps.size()) {
            size_t found = result.screen.find(steps[step].wait_for, search_from);
            if (found == std::string::npos) break;
            // Text already matched is not used twice: a 5-character match at offset 100 moves the
            // search to 105, so waiting for the same prompt again needs a second appearance.
            search_from = found + steps[step].wait_for.size();
            if (steps[step].action) steps[step].action();
            if (steps[step].pause_ms > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(steps[step].pause_ms));
            }
            if (steps[step].signal != 0) {
                for (int sent = 0; sent < steps[step].signal_count; ++sent) {
                    // A short gap is waited out by the clock: a sleep
                    // would last far longer than asked.
                    auto until = Clock::now() + std::chrono::microseconds(steps[step].signal_gap_us);
                    while (sent > 0 && Clock::now() < until) {
                    }
                    // The child is not yet reaped here, so its process id is still its own. In the
                    // job modes it is the job-control leader, not the program, that receives the
                    // signal.
                    kill(child, steps[step].signal);
                }
            } else if (!steps[step].keys.empty()) {
                // Bytes written to the master pass through the terminal as typed input, so a
                // Ctrl-C byte can become SIGINT.
                ssize_t ignored = write(master, steps[step].keys.data(), steps[step].keys.size());
                (void)ignored;
            }
            ++step;
        }
        // The program's end also ends the session, even with steps left over; steps_done then
        // stays false.
        if (waitpid(child, &status, WNOHANG) == child) exited = true;
        if (!exited && Clock::now() > deadline) {
            result.timed_out = true;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            exited = true;
        }
    }
    // Picks up what was written between the last read and the exit.
    drain(master, result.screen);
    result.steps_done = step == steps.size();
    result.exit_code = decode_status(status);

    termios after{};
    tcgetattr(slave, &after);
    // Compares the mode flags and the control characters; line speeds and window size are left
    // out.
    result.settings_restored = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                               before.c_lflag == after.c_lflag && before.c_cflag == after.c_cflag &&
                               std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
    close(slave);
    close(master);
    return result;
}

std::string mask_date(const std::string& listing) {
    // The day needs two digits to match, and text without such a version line comes back
    // unchanged.
    static const std::regex date("TALVO version 1\\.2 - [A-Z][a-z]{2} \\d{2} \\d{2}:\\d{2}:\\d{2} \\d{4}");
    return std::regex_replace(listing, date, "TALVO version 1.2 - <date>");
}

std::string between(const std::string& text, const std::string& before, const std::string& after) {
    size_t start = text.find(before);
    if (start == std::string::npos) return "<" + before + " not found>";
    start += before.size();
    // The search starts behind `before`, so an earlier `after` is passed over: in "]a[b]" the text
    // between "[" and "]" is "b".
    size_t end = text.find(after, start);
    if (end == std::string::npos) return "<" + after + " not found>";
    return text.substr(start, end - start);
}

size_t count_of(const std::string& text, const std::string& needle) {
    size_t count = 0;
    // Moving on by one character counts overlapping matches too: "aa" occurs twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// Each run of other characters becomes one underscore: 3 and "no -a, empty" give
// "case3_no_a_empty". The prefix already ends in one, so leading punctuation adds nothing.
std::string test_name(size_t index, const std::string& description) {
    std::string name = "case" + std::to_string(index) + "_";
    for (char c : description) {
        // The cast matters for bytes above 127, which may be negative as char and are then outside
        // what isalnum accepts.
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        else if (name.back() != '_') name += '_';
    }
    return name;
}

// The three spaces at either end belong to the text. The extern declaration in the header gives
// this constant external linkage, which a const at namespace scope would otherwise lack.
const std::string PAGER_PROMPT =
    "   Enter=>next page, space=>next line, s=>scroll, ESC=>quit - any key pauses   ";

PtyOptions utf8_terminal(int rows, const std::string& cwd, int columns) {
    PtyOptions options;
    options.rows = rows;
    options.columns = columns;
    options.cwd = cwd;
    // LC_ALL is set beside LANG because an inherited LC_ALL would override it.
    options.env = {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TZ=UTC"};
    return options;
}

std::vector<std::string> directory_entries(const std::string& path) {
    std::vector<std::string> names;
    // The iterator gives no fixed order, hence the sort; it leaves out "." and "..", and throws if
    // the directory cannot be opened.
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Both files hold 2000 bytes of the repeating alphabet and differ at offset 1000 alone, where 1000
// % 26 = 12 makes the old byte 'M' and the new one is '#'.
LongPair::LongPair() {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += static_cast<char>('A' + i % 26);
    write_file(dir.file("old.bin"), bytes);
    bytes[1000] = '#';
    write_file(dir.file("new.bin"), bytes);
}
