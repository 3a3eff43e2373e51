// What a path denotes, how paths are split and joined, and how the two
// name arguments become a sequence of file pairs.
#pragma once

#include <string>

enum PathClass : int {
    PATH_UNKNOWN = 0,    // the cache's initial class
    PATH_MISSING = 1,
    PATH_FILES = 2,
    PATH_DIRECTORY = 3,
};

// Component flags of path_split.
enum : int {
    HAS_WILDCARDS = 1,   // "*" or "?" in the name or the extension
    HAS_EXTENSION = 2,
    HAS_NAME = 4,
    HAS_DIRECTORY = 8,
    HAS_DRIVE = 16,      // never set here: paths have no drives
};

struct PathParts {
    std::string drive;      // always empty
    std::string directory;  // with its final "/"
    std::string name;
    std::string extension;  // with its dot
};

int classify_path(const char* path);
int path_split(const char* path, PathParts* parts);
std::string path_merge(const std::string& drive, const std::string& directory,
                       const std::string& name, const std::string& extension);

// Width of the file-name column in the listing lines.
extern int name_width;

// Compares every file matched by the first name with its counterpart.
void compare_all_pairs(const char* first_name, const char* second_name);
int name_column_width(const char* first_pattern, const char* second_pattern);
std::string map_second_name(const char* second_pattern, const char* first_file_name);
// The pattern of all files in the directory that the argument names:
// "src" and "src/" give "src/*.*". For the second name a leading "./" and
// a final lone "." are dropped ("./sub" gives "sub/*.*", "." gives "*.*").
std::string directory_pattern(const char* argument, bool second_name);
