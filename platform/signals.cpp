// Break handling and the signals that end, stop or continue the program.
// Ctrl-C is only recorded when it arrives; dos_break_check and the key
// reading act on it. Every signal that ends the program first gives the
// terminal back and removes a half-made file copy.
#include "platform/platform.h"
#include "platform/host_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace {

volatile sig_atomic_t break_flag = 0;
// Non-zero while a break is to end the run as soon as it arrives: for the
// whole run once the listing is known to be redirected, where the next
// break check could do nothing else with it, and during a read that may
// wait for ever.
volatile sig_atomic_t break_ends_at_once = 0;
volatile sig_atomic_t blocking_waits = 0;

// What dos_break_check does when it finds a break, from inside a handler.
void end_by_break_signal_safe() {
    console_flush_signal_safe();
    console_clear_status_line_signal_safe();
    terminal_restore_signal_safe(true);
    program_remove_temporary_signal_safe();
    _exit(130);
}

void on_interrupt(int) {
    break_flag = 1;
    if (break_ends_at_once || blocking_waits > 0) end_by_break_signal_safe();
}

void on_fatal_signal(int sig) {
    program_remove_temporary_signal_safe();
    console_flush_signal_safe();
    terminal_restore_signal_safe(true);
    // Die by the same signal, so that the exit status shows it.
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

void install(int sig, void (*handler)(int), int flags) {
    struct sigaction action;
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

void on_continue(int) {
    int saved_errno = errno;
    terminal_resume_signal_safe();
    errno = saved_errno;
}

void on_stop(int) {
    int saved_errno = errno;
    terminal_restore_signal_safe(false);
    // Stop for real: the default action, with the signal let through.
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    // Here after SIGCONT (or at once when the stop was refused, as for a
    // process group without a shell to continue it).
    install(SIGTSTP, on_stop, SA_RESTART);
    terminal_resume_signal_safe();
    errno = saved_errno;
}

// A signal ignored when the program started (nohup, a background job)
// stays ignored.
bool ignored(int sig) {
    struct sigaction current;
    return sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_IGN;
}

// True when nothing has taken the signal yet (a memory checker may have).
bool still_default(int sig) {
    struct sigaction current;
    return sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_DFL;
}

}  // namespace

void signals_install(bool have_terminal) {
    // Without SA_RESTART: a read or write that waits is interrupted by a
    // break, so that it can end the run. Every other handler that returns
    // restarts what it interrupted, so an interrupted call that comes back
    // with EINTR always carries a recorded break.
    if (!ignored(SIGINT)) install(SIGINT, on_interrupt, 0);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        if (!ignored(sig)) install(sig, on_fatal_signal, SA_RESETHAND | SA_NODEFER);
    }
    // A crash or an abort (an exception nobody caught) gives the terminal
    // back too, before it ends the program the usual way.
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        if (still_default(sig)) install(sig, on_fatal_signal, SA_RESETHAND | SA_NODEFER);
    }
    if (have_terminal) {
        if (!ignored(SIGTSTP)) install(SIGTSTP, on_stop, SA_RESTART);
        install(SIGCONT, on_continue, SA_RESTART);
    }
}

bool break_recorded() { return break_flag != 0; }

void host_break_ends_at_once() {
    break_ends_at_once = 1;
    if (break_flag) end_by_break_signal_safe();
}

void blocking_wait_begin() {
    blocking_waits = blocking_waits + 1;
    if (break_flag) end_by_break_signal_safe();
}

void blocking_wait_end() { blocking_waits = blocking_waits - 1; }
void break_consume() { break_flag = 0; }

void dos_break_check() {
    // The status line and what else waits for the screen goes out here, so
    // that it shows during long searches.
    console_flush();
    if (!break_flag) return;
    console_clear_status_line();
    terminal_restore_signal_safe(true);
    program_remove_temporary_signal_safe();
    _exit(130);
}
