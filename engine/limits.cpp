// The size limit of the run (--max-size) and the work budget of the
// search (--minimal turns it off).
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "engine/engine.h"
#include "engine/limits.h"

int32_t size_limit = MAX_FILE_BYTES;
bool search_minimal = false;
bool search_cut_short = false;

namespace {

// The levels a box of a wide pair may reach. The exact search of a box
// that meets at level D costs about D * D diagonal steps, and the boxes
// below it meet at lower levels, so a pair whose first box meets within
// the budget is searched exactly all through. This budget keeps exact
// every pair whose exact search takes up to a few seconds here; beyond it,
// a box's search costs at most about WIDE_LEVEL_BUDGET squared steps, and
// a pair of unrelated files about their length times WIDE_LEVEL_BUDGET.
constexpr int WIDE_LEVEL_BUDGET = 16384;
int wide_level_budget = WIDE_LEVEL_BUDGET;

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
    return wide_level_budget;
}

void set_search_level_budget(int levels) {
    wide_level_budget = levels > 0 ? levels : WIDE_LEVEL_BUDGET;
}

void note_search_cut() {
    if (search_cut_short) return;
    search_cut_short = true;
    search_cut_receiver();
}
