// Fuzz target of the difference search and the match refinement.
//
// Input: byte 0 selects the context count of option c (0 for half of the
// values, so that the plain shortest edit script is checked often), bytes 1
// and 2 where the rest is cut into the two files (each at most
// MAX_FILE_BYTES). The pair is driven the way compare_pair drives it, with
// the report replaced by a recorder. Checked on every input:
//   - every snake the search hands over lies in its box, in position order,
//     and pairs equal bytes;
//   - the reported runs cover every byte of both files exactly once, in
//     order, and each run pairs equal bytes;
//   - the search matches as many bytes as a plain dynamic-programming
//     longest common subsequence (for small files);
//   - without option c the reported runs match exactly what the search
//     matched;
//   - the fast search hands over the same stretches in the same order as
//     the step-by-step one, on the code path that bits 5 and 6 of byte 0
//     select (both clear: chosen from the data; bit 6: portable; bit 5
//     alone: AVX2 where the CPU has it), on one thread or, with bit 4, on
//     up to four with levels split into small chunks; with bit 3 the AVX2
//     passes use gathers only, never the AVX-512 byte permutes, with bit 2
//     alone the permutes wherever they can; the two high bits of byte 2
//     select where the middle snakes come from distance rows (0: where
//     the fast search chooses them, 1: never, 2: on every box);
//   - with the top two bits of byte 2 set, both files start with the same
//     32,701 bytes, so that the pair is searched on 32-bit entries (the box
//     at the end of the images), and with bit 6 of byte 1 as well the
//     budget of the first box is 1 to 64 levels (bits 0 to 5), so that the
//     search is cut short; with bit 7 of byte 1 the rows take every box
//     they may (else where chosen): the checks above still hold, but for
//     the longest common subsequence and, with option c, the count of
//     bytes matched (the refinement may pair more than a search cut
//     short).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/engine.h"
#include "engine/fast_search.h"
#include "engine/rows_search.h"
#include "options/options.h"
#include "report/report.h"

// The pair state that compare_pair owns in the program.
FileImage image1, image2;
int32_t count1 = 0, count2 = 0;
MatchMap match_map1, match_map2;
DiagonalVector forward_diagonals, reverse_diagonals;
Diagonals<int32_t> wide_forward_diagonals, wide_reverse_diagonals;
void write_cut_warning() {}
void show_search_progress() {}

namespace {

int context_count = 0;

[[noreturn]] void fail(const char* what, int a, int b, int c) {
    std::fprintf(stderr, "engine check failed: %s (%d, %d, %d); sizes %d and %d, c%d\n", what, a, b,
                 c, count1, count2, context_count);
    std::abort();
}

uint8_t byte1(int p) { return image1.bytes[static_cast<size_t>(p)]; }
uint8_t byte2(int p) { return image2.bytes[static_cast<size_t>(p)]; }

// What the search hands over.
struct SnakeLog {
    int end1 = 0, end2 = 0;  // last position of the previous stretch
    long matched = 0;        // bytes matched by prefix, snakes and suffix
    std::vector<int> handed;  // start1, start2, length of every snake
} snakes;

std::vector<int> fast_handed;

void record_fast_snake(int start1, int start2, int length) {
    fast_handed.insert(fast_handed.end(), {start1, start2, length});
}

// What the refinement reports.
struct ReportLog {
    int last1 = 0, last2 = 0;  // positions covered so far
    long matched = 0;
    bool started = false;
} reports;

void check_stretch(int start1, int start2, int length, const char* what) {
    if (start1 <= snakes.end1 || start2 <= snakes.end2) fail(what, start1, start2, length);
    if (start1 + length - 1 > count1 || start2 + length - 1 > count2) fail(what, start1, start2, length);
    for (int i = 0; i < length; ++i) {
        if (byte1(start1 + i) != byte2(start2 + i)) fail("snake pairs different bytes", start1, start2, i);
    }
    if (length > 0) {
        snakes.end1 = start1 + length - 1;
        snakes.end2 = start2 + length - 1;
    }
    snakes.matched += length;
}

void record_snake(int start1, int start2, int length) {
    // An empty box hands over its midpoint as an empty snake.
    if (length < 0) fail("negative snake", start1, start2, length);
    check_stretch(start1, start2, length, "snake out of order or outside the files");
    snakes.handed.insert(snakes.handed.end(), {start1, start2, length});
    refine_and_report(start1, start2, length);
}

// Longest common subsequence by dynamic programming, one row at a time.
int plain_lcs() {
    std::vector<int> row(static_cast<size_t>(count2) + 1, 0), next(row.size(), 0);
    for (int i = 1; i <= count1; ++i) {
        for (int j = 1; j <= count2; ++j) {
            if (byte1(i) == byte2(j)) {
                next[j] = row[j - 1] + 1;
            } else {
                next[j] = next[j - 1] > row[j] ? next[j - 1] : row[j];
            }
        }
        row.swap(next);
    }
    return row[static_cast<size_t>(count2)];
}

// The common start of both files of a wide pair.
constexpr size_t WIDE_START = static_cast<size_t>(MAX_FILE_BYTES) + 1;

void load_image(FileImage& image, const uint8_t* data, size_t size, uint8_t filler, bool wide) {
    const size_t start = wide ? WIDE_START : 0;
    image.count = static_cast<int32_t>(start + size);
    image.capacity = image.count + 1;
    image.bytes.assign(static_cast<size_t>(image.capacity) + 2, filler);
    for (size_t i = 0; i < start; ++i) image.bytes[i + 1] = static_cast<uint8_t>(i * 7 % 251);
    for (size_t i = 0; i < size; ++i) image.bytes[start + i + 1] = data[i];
}

}  // namespace

