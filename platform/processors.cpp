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
// "cpu,cpuacct") or of the unified hierarchy (controller ""); empty when
// not found.
std::string own_group(const std::string& controller) {
    std::ifstream in("/proc/self/cgroup");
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

// cgroup v2: "max 100000" or "200000 100000" in cpu.max; v1: cpu.cfs_quota_us
// (-1 for none) and cpu.cfs_period_us. The group's own file is tried first,
// then the one at the root of the mount (a container often sees its own
// group there).
int quota_limit() {
    const std::string unified = own_group("");
    for (const std::string& dir : {"/sys/fs/cgroup" + unified, std::string("/sys/fs/cgroup")}) {
        std::ifstream in(dir + "/cpu.max");
        std::string text;
        if (std::getline(in, text)) return quota_processors_from(text);
    }
    const std::string group = own_group("cpu");
    for (const std::string& dir :
         {"/sys/fs/cgroup/cpu" + group, std::string("/sys/fs/cgroup/cpu"),
          "/sys/fs/cgroup/cpu,cpuacct" + group, std::string("/sys/fs/cgroup/cpu,cpuacct")}) {
        std::ifstream q(dir + "/cpu.cfs_quota_us"), p(dir + "/cpu.cfs_period_us");
        std::string quota, period;
        if (std::getline(q, quota) && std::getline(p, period)) {
            return quota_processors_from(quota + " " + period);
        }
    }
    return 0;
}

}  // namespace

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
    int quota = quota_limit();
    if (quota > 0 && quota < count) count = quota;
    return count;
}
