// printf-style formatting into a std::string, for messages, headings and
// listing lines of any length (file names have no length limit here).
#pragma once

#include <string>

std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
