// One file pair from its heading to its closing line: loading, the common
// prefix and suffix, the difference search in between, and the clean-up of
// everything the pair held, also when the pair is abandoned.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/output.h"
#include "console/screen.h"
#include "console/status.h"
#include "console/text.h"
#include "engine/engine.h"
#include "pairing/pairing.h"
#include "platform/platform.h"
#include "report/report.h"

FileImage image1, image2;
int32_t count1 = 0, count2 = 0;
MatchMap match_map1, match_map2;
DiagonalVector forward_diagonals, reverse_diagonals;
Diagonals<int32_t> wide_forward_diagonals, wide_reverse_diagonals;
std::string pair_name1, pair_name2;
int16_t first_pair = 1;
PairTally pair_tally;

namespace {

const char NO_MEMORY[] = "not enough memory to process these files";

// When the pair's search began, and when the progress was last shown.
constexpr int64_t PROGRESS_AFTER_MS = 1000;
constexpr int64_t PROGRESS_EVERY_MS = 100;
int64_t search_started_ms = 0;
int64_t progress_shown_ms = 0;
bool searching = false;

// Storage kept for the next pair: what pairs within the old size limit
// need. Anything larger, which only a wide pair needs, is given back.
constexpr size_t KEPT_BYTES = 4 * static_cast<size_t>(MAX_FILE_BYTES);

template <typename Buffer>
void give_back_if_large(Buffer& buffer) {
    if (buffer.capacity() * sizeof(buffer[0]) > KEPT_BYTES) Buffer().swap(buffer);
}

// Everything the pair holds goes back to its initial state: the images and
// match maps are emptied and the counts cleared. Their storage, and the
// 16-bit diagonal vectors whole, are kept for the next pair: each of them is
// written before it is read, so nothing needs clearing, and the largest
// pair within the old limit needs no more than a few hundred kilobytes of
// them. The storage of a wide pair is given back.
void release_pair_state() {
    image1.bytes.clear();
    image1.capacity = 0;
    image1.count = 0;
    image2.bytes.clear();
    image2.capacity = 0;
    image2.count = 0;
    count1 = 0;
    count2 = 0;
    match_map1.clear();
    match_map2.clear();
    give_back_if_large(image1.bytes);
    give_back_if_large(image2.bytes);
    give_back_if_large(match_map1);
    give_back_if_large(match_map2);
    Diagonals<int32_t>().swap(wide_forward_diagonals);
    Diagonals<int32_t>().swap(wide_reverse_diagonals);
    release_wide_search_state();
}

template <typename Entry>
void allocate_diagonals(size_t diagonals) {
    Diagonals<Entry>& forward = forward_diagonals_of<Entry>();
    Diagonals<Entry>& reverse = reverse_diagonals_of<Entry>();
    if (forward.size() < diagonals) forward.resize(diagonals);
    if (reverse.size() < diagonals) reverse.resize(diagonals);
}

void allocate_search_state() {
    try {
        size_t diagonals = static_cast<size_t>(count1) + static_cast<size_t>(count2) + 3;
        if (!wide_pair()) {
            match_map1.resize(static_cast<size_t>(count1) + 2);
            match_map2.resize(static_cast<size_t>(count2) + 2);
            // Position 0 and the one after the last are never marked.
            match_map1[0] = match_map1[static_cast<size_t>(count1) + 1] = 0;
            match_map2[0] = match_map2[static_cast<size_t>(count2) + 1] = 0;
            allocate_diagonals<int16_t>(diagonals);
        }
        // (The match maps of a wide pair are windows that the refinement
        // sizes as it goes, and the step-by-step search sizes its diagonals
        // to its boxes.)
    } catch (const std::bad_alloc&) {
        pair_error(NO_MEMORY);
    }
}

// Equal bytes are passed over a block at a time before the byte-by-byte
// comparison finds the first difference.
constexpr int COMPARE_BLOCK = 64;

// Number of equal bytes at the start of both images.
int common_prefix() {
    const uint8_t* one = image1.bytes.data() + 1;
    const uint8_t* two = image2.bytes.data() + 1;
    const int length = count1 < count2 ? count1 : count2;
    int p = 0;
    while (p + COMPARE_BLOCK <= length && std::memcmp(one + p, two + p, COMPARE_BLOCK) == 0) {
        p += COMPARE_BLOCK;
    }
    while (p < length && one[p] == two[p]) ++p;
    return p;
}

// Number of equal bytes at the end of both images, never reaching into the
// prefix of either file.
int common_suffix(int prefix) {
    const uint8_t* one = image1.bytes.data();
    const uint8_t* two = image2.bytes.data();
    const int length = (count1 < count2 ? count1 : count2) - prefix;
    int s = 0;
    while (s + COMPARE_BLOCK <= length &&
           std::memcmp(one + count1 - s - COMPARE_BLOCK + 1, two + count2 - s - COMPARE_BLOCK + 1,
                       COMPARE_BLOCK) == 0) {
        s += COMPARE_BLOCK;
    }
    while (s < length && one[count1 - s] == two[count2 - s]) ++s;
    return s;
}

void compare_loaded_pair(const char* name1, const char* name2) {
    pair_name1 = name1;
    pair_name2 = name2;

    if (classify_path(name2) != PATH_FILES) {
        emit_text(format_text("   %s\r\n", shown_name(name1).c_str()).c_str());
        pair_error(format_text("file %s wasn't found", name2).c_str());
    }

    count1 = load_first_file(name1, &image1, name2);
    count2 = load_file(name2, &image2);

    allocate_search_state();

    differences_found = 0;
    marked_to1 = 0;
    marked_to2 = 0;
    reported_to1 = 0;
    reported_to2 = 0;
    search_cut_short = false;

    show_status("");
    show_status(format_text("Comparing files %s and %s", pair_name1.c_str(), pair_name2.c_str())
                    .c_str());

    search_started_ms = clock_milliseconds();
    progress_shown_ms = search_started_ms;
    searching = true;
    int prefix = common_prefix();
    report_run(0, 0, -1);
    refine_and_report(1, 1, prefix);
    int suffix = common_suffix(prefix);
    if (prefix == count1 - suffix && prefix == count2 - suffix) {
        // Identical files: the box between prefix and suffix is empty on
        // both sides, and its search would hand over only the empty snake
        // at its corner.
        snake_receiver(prefix + 1, prefix + 1, 0);
    } else {
        fast_bisect(prefix, prefix, count1 - suffix, count2 - suffix);
    }
    searching = false;
    refine_and_report(count1 - suffix + 1, count2 - suffix + 1, suffix);

    if (to_screen) show_status("");
    emit_text("\r\n");
    emit_text(differences_found ? "Comparison complete\r\n" : "Bytes in files are identical\r\n");
}

}  // namespace

