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

void on_interrupt(int) { break_flag = 1; }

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
    if (!ignored(SIGINT)) install(SIGINT, on_interrupt, SA_RESTART);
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
