#include "console/text.h"

#include <cstdarg>
#include <cstdio>

#include "console/screen.h"
#include "platform/platform.h"

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

std::string console_safe(const char* text) {
    std::string shown;
    if (text == nullptr) return shown;
    while (*text != '\0') {
        TextUnit unit = terminal_text_unit(text);
        shown.append(unit.bytes, unit.count);
        text += unit.length;
    }
    return shown;
}

std::string shown_name(const char* name) {
    return to_screen ? console_safe(name) : std::string(name ? name : "");
}

size_t shown_width(const std::string& shown) {
    return to_screen ? static_cast<size_t>(terminal_text_columns(shown.c_str())) : shown.size();
}
