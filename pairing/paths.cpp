// What a path denotes (classify_path, with a one-entry cache) and how a
// path is taken apart into directory, name and extension and put together
// again. "/" is the only separator; there are no drives, so the drive part
// is always empty and ":" and "\" are ordinary characters.
#include "pairing/pairing.h"

#include "platform/platform.h"

#include <string>

namespace {

// The last path asked about and the class given for it. The empty path
// with class 0 is the starting state, so an empty path asked about before
// any other path gives 0 without a search.
std::string last_classified_path;
int last_path_class = PATH_UNKNOWN;

bool is_separator(char c) { return c == '/'; }

// True when the text ends in a "." or ".." that stands alone: the text is
// just that, or it follows a separator.
bool ends_in_directory_reference(const std::string& text) {
    size_t length = text.size();
    if (length == 0 || text[length - 1] != '.') return false;
    size_t start = length - 1;
    if (start > 0 && text[start - 1] == '.') start -= 1;
    return start == 0 || is_separator(text[start - 1]);
}

bool has_wildcard(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

}  // namespace

int path_split(const char* path, PathParts* parts) {
    *parts = PathParts{};
    // A name is taken as written: a blank at its start is part of it.
    std::string text = path ? path : "";

    if (ends_in_directory_reference(text)) {
        // ".", "..", "sub/..": all of it names a directory.
        parts->directory = text;
    } else {
        size_t slash = text.find_last_of('/');
        std::string component = text;
        if (slash != std::string::npos) {
            parts->directory = text.substr(0, slash + 1);
            component = text.substr(slash + 1);
        }
        size_t dot = component.find_last_of('.');
        if (dot != std::string::npos) {
            parts->extension = component.substr(dot);
            component.erase(dot);
        }
        if (ends_in_directory_reference(parts->directory + component)) {
            // What is left before the extension is itself "." or "..":
            // "..." is the directory ".." with the extension ".".
            parts->directory += component;
        } else {
            parts->name = component;
        }
    }

    int flags = 0;
    if (has_wildcard(parts->name) || has_wildcard(parts->extension)) flags |= HAS_WILDCARDS;
    if (!parts->extension.empty()) flags |= HAS_EXTENSION;
    if (!parts->name.empty()) flags |= HAS_NAME;
    if (!parts->directory.empty()) flags |= HAS_DIRECTORY;
    return flags;
}

std::string path_merge(const std::string& drive, const std::string& directory,
                       const std::string& name, const std::string& extension) {
    std::string path = drive;
    if (!directory.empty()) {
        path += directory;
        if (!is_separator(directory.back())) path += '/';
    }
    path += name;
    if (!extension.empty()) {
        if (extension.front() != '.') path += '.';
        path += extension;
    }
    return path;
}

int classify_path(const char* path) {
    std::string text = path ? path : "";
    if (text == last_classified_path) return last_path_class;
    last_classified_path = text;

    PathParts parts;
    int flags = path_split(text.c_str(), &parts);
    FindRecord found;
    int path_class;
    if (flags & HAS_WILDCARDS) {
        // A pattern counts only when it matches a file; directories that
        // match it are not asked for.
        path_class = dos_find_first(text.c_str(), MASK_FILES, &found) == 0 ? PATH_FILES : PATH_MISSING;
    } else if (dos_find_first(text.c_str(), MASK_FILES_AND_DIRECTORIES, &found) == 0) {
        path_class = (found.attribute & ATTR_DIRECTORY) ? PATH_DIRECTORY : PATH_FILES;
    } else if (flags & (HAS_NAME | HAS_EXTENSION)) {
        path_class = PATH_MISSING;
    } else {
        // A root, ".", ".." or a path ending in "/": a directory when at
        // least one file lies directly in it.
        std::string all_files = path_merge(parts.drive, parts.directory, "*", ".*");
        path_class = dos_find_first(all_files.c_str(), MASK_FILES, &found) == 0 ? PATH_DIRECTORY
                                                                                 : PATH_MISSING;
    }
    last_path_class = path_class;
    return path_class;
}
