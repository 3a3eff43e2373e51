// Local time, the DOS time and date words of file time stamps, and a clock
// for lengths of time.
#include "platform/platform.h"
#include "platform/host_internal.h"

#include <ctime>

#include <time.h>

// Counts from an arbitrary start and is unaffected by setting the system clock, so only the
// difference between two results means anything.
int64_t clock_milliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

LocalTime host_local_time() {
    std::time_t now = std::time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local)) return {1980, 1, 1, 0, 0, 0};
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour, local.tm_min, local.tm_sec};
}

void dos_time_words(std::time_t moment, uint16_t* time, uint16_t* date) {
    struct tm local;
    bool known = localtime_r(&moment, &local) != nullptr;
    // When the conversion fails, the sign of the moment picks the limit: 0 leads to the 1980
    // branch, 9999 to the 2107 one.
    int year = known ? local.tm_year + 1900 : (moment < 0 ? 0 : 9999);
    if (year < 1980) {
        *time = 0;
        *date = (1 << 5) | 1;  // 1980-01-01
        return;
    }
    // The year has seven bits, so 1980 + 127 = 2107 is the last that fits; seconds are stored
    // halved, 29 meaning 58.
    if (year > 2107) {
        *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        return;
    }
    *time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    *date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

// Writes the moment only on success; a false return leaves it untouched.
bool dos_words_to_time(uint16_t time, uint16_t date, std::time_t* moment) {
    int hour = time >> 11;
    int minute = (time >> 5) & 0x3F;
    int second = (time & 0x1F) * 2;
    int year = 1980 + (date >> 9);
    int month = (date >> 5) & 0x0F;
    int day = date & 0x1F;
    // The bit fields can hold more than a clock or calendar allows: seconds of 30 or 31 double to
    // 60 or 62.
    if (hour > 23 || minute > 59 || second > 59 || month < 1 || month > 12 || day < 1) return false;
    static const int month_days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // mktime would not refuse 30 February but silently roll it into March.
    if (day > month_days[month - 1] || (month == 2 && day == 29 && !leap)) return false;
    struct tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    std::time_t result = mktime(&local);
    if (result == static_cast<std::time_t>(-1)) return false;
    *moment = result;
    return true;
}
