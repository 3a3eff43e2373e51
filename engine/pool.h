// A small team of worker threads that share out the chunks of one job at a
// time with the thread that asks for it (the search's own thread).
#pragma once

#include <atomic>
#include <chrono>

// Computes chunk number chunk of a job and returns flags that pool_run
// gathers with a bitwise or. thread numbers the thread that computes it (0:
// the caller, below the job's thread count): no two chunks computed at the
// same time have the same number, so a job may keep scratch space per
// thread number.
using PoolJob = int (*)(void* context, int chunk, int thread);

// The most threads a job can use, the caller included: the processors the
// process may use (affinity mask, CPU quota), at most POOL_MAX_THREADS.
constexpr int POOL_MAX_THREADS = 8;
// Jobs of more chunks than this run on the caller's thread alone.
constexpr int POOL_MAX_CHUNKS = 512;
int pool_team_size();

// Runs job(context, i) for every i in [0, chunks) on at most threads
// threads, the caller one of them, and returns the or of the results once
// every chunk is done. Chunk 0 always runs on the caller's thread (thread
// number 0), so that a job can make the checks there that only the
// caller's thread may make (break checks, the status line). Called from
// one thread only; never nested.
int pool_run(PoolJob job, void* context, int chunks, int threads);
// The threads, the caller included, that a job asking for wanted of them
// gets (fewer where no more workers could be started): a job whose chunks
// wait for one another needs one thread per chunk.
int pool_threads_ready(int wanted);
// Says that no job comes for a while: the idle workers sleep at once
// instead of spinning. The next job wakes them.
void pool_rest();
// The same for all idle workers but one, which spins on: it takes the next
// job up at once and wakes the others for it, sparing the caller the
// wake-ups.
void pool_rest_but_one();

// How long a thread that waits for work spins before it sleeps: work comes
// in quick succession during a search, and waking a sleeping thread can
// take longer than a piece of work; a longer spin takes processor time from
// the other threads where the machine's processors are shared.
constexpr auto POOL_SPIN_TIME = std::chrono::microseconds(100);

inline void pool_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until done() holds, POOL_SPIN_TIME has passed or *resting is set;
// returns done().
template <typename Done>
bool pool_spin_until(Done done, const std::atomic<int>* resting = nullptr) {
    constexpr int PAUSES_PER_CLOCK_READ = 64;
    const auto until = std::chrono::steady_clock::now() + POOL_SPIN_TIME;
    for (;;) {
        for (int i = 0; i < PAUSES_PER_CLOCK_READ; ++i) {
            if (done()) return true;
            pool_pause();
        }
        if ((resting && resting->load(std::memory_order_relaxed)) ||
            std::chrono::steady_clock::now() >= until) {
            return done();
        }
    }
}
