// The processors the program may use: those of its affinity mask, fewer
// where a CPU quota of its control group allows less time than that.
#include "platform/platform.h"
#include "platform/host_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sched.h>

namespace {

// The group path of this process for the controller (cgroup v1, e.g.
// "cpu,cpuacct") or of the unified hierarchy (controller ""), from the text
// of /proc/self/cgroup; empty when not found.
std::string own_group(const std::string& cgroups, const std::string& controller) {
    std::istringstream in(cgroups);
    std::string line;
    while (std::getline(in, line)) {
        // hierarchy-id:controller-list:path
        size_t first = line.find(':');
        size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::string list = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (controller.empty()) {
            if (list.empty()) return path;
            continue;
        }
        std::stringstream names(list);
        std::string name;
        while (std::getline(names, name, ',')) {
            if (name == controller) return path;
        }
    }
    return "";
}

// Processors' worth of time that a quota of quota per period allows; 0
// when there is no quota.
int quota_processors(double quota, double period) {
    if (quota <= 0 || period <= 0) return 0;
    return std::max(1, static_cast<int>(std::ceil(quota / period)));
}

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

std::string whole_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A quota anywhere on the way from the group to the root of its hierarchy
// holds the group's processes too: the smallest of them counts. The group's
// path may not exist below the mount (a container sees its own group as
// the root); the walk then finds only what lies above it. 0 when there is
// no quota at all.
template <typename ReadQuota>
int smallest_quota_up_from(const std::string& mount, std::string group, ReadQuota read_quota) {
    int smallest = 0;
    for (;;) {
        while (!group.empty() && group.back() == '/') group.pop_back();
        int quota = read_quota(mount + group);
        if (quota > 0 && (smallest == 0 || quota < smallest)) smallest = quota;
        if (group.empty()) return smallest;
        size_t slash = group.rfind('/');
        group.erase(slash == std::string::npos ? 0 : slash);
    }
}

}  // namespace

// cgroup v2: "max 100000" or "200000 100000" in cpu.max; v1: cpu.cfs_quota_us
// (-1 for none) and cpu.cfs_period_us. The unified hierarchy counts where it
// holds the cpu controller (its root has cpu.max, or a group on the way has).

int quota_processors_in(const std::string& root, const std::string& cgroups) {
    int unified = smallest_quota_up_from(root, own_group(cgroups, ""), [](const std::string& dir) {
        return quota_processors_from(first_line(dir + "/cpu.max"));
    });
    if (unified > 0) return unified;
    const std::string group = own_group(cgroups, "cpu");
    for (const char* mount : {"/cpu", "/cpu,cpuacct"}) {
        int v1 = smallest_quota_up_from(root + mount, group, [](const std::string& dir) {
            return quota_processors_from(first_line(dir + "/cpu.cfs_quota_us") + " " +
                                         first_line(dir + "/cpu.cfs_period_us"));
        });
        if (v1 > 0) return v1;
    }
    return 0;
}

int quota_processors_from(const std::string& text) {
    std::istringstream in(text);
    std::string quota;
    double period = 0;
    if (!(in >> quota >> period) || quota == "max") return 0;
    char* end = nullptr;
    double value = std::strtod(quota.c_str(), &end);
    if (end == quota.c_str() || *end != '\0') return 0;
    return quota_processors(value, period);
}

int host_processor_count() {
    int count = 1;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        count = std::max(1, CPU_COUNT(&mask));
    }
    int quota = quota_processors_in("/sys/fs/cgroup", whole_file("/proc/self/cgroup"));
    if (quota > 0 && quota < count) count = quota;
    return count;
}
