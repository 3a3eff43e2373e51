// What the source files of the host layer share with each other (and with
// the host layer's own tests). Nothing outside platform/ and tests/platform/
// includes this header.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// ------------------------------------------------------- terminal.cpp

// How the console reaches the user.
enum ConsoleMode {
    CONSOLE_STDERR,    // no terminal: plain text on standard error
    CONSOLE_TERMINAL,  // the controlling terminal, with escape sequences
    CONSOLE_DUMB,      // a terminal that takes no escape sequences at all
};

ConsoleMode console_mode();
// The console's descriptor (standard error when there is no terminal).
int console_descriptor();
// Puts the terminal into key-by-key mode (non-canonical, no echo, signals
// kept). False when there is no terminal to do it on.
bool terminal_enter_key_mode();
// Writes out what the console buffer holds; for the handlers of signals
// that end the program. Async-signal-safe.
void console_flush_signal_safe();
// Gives the terminal back as it was found: colours, cursor, settings.
// Async-signal-safe. When final is true the console also forgets that it
// changed anything, so that a second call writes nothing.
void terminal_restore_signal_safe(bool final);
// Clears the line the cursor stands on when it stands at its start: what a
// status line showed there is not left behind when a break ends the run.
void console_clear_status_line();
// The same for a handler of a signal that ends the run. Async-signal-safe.
void console_clear_status_line_signal_safe();
// Puts the program's mode back after a stop: key-by-key mode, hidden cursor
// and colours, but only while the program owns the terminal's foreground.
// Async-signal-safe.
void terminal_resume_signal_safe();

// Writes the SGR sequence that selects the attribute into out (at least 20
// bytes) and returns its length. 07h gives the terminal's own colours.
size_t format_sgr(int attr, char* out);
// Points the console at an open descriptor, for the tests: the mode, the
// character set and the height are given; LF keeps the column.
void console_attach_for_test(int fd, ConsoleMode mode, bool utf8, int rows);

// ----------------------------------------------------------- text.cpp

// Takes the terminal's character set from the locale; host_start calls it.
void text_start();

// ------------------------------------------------------- keyboard.cpp

// The key code of one byte read from the terminal (not Esc sequences).
uint16_t key_code_for_byte(unsigned char c);
// For bytes that begin with Esc: the length of the key they hold. 1 means
// an Esc key of its own; more than 1 a complete escape sequence (a function
// or cursor key); 0 that the sequence is not complete yet.
size_t escape_sequence_length(const unsigned char* bytes, size_t count);
// Forgets bytes read ahead from the terminal (for the tests).
void keyboard_reset();

// -------------------------------------------------------- signals.cpp

// Installs the handlers for break, termination, stop and continue.
void signals_install(bool have_terminal);
bool break_recorded();
void break_consume();
// Brackets a call that may wait for as long as another party likes (a read
// of a file on a device that has nothing to give): a break that arrives
// while it waits ends the run at once, as the next break check would.
void blocking_wait_begin();
void blocking_wait_end();
// Adds to the set every signal whose default action ends the program:
// all but those that stop or continue it or are ignored by default, with
// SIGINT and the real-time signals. (Inline: the file services hold these
// back too, and are linked without the terminal services.)
inline void signals_add_ending(sigset_t* set) {
    sigset_t all;
    sigfillset(&all);
    for (int sig : {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD, SIGURG, SIGWINCH}) {
        sigdelset(&all, sig);
    }
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&all, sig) == 1) sigaddset(set, sig);
    }
}

// ---------------------------------------------------------- files.cpp

// Reopens closed standard descriptors on /dev/null, so that no file opened
// later can take their place. Standard output that was closed stays
// unusable for writing and is no device.
void files_check_standard_descriptors();

// ---------------------------------------------------------- clock.cpp

// The DOS time and date words of a moment, in local time, clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
void dos_time_words(std::time_t moment, uint16_t* time, uint16_t* date);
// The moment that DOS time and date words name, in local time. False when
// the words do not name a valid date and time.
bool dos_words_to_time(uint16_t time, uint16_t date, std::time_t* moment);

// -------------------------------------------------------- program.cpp

// Removes the temporary copy of a file replacement in progress, if any.
// Async-signal-safe.
void program_remove_temporary_signal_safe();
// Argument 0 as a path: itself when it holds a "/", else the first
// executable file of that name along PATH; empty when there is none.
std::string program_path_from_argv0(const char* argv0);

// ----------------------------------------------------- processors.cpp

// The processors' worth of time that a CPU quota allows, from the text of
// cgroup v2's cpu.max ("QUOTA PERIOD" or "max PERIOD") or v1's quota and
// period joined by a space (a quota of -1: none): the quota over the
// period, rounded up. 0 when there is no quota or the text is not one.
int quota_processors_from(const std::string& text);
// The processors' worth of time that the smallest CPU quota on the way from
// this process's groups up to the roots of their hierarchies allows, with
// the control group file system mounted at root (cgroup v2 there, v1 in
// root/cpu or root/cpu,cpuacct) and cgroups the text of /proc/self/cgroup.
// 0 when no group on the way has a quota.
int quota_processors_in(const std::string& root, const std::string& cgroups);
