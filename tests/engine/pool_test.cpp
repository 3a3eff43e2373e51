// The worker pool: every chunk of every job is computed exactly once, the
// results are gathered, and the job is finished when pool_run returns,
// across thousands of jobs in quick succession with varying chunk and
// thread counts (late workers of one job must leave the next one alone).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "engine/pool.h"

namespace {

struct CountingJob {
    std::vector<std::atomic<int>>* runs;
    int flag_chunk;  // this chunk returns 4, the others 1
    int threads;
    // Per thread number: 1 while a chunk runs under it.
    std::atomic<int>* busy;
    std::atomic<int>* misnumbered;
};

int count_chunk(void* context, int chunk, int thread) {
    CountingJob& job = *static_cast<CountingJob*>(context);
    if (thread < 0 || thread >= job.threads || job.busy[thread].exchange(1) != 0) {
        job.misnumbered->fetch_add(1);
        return 0;
    }
    (*job.runs)[static_cast<size_t>(chunk)].fetch_add(1, std::memory_order_relaxed);
    job.busy[thread].store(0);
    return chunk == job.flag_chunk ? 4 : 1;
}

TEST(Pool, EveryChunkOnceInEveryJob) {
    std::mt19937 rng(8);
    std::vector<std::atomic<int>> runs(POOL_MAX_CHUNKS);
    std::atomic<int> busy[POOL_MAX_THREADS] = {};
    std::atomic<int> misnumbered{0};
    for (int round = 0; round < 20000; ++round) {
        const int chunks = 1 + static_cast<int>(rng() % (round % 10 == 0 ? POOL_MAX_CHUNKS : 12));
        const int threads = 1 + static_cast<int>(rng() % pool_team_size());
        for (int i = 0; i < chunks; ++i) runs[static_cast<size_t>(i)].store(0);
        CountingJob job{&runs, static_cast<int>(rng() % (chunks + 1)), threads, busy, &misnumbered};
        const int flags = pool_run(count_chunk, &job, chunks, threads);
        // A chunk's thread number is below the job's thread count and held
        // by one thread at a time: the search keeps scratch buffers by it.
        ASSERT_EQ(misnumbered.load(), 0) << "round " << round;
        const bool flagged = job.flag_chunk < chunks;
        ASSERT_EQ(flags, (flagged ? 4 : 0) | (chunks > (flagged ? 1 : 0) ? 1 : 0)) << "round " << round;
        for (int i = 0; i < chunks; ++i) {
            ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1)
                << "round " << round << ", chunk " << i << " of " << chunks << ", " << threads
                << " threads";
        }
    }
}

// A job whose chunks each wait until every thread number has taken one:
// it finishes only when every worker it asks for takes part. A chunk gives
// up after a few seconds (and the others with it), so that a worker that
// never comes fails the test instead of hanging it.
struct MeetingJob {
    int threads;
    std::atomic<int> arrived[POOL_MAX_THREADS];
    std::atomic<int> gave_up{0};
};

int meet_the_others(void* context, int, int thread) {
    MeetingJob& job = *static_cast<MeetingJob*>(context);
    job.arrived[thread].store(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int t = 0; t < job.threads; ++t) {
        while (!job.arrived[t].load()) {
            if (job.gave_up.load() || std::chrono::steady_clock::now() > until) {
                job.gave_up.store(1);
                return 0;
            }
            std::this_thread::yield();
        }
    }
    return 1;
}

// Workers that have fallen asleep between jobs are woken by the next one:
// all of them asleep (the caller wakes one, that one the others) or all but
// one (which wakes the others).
TEST(Pool, SleepingWorkersAreWokenByTheNextJob) {
    const int threads = pool_team_size();
    if (threads < 2) GTEST_SKIP() << "one processor: the pool has no workers";
    for (int round = 0; round < 5; ++round) {
        MeetingJob job{threads, {}, {}};
        // The first round starts the workers; before the others they are
        // told to rest and given time to fall asleep.
        if (round > 0) {
            if (round % 2 == 1) {
                pool_rest();
            } else {
                pool_rest_but_one();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(pool_run(meet_the_others, &job, threads, threads), 1) << "round " << round;
        int arrived = 0;
        for (int t = 0; t < threads; ++t) arrived += job.arrived[t].load();
        ASSERT_EQ(arrived, threads) << "round " << round << ": " << threads - arrived
                                    << " workers never came";
        EXPECT_EQ(job.gave_up.load(), 0);
    }
}

// Chunk 0 of every job runs on the calling thread, under thread number 0:
// the search makes its break checks there. The other chunks return at
// once, so that spinning workers are free to take chunk 0 while the caller
// is still handing out the job.
struct FirstChunkJob {
    std::thread::id caller;
    std::atomic<int> elsewhere{0};
};

int note_first_chunk(void* context, int chunk, int thread) {
    FirstChunkJob& job = *static_cast<FirstChunkJob*>(context);
    if (chunk == 0 && (thread != 0 || std::this_thread::get_id() != job.caller)) {
        job.elsewhere.fetch_add(1);
    }
    return 0;
}

TEST(Pool, TheCallerRunsChunkZero) {
    const int threads = pool_team_size();
    if (threads < 2) GTEST_SKIP() << "one processor: the pool has no workers";
    FirstChunkJob job;
    job.caller = std::this_thread::get_id();
    // Jobs in quick succession keep the workers spinning, ready to pounce.
    for (int round = 0; round < 20000; ++round) {
        const int chunks = 2 + round % (2 * threads);
        pool_run(note_first_chunk, &job, chunks, threads);
        ASSERT_EQ(job.elsewhere.load(), 0) << "round " << round << ", " << chunks << " chunks";
    }
}

TEST(Pool, TeamSizeIsWithinTheBounds) {
    EXPECT_GE(pool_team_size(), 1);
    EXPECT_LE(pool_team_size(), POOL_MAX_THREADS);
}

}  // namespace
