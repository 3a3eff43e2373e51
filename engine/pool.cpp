// The team of worker threads of the fast search.
//
// What holds:
// - One job at a time, handed out by a single thread (the search's), which
//   works on its chunks too and returns only when every chunk is done: a
//   job's context outlives every use of it.
// - Jobs are numbered (generations). Thread t of a job (the caller is 0)
//   takes the chunks t, t + T, t + 2T, ... first, so that it works on the
//   same part of the buffers from one level to the next, then any chunk
//   still untaken but chunk 0: a slow or unscheduled worker only leaves its
//   chunks to the others, and chunk 0 always runs on the caller's thread.
//   A chunk is taken by moving its word from an older generation to the
//   job's (never back from a later one), so no chunk is computed twice,
//   and a worker that wakes late for a job already finished takes nothing:
//   it reads the job's generation and chunk count from one word, and a job
//   cannot finish while one of its chunks is untaken.
// - Only the workers a job can use are started and woken: worker i takes
//   part when the job asks for more than i threads. The others sleep on.
// - Idle workers spin for a bounded time (jobs come in quick succession
//   during a search), then sleep on a word of their own; the handing-out
//   thread waits for the last chunk the same way. Where the handing-out
//   thread knows that no job comes for a while, it says so (pool_rest) and
//   the spinning workers sleep at once, or all but worker 1
//   (pool_rest_but_one). A sleeper sets its flag before it looks at its
//   word a last time and a waker looks at the flag only once the word is
//   published (both sequentially consistent), so a wake-up is never lost;
//   only the sleeper clears its flag, so a later job wakes it again.
// - A wake-up is a system call that can take the waker longer than a small
//   job: every worker that takes up a job wakes the job's helpers that
//   sleep (once each per job), and the handing-out thread wakes one itself
//   only where every helper sleeps.
// - A chunk's word holds the whole 64-bit generation, and a worker checks
//   the job's whole generation too, so a chunk that goes unused for more
//   jobs than 32 bits can count is still taken by the next job that has it.
// - Every shared word sits on a cache line of its own.
#include "engine/pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace {

struct alignas(64) Wake {
    std::atomic<uint32_t> generation{0};  // of the last job this worker was woken for
    std::atomic<int> sleeping{0};
    std::atomic<uint32_t> rung{0};  // the last job that woke it
};

struct alignas(64) ChunkWord {
    // Of the last job that took this chunk, in 64 bits: a chunk may go
    // unused for more jobs than 32 bits can count apart.
    std::atomic<uint64_t> generation{0};
};

struct Pool {
    // The job's generation (its low 32 bits) << 32 | its threads << 16 |
    // its chunks, and its whole generation, stored before.
    alignas(64) std::atomic<uint64_t> current{0};
    std::atomic<uint64_t> current_generation{0};
    alignas(64) std::atomic<int> done{0};
    std::atomic<int> caller_sleeping{0};
    alignas(64) std::atomic<int> result{0};
    // Set by pool_rest (both) and pool_rest_but_one (the second), cleared
    // by the next job: worker 1 looks at the first, the others at the
    // second.
    alignas(64) std::atomic<int> resting{0};
    std::atomic<int> resting_but_one{0};
    // The job, written before its generation is published.
    alignas(64) PoolJob job = nullptr;
    void* context = nullptr;
    uint64_t generation = 0;
    int started = 0;  // workers 1..started run
    Wake wake[POOL_MAX_THREADS];
    ChunkWord chunk[POOL_MAX_CHUNKS];
};

// Never destroyed: workers may still sleep in it while the program ends.
Pool* pool = nullptr;

// Takes chunk i for the job of this generation; false when it was taken,
// for this job or (by a worker that is late here) for a later one.
bool take_chunk(Pool* p, int i, uint64_t generation) {
    uint64_t seen = p->chunk[i].generation.load(std::memory_order_relaxed);
    while (seen < generation) {
        if (p->chunk[i].generation.compare_exchange_weak(seen, generation,
                                                         std::memory_order_acq_rel)) {
            return true;
        }
    }
    return false;
}

void compute_chunk(Pool* p, int i, int chunks, int t) {
    int flags = p->job(p->context, i, t);
    if (flags) p->result.fetch_or(flags, std::memory_order_relaxed);
    if (p->done.fetch_add(1) + 1 == chunks && p->caller_sleeping.load()) p->done.notify_one();
}

// Thread t's share of the job of this generation: its own chunks, then any
// left.
void work_on(Pool* p, uint32_t generation32, int t) {
    const uint64_t word = p->current.load(std::memory_order_acquire);
    if (static_cast<uint32_t>(word >> 32) != generation32) return;
    // A later job may have been published since: then this one is done.
    const uint64_t generation = p->current_generation.load(std::memory_order_acquire);
    if (static_cast<uint32_t>(generation) != generation32) return;
    const int threads = static_cast<int>((word >> 16) & 0xFFFF);
    const int chunks = static_cast<int>(word & 0xFFFF);
    for (int i = t; i < chunks; i += threads) {
        if (take_chunk(p, i, generation)) compute_chunk(p, i, chunks, t);
    }
    // Chunk 0 is the caller's alone (it takes it first): a job may make
    // checks there that must come from the caller's thread.
    for (int i = 1; i < chunks; ++i) {
        if (i % threads != t && take_chunk(p, i, generation)) compute_chunk(p, i, chunks, t);
    }
}

