// The CPU quota of a process's control groups, read from a made-up control
// group tree: a quota on any group above the process's own holds it too.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_internal.h"
#include "tests/support/test_support.h"

namespace {

// Checks the processor count derived from control group quotas against small trees of files laid
// out like the kernel's. Each case pairs the text that names the process's groups with the files
// below a temporary mount, and quota_processors_in must find the smallest quota between the group
// and the root.
struct TreeCase {
    const char* description;
    const char* cgroups;  // as /proc/self/cgroup gives it
    // Pairs of a path relative to the mount and the text of that file.
    std::vector<std::pair<std::string, std::string>> files;  // below the mount
    // Zero stands for no quota at all.
    int processors;
};

TEST(QuotaTree, SmallestQuotaOnTheWayToTheRootCounts) {
    // Each quota is divided by its period and rounded up: 250000 over 100000 is 2.5 and counts as
    // 3. Of several quotas the smallest wins, so 800000 on the parent and 100000 on the group
    // itself give 1. A max, a -1 or an absent file sets no limit and the search goes on upwards.
    const TreeCase cases[] = {
        {"v2 quota on the parent only", "0::/user/job\n",
         {{"cpu.max", "max 100000"}, {"user/cpu.max", "200000 100000"}, {"user/job/cpu.max", "max 100000"}},
         2},
        {"v2 quota two levels up, own group without the controller", "0::/a/b/c\n",
         {{"a/cpu.max", "300000 100000"}, {"a/b/c/cgroup.procs", ""}},
         3},
        {"v2 own quota smaller than the parent's", "0::/a/b\n",
         {{"a/cpu.max", "800000 100000"}, {"a/b/cpu.max", "100000 100000"}},
         1},
        {"v2 parent's quota smaller than the own", "0::/a/b/\n",
         {{"a/cpu.max", "150000 100000"}, {"a/b/cpu.max", "600000 100000"}},
         2},
        {"v2 own group missing below the mount: the root counts", "0::/outside/job\n",
         {{"cpu.max", "400000 100000"}},
         4},
        {"v2 no quota anywhere", "0::/a/b\n",
         {{"cpu.max", "max 100000"}, {"a/cpu.max", "max 100000"}, {"a/b/cpu.max", "max 100000"}},
         0},
        {"v1 quota on the parent only", "12:cpu,cpuacct:/batch/job\n11:memory:/batch/job\n",
         {{"cpu,cpuacct/batch/cpu.cfs_quota_us", "250000"},
          {"cpu,cpuacct/batch/cpu.cfs_period_us", "100000"},
          {"cpu,cpuacct/batch/job/cpu.cfs_quota_us", "-1"},
          {"cpu,cpuacct/batch/job/cpu.cfs_period_us", "100000"}},
         3},
        {"v1 quota at the mount's root, own none", "4:cpuacct,cpu:/x\n",
         {{"cpu/cpu.cfs_quota_us", "100000"},
          {"cpu/cpu.cfs_period_us", "100000"},
          {"cpu/x/cpu.cfs_quota_us", "-1"},
          {"cpu/x/cpu.cfs_period_us", "100000"}},
         1},
        {"hybrid: unified tree without quota, v1 parent with one", "0::/a/b\n3:cpu:/a/b\n",
         {{"cpu.max", "max 100000"}, {"cpu/a/cpu.cfs_quota_us", "500000"}, {"cpu/a/cpu.cfs_period_us", "100000"}},
         5},
    };
    for (const TreeCase& c : cases) {
        // A new root for each case keeps the files of one from limiting the next.
        TempDir root;
        for (const auto& [name, text] : c.files) {
            // A path such as user/job/cpu.max needs its group directories before the file can be
            // written.
            std::filesystem::create_directories(std::filesystem::path(root.file(name)).parent_path());
            write_file(root.file(name), text + "\n");
        }
        EXPECT_EQ(quota_processors_in(root.path, c.cgroups), c.processors) << c.description;
    }
}

}  // namespace
