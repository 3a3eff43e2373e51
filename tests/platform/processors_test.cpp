// The processors the program may use: the CPU quota texts of both cgroup
// versions, and the count of this process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host_internal.h"
#include "platform/platform.h"

namespace {

TEST(Processors, QuotaTexts) {
    struct Case {
        const char* text;
        int processors;
    };
    const Case cases[] = {
        {"max 100000", 0},       // no quota
        {"-1 100000", 0},        // none, as the first version writes it
        {"200000 100000", 2},
        {"150000 100000\n", 2},  // part of a processor counts as one
        {"50000 100000", 1},
        {"1600000 100000", 16},
        {"", 0},
        {"garbage", 0},
        {"100000", 0},           // no period
        {"12x 100000", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quota_processors_from(c.text), c.processors) << '"' << c.text << '"';
    }
}

TEST(Processors, AtLeastOne) { EXPECT_GE(host_processor_count(), 1); }

// A process confined to one or two processors (as by taskset) counts only
// those, however many the machine has.
TEST(Processors, TheAffinityMaskCounts) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) allowed.push_back(cpu);
    }
    for (size_t n = 1; n <= allowed.size(); ++n) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &some);
            if (sched_setaffinity(0, sizeof some, &some) != 0) _exit(99);
            _exit(host_processor_count());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(n));
    }
}

}  // namespace