// The report, as the refinement sees it: covers the difference before the
// run and the run itself.
int16_t differences_found = 0;
int32_t last_match1 = 0, last_match2 = 0;

void report_run(int start1, int start2, int matched_length) {
    if (matched_length < 0) {
        reports = ReportLog();
        return;
    }
    if (matched_length == 0 && !(start1 >= count1 && start2 >= count2)) return;
    if (start1 <= reports.last1 || start2 <= reports.last2) {
        fail("run overlaps what was reported", start1, start2, matched_length);
    }
    const int end1 = start1 + matched_length - 1, end2 = start2 + matched_length - 1;
    if (end1 > count1 || end2 > count2) fail("run beyond the end of a file", start1, start2, matched_length);
    for (int i = 0; i < matched_length; ++i) {
        if (byte1(start1 + i) != byte2(start2 + i)) fail("run pairs different bytes", start1, start2, i);
    }
    if (start1 - reports.last1 - 1 != 0 || start2 - reports.last2 - 1 != 0) differences_found = 1;
    reports.last1 = end1;
    reports.last2 = end2;
    reports.matched += matched_length;
    reports.started = true;
}

int option_value(int index) { return index == OPTION_C ? context_count : 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    context_count = data[0] < 128 ? 0 : (data[0] & 0x0F);
    const size_t rest = size - 3;
    size_t cut = (static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8) % (rest + 1);
    size_t size1 = cut, size2 = rest - cut;
    if (size1 > static_cast<size_t>(MAX_FILE_BYTES)) size1 = MAX_FILE_BYTES;
    if (size2 > static_cast<size_t>(MAX_FILE_BYTES)) size2 = MAX_FILE_BYTES;

    const bool wide = (data[2] & 0xC0) == 0xC0;
    load_image(image1, data + 3, size1, 0xA5, wide);
    load_image(image2, data + 3 + cut, size2, 0x5A, wide);
    count1 = image1.count;
    count2 = image2.count;
    // A wide pair's maps are windows that the refinement sizes and moves
    // on as it goes, as in the program.
    if (wide) {
        match_map1.clear();
        match_map2.clear();
    } else {
        match_map1.assign(static_cast<size_t>(count1) + 2, 0);
        match_map2.assign(static_cast<size_t>(count2) + 2, 0);
    }
    const size_t diagonals = static_cast<size_t>(count1) + static_cast<size_t>(count2) + 3;
    if (wide) {
        wide_forward_diagonals.assign(diagonals, 0);
        wide_reverse_diagonals.assign(diagonals, 0);
    } else {
        forward_diagonals.assign(diagonals, 0);
        reverse_diagonals.assign(diagonals, 0);
    }
    set_search_level_budget(wide && (data[1] & 0x40) ? 1 + (data[1] & 0x3F) : 0);
    search_cut_short = false;
    marked_to1 = marked_to2 = reported_to1 = reported_to2 = 0;
    differences_found = 0;
    snakes = SnakeLog();
    snake_receiver = record_snake;

    int prefix = 0;
    while (prefix < count1 && prefix < count2 && byte1(prefix + 1) == byte2(prefix + 1)) ++prefix;
    report_run(0, 0, -1);
    check_stretch(1, 1, prefix, "prefix");
    refine_and_report(1, 1, prefix);
    int suffix = 0;
    while (count1 - suffix > prefix && count2 - suffix > prefix &&
           byte1(count1 - suffix) == byte2(count2 - suffix)) {
        ++suffix;
    }
    bisect(prefix, prefix, count1 - suffix, count2 - suffix);
    const bool stepwise_cut = search_cut_short;
    check_stretch(count1 - suffix + 1, count2 - suffix + 1, suffix, "suffix");
    refine_and_report(count1 - suffix + 1, count2 - suffix + 1, suffix);

    if (reports.last1 != count1 || reports.last2 != count2) {
        fail("bytes left unreported", reports.last1, reports.last2, 0);
    }
    if (context_count == 0 && reports.matched != snakes.matched) {
        fail("reported runs differ from the search", static_cast<int>(reports.matched),
             static_cast<int>(snakes.matched), 0);
    }
    // (A search cut short may leave equal bytes next to its runs, which the
    // refinement with context pairs.)
    if (!stepwise_cut && reports.matched > snakes.matched) {
        fail("more reported than matched", 0, 0, 0);
    }
    if (count1 <= 300 && count2 <= 300) {
        const int lcs = plain_lcs();
        if (lcs != snakes.matched) fail("search is no longest common subsequence", lcs,
                                        static_cast<int>(snakes.matched), 0);
    }

    fast_handed.clear();
    int path = (data[0] & 0x40) ? FAST_PORTABLE : (data[0] & 0x20) ? FAST_AVX2 : FAST_AUTO;
    if (!fast_search_set_path(path)) fast_search_set_path(FAST_AUTO);
    fast_search_set_permutes((data[0] & 0x08) ? PERMUTES_NEVER
                             : (data[0] & 0x04) ? PERMUTES_ALWAYS
                                                : PERMUTES_CHOSEN);
    const bool threads = (data[0] & 0x10) != 0;
    fast_search_set_threads(threads ? 4 : 1);
    fast_search_set_threaded_level(threads ? 128 : 0, threads ? 64 : 0);
    // Spans of 1 to 4 levels, or the default.
    fast_search_set_span_levels((data[0] & 0x02) ? 1 + (data[0] & 0x01) * 3 : 0);
    const int rows_bits = data[2] >> 6;
    const bool rows_always = rows_bits == 2 || (wide && (data[1] & 0x80));
    rows_search_set_mode(rows_bits == 1 ? ROWS_NEVER : rows_always ? ROWS_ALWAYS : ROWS_CHOSEN);
    snake_receiver = record_fast_snake;
    search_cut_short = false;
    fast_bisect(prefix, prefix, count1 - suffix, count2 - suffix);
    if (search_cut_short != stepwise_cut) fail("only one search cut short", search_cut_short, 0, 0);
    snake_receiver = refine_and_report;
    if (fast_handed != snakes.handed) {
        fail("fast search hands other stretches", static_cast<int>(fast_handed.size()),
             static_cast<int>(snakes.handed.size()), 0);
    }
    if (static_cast<bool>(differences_found) != (snakes.matched != count1 || snakes.matched != count2)) {
        fail("difference flag wrong", differences_found, 0, 0);
    }
    return 0;
}
