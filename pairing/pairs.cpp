// How the two file-name arguments become a sequence of file pairs: each
// file that the first name matches is compared with the counterpart that
// the second name designates.
#include "pairing/pairing.h"

#include "console/errors.h"
#include "console/text.h"
#include "engine/engine.h"
#include "platform/platform.h"

#include <algorithm>
#include <string>

int name_width = 12;

std::string directory_pattern(const char* argument, bool second_name) {
    PathParts parts;
    path_split(argument, &parts);
    std::string directory = parts.directory;
    if (second_name) {
        // Only a directory reference such as "." or "sub/." loses its final
        // dot; in "..d" (directory "." and extension ".d") the dot belongs
        // to the directory's own name, and ".." stays as it is.
        size_t length = directory.size();
        if (parts.name.empty() && parts.extension.empty() && length > 0 &&
            directory[length - 1] == '.' && (length == 1 || directory[length - 2] != '.')) {
            directory.pop_back();
        }
        if (directory == "./") directory.clear();
    }
    std::string joined = directory + parts.name + parts.extension;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    return path_merge(parts.drive, joined, "*", ".*");
}

namespace {

// Ends the run when the argument (or the pattern made of it) matches no
// file, with the message that says why.
void require_files(const char* argument, int argument_class, const std::string& pattern) {
    if (classify_path(pattern.c_str()) == PATH_FILES) return;
    PathParts parts;
    std::string message;
    if (argument_class == PATH_DIRECTORY) {
        message = format_text("no files found at %s", argument);
    } else if (path_split(pattern.c_str(), &parts) & HAS_WILDCARDS) {
        message = format_text("no files match %s", argument);
    } else {
        message = format_text("file %s wasn't found", argument);
    }
    fatal_error(message.c_str(), false);
}

// The directory that a search over the pattern lists, as written in the
// pattern: everything up to its last "/". It is the directory part of the
// pattern except where the final name looks like a directory reference with
// an extension ("..." or "sub/..x"), which path_split counts as directory.
std::string search_directory(const std::string& pattern) {
    PathParts parts;
    path_split(pattern.c_str(), &parts);
    std::string directory = parts.directory;
    if (!directory.empty() && directory.back() != '/') {
        size_t slash = directory.find_last_of('/');
        directory.erase(slash == std::string::npos ? 0 : slash + 1);
    }
    return directory;
}

}  // namespace

int name_column_width(const char* first_pattern, const char* second_pattern) {
    PathParts first, second;
    path_split(first_pattern, &first);
    path_split(second_pattern, &second);
    size_t drive = std::max(first.drive.size(), second.drive.size());
    size_t directory = std::max(first.directory.size(), second.directory.size());
    return static_cast<int>(drive + directory + 12);
}

std::string map_second_name(const char* second_pattern, const char* first_file_name) {
    PathParts pattern;
    path_split(second_pattern, &pattern);

    // The first file's name and extension come from its final component,
    // split at its last dot. The name is a directory entry, so it is never
    // a directory reference, even when it reads like one ("..." or "..x").
    std::string component = first_file_name;
    size_t slash = component.find_last_of('/');
    if (slash != std::string::npos) component.erase(0, slash + 1);
    size_t dot = component.find_last_of('.');
    std::string first_name = component.substr(0, dot);
    std::string first_extension = dot == std::string::npos ? "" : component.substr(dot);

    std::string result = pattern.drive + pattern.directory;
    if (!pattern.name.empty()) {
        result += (pattern.name == "*" || pattern.name == "?") ? first_name : pattern.name;
    }
    if (!pattern.extension.empty()) {
        result += (pattern.extension == ".*" || pattern.extension == ".?") ? first_extension
                                                                             : pattern.extension;
    }
    return result;
}

void compare_all_pairs(const char* first_name, const char* second_name) {
    int first_class = classify_path(first_name);
    std::string first_pattern = first_name;
    if (first_class == PATH_DIRECTORY) first_pattern = directory_pattern(first_name, false);
    require_files(first_name, first_class, first_pattern);

    int second_class = classify_path(second_name);
    std::string second_pattern = second_name;
    if (second_class == PATH_DIRECTORY) second_pattern = directory_pattern(second_name, true);
    require_files(second_name, second_class, second_pattern);

    name_width = name_column_width(first_pattern.c_str(), second_pattern.c_str());

    PathParts parts;
    path_split(first_pattern.c_str(), &parts);
    std::string directory = search_directory(first_pattern);

    // The search lives in its own record, so the classification that
    // compare_pair makes of each second name leaves it untouched.
    FindRecord search;
    int status = dos_find_first(first_pattern.c_str(), MASK_FILES, &search);
    while (status == 0) {
        std::string name1 = path_merge(parts.drive, directory, search.name, "");
        std::string name2 = map_second_name(second_pattern.c_str(), name1.c_str());
        compare_pair(name1.c_str(), name2.c_str());
        status = dos_find_next(&search);
    }
}
