// Break handling and the signals that end, stop or continue the program.
// Ctrl-C is only recorded when it arrives; dos_break_check and the key
// reading act on it. Every other signal that would end the program first
// gives the terminal back and removes a half-made file copy, then ends it
// by that same signal. A file that grows beyond the size limit is a failing
// write (EFBIG), reported like a full disk, not a signal.
#include "platform/platform.h"
#include "platform/host_internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <pthread.h>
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

// Synchronous faults and abort: a memory checker may have taken these
// before the program starts.
bool is_crash_signal(int sig) {
    switch (sig) {
        case SIGABRT: case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL: case SIGSYS: case SIGTRAP:
            return true;
        default:
            return false;
    }
}

// Set once a handler below has begun to give the terminal back.
std::atomic<int> ending_begun{0};
static_assert(std::atomic<int>::is_always_lock_free);

void on_fatal_signal(int sig) {
    // Every signal is held while this runs (the action's mask), so that no
    // second one, of any kind, can end the program half-way or take the
    // terminal again through the stop and continue handlers.
    if (ending_begun.exchange(1) != 0) {
        // A fault of another thread while the first handler runs: that one
        // ends the program.
        for (;;) pause();
    }
    program_remove_temporary_signal_safe();
    console_flush_signal_safe();
    terminal_restore_signal_safe(true);
    // Die by the same signal, so that the exit status shows it: the default
    // action comes back only now, and the signal raised again waits until
    // it is let through.
    struct sigaction default_action;
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    default_action.sa_flags = 0;
    sigaction(sig, &default_action, nullptr);
    raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + sig);
}

// For the break, stop and continue handlers: a signal that would end the
// program waits until the terminal's state is whole again.
void install_holding_ending(int sig, void (*handler)(int), int flags = SA_RESTART) {
    struct sigaction action;
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    signals_add_ending(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

void install_fatal(int sig) {
    struct sigaction action;
    action.sa_handler = on_fatal_signal;
    sigfillset(&action.sa_mask);
    action.sa_flags = 0;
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
    // Stop for real: the default action, with the signal let through. The
    // continue handler waits until this one is in place again, so that the
    // terminal is taken back only once a further stop would give it back:
    // a stop that comes between the two finds the default action and the
    // terminal still the user's.
    sigset_t stop, resume;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigemptyset(&resume);
    sigaddset(&resume, SIGCONT);
    sigprocmask(SIG_BLOCK, &resume, nullptr);
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    // Here after SIGCONT (or at once when the stop was refused, as for a
    // process group without a shell to continue it).
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    install_holding_ending(SIGTSTP, on_stop);
    terminal_resume_signal_safe();
    errno = saved_errno;
    // The mask of the interrupted code comes back on return: a stop typed
    // meanwhile runs this handler again, and the continue handler takes the
    // terminal (already taken) once more.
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
    // with EINTR always carries a recorded break. The ending signals wait
    // while the handler runs, as it may end the run itself.
    if (!ignored(SIGINT)) install_holding_ending(SIGINT, on_interrupt, 0);
    // A write beyond the file size limit then fails with EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    // Every other signal that would end the program gives the terminal back
    // first. A crash or an abort (an exception nobody caught) does so too,
    // before it ends the program the usual way, unless a memory checker
    // handles it.
    sigset_t ending;
    sigemptyset(&ending);
    signals_add_ending(&ending);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGINT || sig == SIGXFSZ || sigismember(&ending, sig) != 1) continue;
        if (is_crash_signal(sig) ? still_default(sig) : !ignored(sig)) install_fatal(sig);
    }
    if (have_terminal) {
        if (!ignored(SIGTSTP)) install_holding_ending(SIGTSTP, on_stop);
        install_holding_ending(SIGCONT, on_continue);
    }
}

// Signals sent to the program are handled by the main thread alone: a
// handler that gives the terminal back never runs beside another one, or
// beside the stop and continue handlers, on a worker thread.
void host_worker_thread_start() {
    sigset_t held;
    sigfillset(&held);
    // A fault of the worker itself still reaches its handler: held back, it
    // would end the program at once.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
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

bool host_break_recorded() { return break_flag != 0; }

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
