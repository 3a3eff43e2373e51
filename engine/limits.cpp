// The size limit of the run (--max-size) and the work budget of the
// search (--minimal turns it off).
#include <algorithm>
#include <cctype>
#include <cstdint>

#include "engine/engine.h"
#include "engine/limits.h"

int32_t size_limit = MAX_FILE_BYTES;
bool search_minimal = false;
bool search_cut_short = false;

namespace {

// The budget of a wide pair's search, in levels of a box. The exact
// search of a box that meets at level D costs about D * D diagonal steps,
// and every box inside a box searched exactly meets at a lower level. So
// the pair's first box (the whole box between its prefix and suffix) may
// reach FIRST_BOX_LEVELS: about half a billion diagonal steps (two
// unrelated 36,000-byte files, whose whole exact search takes about two
// seconds here on all processors, stay exact), and a pair whose first box
// meets within that is exact all through. A pair whose first box is cut
// short differs almost everywhere; its later boxes are cut at
// LATER_BOX_LEVELS, so that the rest of its search costs about the length
// of the box times LATER_BOX_LEVELS steps, not its square.
constexpr int FIRST_BOX_LEVELS = 32768;
constexpr int LATER_BOX_LEVELS = 1024;
int first_box_levels = FIRST_BOX_LEVELS;

}  // namespace

void (*search_cut_receiver)() = write_cut_warning;

bool set_size_limit(const char* text) {
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    int64_t value = 0;
    const char* p = text;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        if (value > MAX_SIZE_LIMIT) return false;
    }
    int shift = 0;
    switch (*p) {
        case '\0': break;
        case 'k': case 'K': shift = 10; ++p; break;
        case 'm': case 'M': shift = 20; ++p; break;
        case 'g': case 'G': shift = 30; ++p; break;
        default: return false;
    }
    if (*p != '\0') return false;
    if (value > (MAX_SIZE_LIMIT >> shift)) return false;
    value <<= shift;
    if (value < 1) return false;
    size_limit = static_cast<int32_t>(value);
    return true;
}

int search_level_budget() {
    if (search_minimal || !wide_pair()) return INT32_MAX;
    return search_cut_short ? std::min(LATER_BOX_LEVELS, first_box_levels) : first_box_levels;
}

void set_search_level_budget(int levels) {
    first_box_levels = levels > 0 ? levels : FIRST_BOX_LEVELS;
}

void note_search_cut() {
    if (search_cut_short) return;
    search_cut_short = true;
    search_cut_receiver();
}
