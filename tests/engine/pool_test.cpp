// The worker pool: every chunk of every job is computed exactly once, the
// results are gathered, and the job is finished when pool_run returns,
// across thousands of jobs in quick succession with varying chunk and
// thread counts (late workers of one job must leave the next one alone).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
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

TEST(Pool, TeamSizeIsWithinTheBounds) {
    EXPECT_GE(pool_team_size(), 1);
    EXPECT_LE(pool_team_size(), POOL_MAX_THREADS);
}

}  // namespace
