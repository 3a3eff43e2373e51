// Directory search with name.extension wildcard patterns. The entries of a
// directory come in byte order of their names, so that every run pairs the
// files in the same order; only regular files and directories are found.
#include "platform/platform.h"
#include "platform/host_internal.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// ------------------------------------------------ the directory listings
//
// Pairing a pattern with a pattern looks up the counterpart of every file
// with a wildcard search of its own in the same directory. So that such a
// run does not read and sort the whole directory once per pair, a directory
// is read once and every later wildcard search in it is answered from what
// was read.
//
// What is kept: per directory, every name it held but "." and "..", sorted
// in byte order, as one block of NUL-terminated names with their offsets,
// and the device, inode and modification time that the directory had just
// before it was read.
// When it is valid: while the directory searched has that device, inode and
// modification time (any entry added, removed or renamed changes the time),
// and only when that time lay at least TRUSTED_AGE seconds in the past when
// the directory was read: a change within the clock granularity of the file
// system (up to two seconds) could leave the time as it was. A listing that
// is not valid is read anew by the search that finds it so; one read too
// soon after a change serves only the search that read it. Entries are still
// examined (stat) one by one when a search reaches them. At most
// MAX_LISTINGS directories are kept; the one used longest ago gives way.
struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified = {};
    bool trusted = false;
    std::string names;
    std::vector<uint32_t> starts;
    uint64_t last_use = 0;
};

constexpr size_t MAX_LISTINGS = 8;
constexpr time_t TRUSTED_AGE = 2;
std::vector<Listing> listings;
uint64_t listing_uses = 0;

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads the directory, as it is described by info, into the listing; false
// when it cannot be read.
bool read_listing(const std::string& directory, const struct stat& info, Listing* listing) {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Only a directory is opened (O_DIRECTORY), and never as a terminal.
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    DIR* handle = fd < 0 ? nullptr : fdopendir(fd);
    if (!handle) {
        if (fd >= 0) close(fd);
        return false;
    }
    while (struct dirent* entry = readdir(handle)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        listing->starts.push_back(static_cast<uint32_t>(listing->names.size()));
        listing->names.append(name);
        listing->names.push_back('\0');
    }
    closedir(handle);
    const char* base = listing->names.data();
    // strcmp compares the bytes as unsigned characters: byte order.
    std::sort(listing->starts.begin(), listing->starts.end(),
              [base](uint32_t a, uint32_t b) { return std::strcmp(base + a, base + b) < 0; });
    listing->device = info.st_dev;
    listing->inode = info.st_ino;
    listing->modified = info.st_mtim;
    listing->trusted = info.st_mtim.tv_sec + TRUSTED_AGE < now.tv_sec;
    return true;
}

// The valid listing of the directory, read now if need be; null when the
// directory cannot be read.
const Listing* directory_listing(const std::string& directory) {
    struct stat info;
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
    Listing* slot = nullptr;
    for (Listing& listing : listings) {
        if (listing.device != info.st_dev || listing.inode != info.st_ino) continue;
        if (listing.trusted && same_time(listing.modified, info.st_mtim)) {
            listing.last_use = ++listing_uses;
            return &listing;
        }
        slot = &listing;
        break;
    }
    if (!slot && listings.size() < MAX_LISTINGS) {
        listings.emplace_back();
        slot = &listings.back();
    } else if (!slot) {
        slot = &*std::min_element(listings.begin(), listings.end(),
                                  [](const Listing& a, const Listing& b) {
                                      return a.last_use < b.last_use;
                                  });
    }
    *slot = Listing();
    if (!read_listing(directory, info, slot)) return nullptr;
    slot->last_use = ++listing_uses;
    return slot;
}

// The names of the listing that the pattern component matches, in byte
// order. Every name that matches begins with the part of the pattern's name
// before its first wildcard, so only the names that begin so are tried.
std::vector<std::string> matching_names(const Listing& listing, const std::string& component) {
    size_t dot = component.rfind('.');
    std::string name_part = dot == std::string::npos ? component : component.substr(0, dot);
    std::string prefix = name_part.substr(0, name_part.find_first_of("*?"));
    const char* base = listing.names.data();
    auto first = std::lower_bound(listing.starts.begin(), listing.starts.end(), prefix,
                                  [base](uint32_t start, const std::string& text) {
                                      return std::strcmp(base + start, text.c_str()) < 0;
                                  });
    std::vector<std::string> names;
    for (auto at = first; at != listing.starts.end(); ++at) {
        const char* name = base + *at;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) break;
        if (wildcard_match(component.c_str(), name)) names.emplace_back(name);
    }
    return names;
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
        const Listing* listing =
            directory_listing(record->directory.empty() ? "." : record->directory);
        if (!listing) return -1;
        names = matching_names(*listing, component);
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
        record->size = static_cast<int64_t>(info.st_size);
        dos_time_words(info.st_mtim.tv_sec, &record->time, &record->date);
        record->name = record->matches[index];
        return 0;
    }
    return -1;
}
