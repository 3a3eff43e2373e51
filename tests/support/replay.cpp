// Reads the listing line by line: a report heading names the stretch of
// the first file that ends the unchanged part before it, and its dump lines
// show the bytes removed from the first file and those put in from the
// second, each with the offset in its own file.
#include "tests/support/replay.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

struct DumpLine {
    long offset = -1;
    std::string bytes;
};

// "   0010:  41424344 45 ...    \"ABCDE\"": the offset and the bytes.
bool parse_dump_line(const std::string& line, DumpLine* dump) {
    if (line.size() < 9 || line.compare(0, 3, "   ") != 0) return false;
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon < 7) return false;
    char* end = nullptr;
    dump->offset = std::strtol(line.c_str() + 3, &end, 16);
    if (end != line.c_str() + colon) return false;
    size_t quote = line.find('"', colon);
    if (quote == std::string::npos) return false;
    dump->bytes.clear();
    std::string hex;
    for (size_t i = colon + 1; i < quote; ++i) {
        if (line[i] != ' ') hex += line[i];
    }
    if (hex.size() % 2 != 0) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        dump->bytes += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    }
    return true;
}

// The bytes of the dump lines from line i on, which must start at `offset`
// and follow on from one another; i is left at the first other line.
bool read_dump(const std::vector<std::string>& lines, size_t* i, long offset, std::string* bytes) {
    bytes->clear();
    DumpLine dump;
    while (*i < lines.size() && parse_dump_line(lines[*i], &dump)) {
        if (dump.offset != offset + static_cast<long>(bytes->size())) return false;
        *bytes += dump.bytes;
        ++*i;
    }
    return !bytes->empty();
}

}  // namespace

std::string replay_listing(const std::string& first, const std::string& listing,
                           std::string* fault) {
    std::vector<std::string> lines;
    {
        std::istringstream in(listing);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    auto untrue = [&](const std::string& what, size_t at) {
        *fault = what + " at line " + std::to_string(at + 1) + ": " +
                 (at < lines.size() ? lines[at] : std::string("(end)"));
        return std::string();
    };
    fault->clear();
    std::string second;
    long copied = 0;  // bytes of the first file taken so far
    for (size_t i = 0; i < lines.size();) {
        const std::string& line = lines[i];
        unsigned long from = 0, to = 0;
        bool deletes = false, inserts = false;
        long after = -1;  // the Inserted heading's position in the first file
        if (std::sscanf(line.c_str(), "Changed bytes %lX-%lX", &from, &to) == 2 ||
            std::sscanf(line.c_str(), "Deleted bytes %lX-%lX", &from, &to) == 2) {
            deletes = true;
            inserts = line[0] == 'C';
        } else if (std::sscanf(line.c_str(), "Changed byte %lX", &from) == 1 ||
                   std::sscanf(line.c_str(), "Deleted byte %lX", &from) == 1) {
            to = from;
            deletes = true;
            inserts = line[0] == 'C';
        } else if (std::sscanf(line.c_str(), "Inserted after byte %lX", &from) == 1) {
            inserts = true;
            after = static_cast<long>(from) + 1;
        } else if (line == "Inserted before byte 0000") {
            inserts = true;
            after = 0;
        } else {
            ++i;
            continue;
        }
        const size_t heading = i++;
        // The unchanged bytes before the report, then the report itself.
        const long start = deletes ? static_cast<long>(from) : after;
        if (start < copied || start > static_cast<long>(first.size())) {
            return untrue("report out of order", heading);
        }
        const long gap = start - copied;
        second += first.substr(static_cast<size_t>(copied), static_cast<size_t>(gap));
        copied = start;
        if (deletes) {
            std::string removed;
            if (to < from || !read_dump(lines, &i, start, &removed) ||
                removed.size() != to - from + 1) {
                return untrue("deleted bytes not dumped as named", heading);
            }
            if (first.compare(static_cast<size_t>(start), removed.size(), removed) != 0) {
                return untrue("dump differs from the first file", heading);
            }
            copied += static_cast<long>(removed.size());
        }
        if (inserts) {
            if (deletes) {
                if (i >= lines.size() || lines[i] != "To") return untrue("no To line", i);
                ++i;
            }
            std::string added;
            if (!read_dump(lines, &i, static_cast<long>(second.size()), &added)) {
                return untrue("inserted bytes not dumped at their offset", heading);
            }
            second += added;
        }
    }
    second += first.substr(static_cast<size_t>(copied));
    return second;
}
