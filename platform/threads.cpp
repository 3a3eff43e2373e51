// The program's worker threads (the difference search splits large levels
// across them). Signals sent to the program are handled by the main thread
// alone: a handler that gives the terminal back never runs beside another
// one, or beside the stop and continue handlers, on a second thread.
#include "platform/platform.h"

#include <csignal>

#include <pthread.h>

void host_worker_thread_start() {
    sigset_t held;
    sigfillset(&held);
    // A fault of the worker itself still reaches its handler: held back, it
    // would end the program at once.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}
