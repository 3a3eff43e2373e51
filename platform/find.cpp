// Directory search with name.extension wildcard patterns. The entries of a
// directory come in byte order of their names, so that every run pairs the
// files in the same order; only regular files and directories are found.
#include "platform/platform.h"
#include "platform/host_internal.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Matches one part (name or extension) of a pattern against the same part
// of a name: "*" matches any run, "?" one character, or nothing once the
// name part is used up. Greedy, returning only to the last star, so that a
// hostile pattern costs at most pattern length times name length.
bool match_part(const char* pattern, size_t pattern_length, const char* text, size_t text_length) {
    size_t p = 0;
    size_t t = 0;
    size_t star = SIZE_MAX;
    size_t star_text = 0;
    while (t < text_length) {
        if (p < pattern_length && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern_length && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != SIZE_MAX) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern_length && (pattern[p] == '*' || pattern[p] == '?')) ++p;
    return p == pattern_length;
}

// A text split at its last dot: the name before it and the extension after
// it (empty without a dot).
struct NameParts {
    const char* name;
    size_t name_length;
    const char* extension;
    size_t extension_length;
};

NameParts split_at_last_dot(const char* text) {
    size_t length = std::strlen(text);
    const char* dot = std::strrchr(text, '.');
    if (!dot) return {text, length, text + length, 0};
    size_t name_length = static_cast<size_t>(dot - text);
    return {text, name_length, dot + 1, length - name_length - 1};
}

// What the search takes of an entry, with links followed: 0 for a regular
// file, ATTR_DIRECTORY for a directory, -1 for anything else (FIFOs,
// sockets, devices, broken links), which is never returned.
int entry_kind(const std::string& path, struct stat* info) {
    if (stat(path.c_str(), info) != 0) return -1;
    if (S_ISREG(info->st_mode)) return 0;
    if (S_ISDIR(info->st_mode)) return ATTR_DIRECTORY;
    return -1;
}

void clear_record(FindRecord* record) {
    record->attribute = 0;
    record->time = 0;
    record->date = 0;
    record->size = 0;
    record->name.clear();
    record->matches.clear();
    record->mask = 0;
    record->next = 0;
    record->directory.clear();
}

}  // namespace

bool wildcard_match(const char* pattern_component, const char* name) {
    NameParts pattern = split_at_last_dot(pattern_component);
    NameParts entry = split_at_last_dot(name);
    return match_part(pattern.name, pattern.name_length, entry.name, entry.name_length) &&
           match_part(pattern.extension, pattern.extension_length, entry.extension, entry.extension_length);
}

int dos_find_first(const char* pattern, int mask, FindRecord* record) {
    clear_record(record);
    std::string path = pattern ? pattern : "";
    size_t slash = path.rfind('/');
    std::string component = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash != std::string::npos) record->directory = path.substr(0, slash + 1);
    if (component.empty() || component == "." || component == "..") return -1;

    std::vector<std::string> names;
    if (component.find_first_of("*?") == std::string::npos) {
        // A plain name is looked up directly: this also works in a
        // directory that may be searched but not listed.
        names.push_back(component);
    } else {
        DIR* listing = opendir(record->directory.empty() ? "." : record->directory.c_str());
        if (!listing) return -1;
        while (struct dirent* entry = readdir(listing)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            if (wildcard_match(component.c_str(), name)) names.emplace_back(name);
        }
        closedir(listing);
        std::sort(names.begin(), names.end());
    }

    // The entries are looked at one by one as the search reaches them, so
    // that a test for any match, or a loop over a large directory, costs one
    // look per entry returned rather than one for every entry up front.
    record->matches = std::move(names);
    record->mask = mask;
    return dos_find_next(record);
}

int dos_find_next(FindRecord* record) {
    bool want_directories = (record->mask & ATTR_DIRECTORY) != 0;
    while (record->next < record->matches.size()) {
        size_t index = record->next++;
        struct stat info;
        int kind = entry_kind(record->directory + record->matches[index], &info);
        if (kind < 0 || (kind == ATTR_DIRECTORY && !want_directories)) continue;
        record->attribute = static_cast<uint8_t>(kind);
        record->size = info.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.st_size);
        dos_time_words(info.st_mtim.tv_sec, &record->time, &record->date);
        record->name = record->matches[index];
        return 0;
    }
    return -1;
}