void show_search_progress() {
    // Pairs within the old limit keep the status line they always had.
    if (!to_screen || !searching || !wide_pair()) return;
    const int64_t now = clock_milliseconds();
    if (now - search_started_ms < PROGRESS_AFTER_MS || now - progress_shown_ms < PROGRESS_EVERY_MS) {
        return;
    }
    progress_shown_ms = now;
    const int64_t share = count1 > 0 ? int64_t{marked_to1} * 100 / count1 : 0;
    show_status(format_text("Comparing files %s and %s  %d%%", pair_name1.c_str(),
                            pair_name2.c_str(), static_cast<int>(share))
                    .c_str());
}

void write_cut_warning() {
    if (to_screen) show_status("");
    emit_text("Warning: the differences shown may not be the fewest (files too unlike)\r\n");
}

void compare_pair(const char* name1, const char* name2) {
    if (first_pair) {
        first_pair = 0;
    } else {
        emit_separator('_');
    }
    emit_text("\r\n");
    emit_text("Compare files:\r\n");

    release_pair_state();
    try {
        try {
            compare_loaded_pair(name1, name2);
            if (differences_found) {
                pair_tally.different += 1;
            } else {
                pair_tally.identical += 1;
            }
        } catch (const std::bad_alloc&) {
            // Memory that ran out anywhere else in the pair abandons it like
            // the allocations that are checked one by one.
            pair_error(NO_MEMORY);
        }
    } catch (const PairAbandoned&) {
        // The pair is abandoned; its error line is already in the listing.
        pair_tally.not_compared += 1;
        note_finding(FOUND_TROUBLE);
    }
    searching = false;

    show_status("");
    release_pair_state();
}