// Wakes the helpers 1..helpers of a job (but one) that sleep for it. A
// wake-up costs the waker a system call of several microseconds (more than
// a small job takes), so the caller wakes only the first sleeper and that
// one the rest, while the caller starts on its own chunks. Each sleeper is
// woken once per job (its rung word); the sleeper alone clears its flag, so
// a later job wakes it again whatever became of an earlier wake-up.
void wake_sleepers(Pool& p, uint32_t generation, int helpers, int except, bool only_one) {
    for (int id = 1; id <= helpers; ++id) {
        Wake& w = p.wake[id];
        // A worker woken early can see the job before the caller has told
        // every helper: one not yet told is left to the caller, who looks at
        // it once it has.
        if (id == except || !w.sleeping.load() || w.generation.load() != generation ||
            w.rung.exchange(generation) == generation) {
            continue;
        }
        w.generation.notify_one();
        if (only_one) return;
    }
}

void worker_main(Pool* p, int id) {
    // Signals sent to the program are the main thread's to handle.
    host_worker_thread_start();
    Wake& w = p->wake[id];
    uint32_t seen = 0;
    for (;;) {
        uint32_t now = seen;
        pool_spin_until(
            [&] {
                now = w.generation.load(std::memory_order_acquire);
                return now != seen;
            },
            id == 1 ? &p->resting : &p->resting_but_one);
        while (now == seen) {
            w.sleeping.store(1);
            w.generation.wait(seen);
            w.sleeping.store(0);
            now = w.generation.load(std::memory_order_acquire);
        }
        seen = now;
        // The others of the job that sleep may be waiting for this one to
        // wake them (a job whose chunks wait for one another needs them
        // all, even where this one comes too late for it).
        const uint64_t word = p->current.load(std::memory_order_acquire);
        if (static_cast<uint32_t>(word >> 32) == now) {
            wake_sleepers(*p, now, static_cast<int>((word >> 16) & 0xFFFF) - 1, id, false);
        }
        work_on(p, now, id);
    }
}

// Starts workers until there are wanted of them (or no more can be had).
void start_workers(Pool* p, int wanted) {
    while (p->started < wanted) {
        try {
            std::thread(worker_main, p, p->started + 1).detach();
        } catch (const std::system_error&) {
            return;  // fewer threads than hoped for: those started do the work
        }
        ++p->started;
    }
}

// Publishes the next generation as a job of this many helpers and chunks.
// A helper that is awake (not asleep) takes it up and wakes the others;
// where all of them sleep, the caller wakes one.
uint32_t publish_job(Pool& p, int helpers, int chunks) {
    p.resting.store(0, std::memory_order_relaxed);
    p.resting_but_one.store(0, std::memory_order_relaxed);
    const uint64_t full_generation = ++p.generation;
    const uint32_t generation = static_cast<uint32_t>(full_generation);
    p.current_generation.store(full_generation);
    p.current.store(static_cast<uint64_t>(generation) << 32 |
                    static_cast<uint64_t>(helpers + 1) << 16 | static_cast<uint64_t>(chunks));
    for (int id = 1; id <= helpers; ++id) p.wake[id].generation.store(generation);
    bool all_asleep = true;
    for (int id = 1; id <= helpers && all_asleep; ++id) all_asleep = p.wake[id].sleeping.load();
    if (all_asleep) wake_sleepers(p, generation, helpers, 0, true);
    return generation;
}

}  // namespace

int pool_team_size() {
    static const int size = std::clamp(host_processor_count(), 1, POOL_MAX_THREADS);
    return size;
}

int pool_run(PoolJob job, void* context, int chunks, int threads) {
    threads = std::min({threads, chunks, POOL_MAX_THREADS});
    if (threads > 1 && !pool) pool = new Pool;
    if (threads > 1) start_workers(pool, threads - 1);
    const int helpers = pool ? std::min(threads - 1, pool->started) : 0;
    if (helpers <= 0 || chunks > POOL_MAX_CHUNKS) {
        int flags = 0;
        for (int i = 0; i < chunks; ++i) flags |= job(context, i, 0);
        return flags;
    }

    Pool& p = *pool;
    p.job = job;
    p.context = context;
    p.done.store(0, std::memory_order_relaxed);
    p.result.store(0, std::memory_order_relaxed);
    const uint32_t generation = publish_job(p, helpers, chunks);

    work_on(&p, generation, 0);
    int done = 0;
    pool_spin_until(
        [&] {
            done = p.done.load(std::memory_order_acquire);
            return done >= chunks;
        },
        nullptr);
    if (done < chunks) {
        p.caller_sleeping.store(1);
        while ((done = p.done.load()) < chunks) p.done.wait(done);
        p.caller_sleeping.store(0);
    }
    return p.result.load(std::memory_order_relaxed);
}

int pool_threads_ready(int wanted) {
    wanted = std::min(wanted, POOL_MAX_THREADS);
    if (wanted <= 1) return std::max(wanted, 1);
    if (!pool) pool = new Pool;
    start_workers(pool, wanted - 1);
    return std::min(wanted, pool->started + 1);
}

void pool_rest() {
    if (!pool) return;
    pool->resting.store(1, std::memory_order_relaxed);
    pool->resting_but_one.store(1, std::memory_order_relaxed);
}

void pool_rest_but_one() {
    if (pool) pool->resting_but_one.store(1, std::memory_order_relaxed);
}
