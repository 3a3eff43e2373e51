// Benchmark of the difference search: the step-by-step search against the
// fast one on fixed pair kinds of 32,700-byte files. Per kind: the diagonal
// steps of the search, nanoseconds per step of the literal search and of
// each code path of the fast one on one thread (the portable pass, the
// AVX2 pass, and the pass chosen from the data), the chosen pass against
// the better of the two, the chosen pass with all threads, and a whole
// redirected listing; then the search without the distance rows, with
// them on every box and where it chooses them. The pairs come from fixed
// seeds, so every run measures the same inputs.
//
//   talvo_bench [--quick] [--rows-only] [--write DIR]
//   talvo_bench --kind KIND --path P --threads T [--threaded-level ENTRIES] [--chunk ENTRIES]
//               [--runs N] [--rows R]
//     (P: -1 chosen from the data, 0 portable, 1 AVX2; the median of N
//     searches, within about 2 s; the counts are those of the first; R: 0
//     the rows where they pay, 1 never, 2 on every box)
//
// --rows-only runs the second table alone (the distance rows).
// --write DIR only writes the pairs into DIR (kind.1 and kind.2 per kind),
// for the whole-program comparison of bench/peers.sh.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "console/output.h"
#include "console/screen.h"
#include "engine/engine.h"
#include "engine/fast_search.h"
#include "engine/rows_search.h"
#include "options/options.h"

namespace {

struct PairKind {
    const char* name;
    std::string one, two;
};

std::string random_bytes(std::mt19937& rng, int length, int letters) {
    std::uniform_int_distribution<int> letter(0, letters - 1);
    std::string bytes;
    for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>(letter(rng)));
    return bytes;
}

std::string edit(std::mt19937& rng, std::string text, int edits) {
    std::uniform_int_distribution<int> byte(0, 255), kind(0, 2);
    for (int e = 0; e < edits; ++e) {
        size_t at = std::uniform_int_distribution<size_t>(0, text.size() - 1)(rng);
        switch (kind(rng)) {
            case 0: text[at] = static_cast<char>(byte(rng)); break;
            case 1: text.erase(at, 1); break;
            default: text.insert(text.begin() + static_cast<long>(at), static_cast<char>(byte(rng)));
        }
    }
    text.resize(std::min<size_t>(text.size(), MAX_FILE_BYTES));
    return text;
}

std::vector<PairKind> make_pairs() {
    const int size = MAX_FILE_BYTES;
    std::mt19937 rng(1986);
    std::string base = random_bytes(rng, size, 256);
    std::vector<PairKind> kinds;
    kinds.push_back({"identical", base, base});
    std::string one = base;
    one[size / 3] = static_cast<char>(one[size / 3] ^ 0x55);
    kinds.push_back({"one-byte", base, one});
    kinds.push_back({"20-edits", base, edit(rng, base, 20)});
    kinds.push_back({"5pct-edits", base, edit(rng, base, size / 20)});
    std::string moved = base;
    std::string block = moved.substr(5000, 1000);
    moved.erase(5000, 1000);
    moved.insert(25000, block);
    kinds.push_back({"moved-block", base, moved});
    kinds.push_back({"2-letters", random_bytes(rng, size, 2), random_bytes(rng, size, 2)});
    kinds.push_back({"unrelated", random_bytes(rng, size, 256), random_bytes(rng, size, 256)});
    kinds.push_back({"5000-edits", base, edit(rng, base, 5000)});
    return kinds;
}

void set_image(FileImage& image, int32_t& count, const std::string& bytes) {
    image = FileImage();
    image.bytes.assign(bytes.size() + 2, 0);
    std::copy(bytes.begin(), bytes.end(), image.bytes.begin() + 1);
    image.capacity = static_cast<int32_t>(bytes.size() + 1);
    image.count = static_cast<int16_t>(bytes.size());
    count = image.count;
}

long stretches = 0;
void count_stretch(int, int, int) { ++stretches; }

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor seconds of the process so far: on one thread these are steadier
// than wall seconds on a busy machine.
double processor_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Median time of the search alone over the box between prefix and suffix:
// wall seconds, or processor seconds with cpu.
double time_search(const PairKind& k, void (*search)(int, int, int, int), int max_runs,
                   bool cpu = false) {
    set_image(image1, count1, k.one);
    set_image(image2, count2, k.two);
    size_t diagonals = k.one.size() + k.two.size() + 3;
    forward_diagonals.assign(diagonals, 0);
    reverse_diagonals.assign(diagonals, 0);
    int p = 0;
    while (p < count1 && p < count2 && image1.bytes[p + 1] == image2.bytes[p + 1]) ++p;
    int s = 0;
    while (count1 - s > p && count2 - s > p && image1.bytes[count1 - s] == image2.bytes[count2 - s])
        ++s;
    snake_receiver = count_stretch;
    std::vector<double> times;
    auto begin = std::chrono::steady_clock::now();
    do {
        auto start = std::chrono::steady_clock::now();
        double start_cpu = processor_seconds();
        search(p, p, count1 - s, count2 - s);
        times.push_back(cpu ? processor_seconds() - start_cpu : seconds_since(start));
    } while (static_cast<int>(times.size()) < max_runs && seconds_since(begin) < 2.0);
    snake_receiver = refine_and_report;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The median of each series of times.
std::vector<double> medians_of(std::vector<std::vector<double>>& times) {
    std::vector<double> medians;
    for (std::vector<double>& t : times) {
        std::sort(t.begin(), t.end());
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}

// Median processor seconds of the fast search on one thread on each of
// the paths, without the distance rows, run in turns (one search per path
// a round, each round starting with the next), so that a drift of the
// machine's speed touches them all alike.
std::vector<double> time_paths_in_turns(const PairKind& k, const std::vector<int>& paths,
                                        int rounds) {
    std::vector<std::vector<double>> times(paths.size());
    fast_search_set_threads(1);
    // The passes alone, without the distance rows.
    rows_search_set_mode(ROWS_NEVER);
    auto begin = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds || (round < 3 * rounds && seconds_since(begin) < 1.0);
         ++round) {
        for (size_t turn = 0; turn < paths.size(); ++turn) {
            const size_t i = (turn + static_cast<size_t>(round)) % paths.size();
            fast_search_set_path(paths[i]);
            times[i].push_back(time_search(k, fast_bisect, 1, true));
        }
    }
    rows_search_set_mode(ROWS_CHOSEN);
    return medians_of(times);
}

// The times of the fast search with each use of the distance rows: the
// median of each, and, round by round, the median of the last one's time
// against that of the faster of the others (by their medians).
struct RowsTimes {
    std::vector<double> medians;
    double last_to_better = 0;
};

// The fast search (path chosen from the data) with each use of the
// distance rows, on threads threads (1: processor time; else wall time),
// the modes run in turns.
RowsTimes time_rows_in_turns(const PairKind& k, const std::vector<int>& modes, int threads,
                             int rounds) {
    std::vector<std::vector<double>> times(modes.size());
    fast_search_set_path(FAST_AUTO);
    fast_search_set_threads(threads);
    auto begin = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds || (round < 3 * rounds && seconds_since(begin) < 1.0);
         ++round) {
        // (Each round starts with the next mode: none always follows the
        // same one.)
        for (size_t turn = 0; turn < modes.size(); ++turn) {
            const size_t i = (turn + static_cast<size_t>(round)) % modes.size();
            rows_search_set_mode(modes[i]);
            // Each search starts from the rows' speed a run starts from, not
            // from what the modes before it (the rows on every box among
            // them) made of it.
            rows_search_note_speed(0, 0);
            times[i].push_back(time_search(k, fast_bisect, 1, threads == 1));
        }
    }
    rows_search_set_mode(ROWS_CHOSEN);
    std::vector<std::vector<double>> sorted = times;
    RowsTimes result;
    result.medians = medians_of(sorted);
    const size_t last = modes.size() - 1;
    size_t better = 0;
    for (size_t i = 1; i < last; ++i) {
        if (result.medians[i] < result.medians[better]) better = i;
    }
    std::vector<double> ratios;
    for (size_t r = 0; r < times[last].size(); ++r) ratios.push_back(times[last][r] / times[better][r]);
    std::sort(ratios.begin(), ratios.end());
    result.last_to_better = ratios[ratios.size() / 2];
    return result;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Median time of compare_pair writing its listing to a temporary file.
double time_listing(const std::string& dir, const PairKind& k, int max_runs) {
    std::string n1 = dir + "/" + k.name + ".1", n2 = dir + "/" + k.name + ".2";
    write_bytes(n1, k.one);
    write_bytes(n2, k.two);
    std::vector<double> times;
    auto begin = std::chrono::steady_clock::now();
    do {
        std::FILE* out = std::tmpfile();
        output_stream = out;
        auto start = std::chrono::steady_clock::now();
        compare_pair(n1.c_str(), n2.c_str());
        std::fflush(out);
        times.push_back(seconds_since(start));
        output_stream = stdout;
        std::fclose(out);
    } while (static_cast<int>(times.size()) < max_runs && seconds_since(begin) < 2.0);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The whole listing through the chosen search: compare_pair calls
// fast_bisect, which the settings below steer; the step-by-step search is
// measured through a receiver-free run of bisect instead.
}  // namespace

int main(int argc, char** argv) {
    bool quick = false, rows_only = false;
    std::string write_dir, only;
    int only_path = -2, only_threads = 0, threaded_level = 0, chunk = 0, only_runs = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        if (std::strcmp(argv[i], "--rows-only") == 0) rows_only = true;
        if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc) write_dir = argv[++i];
        if (std::strcmp(argv[i], "--kind") == 0 && i + 1 < argc) only = argv[++i];
        if (std::strcmp(argv[i], "--path") == 0 && i + 1 < argc) only_path = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            only_threads = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--threaded-level") == 0 && i + 1 < argc)
            threaded_level = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--chunk") == 0 && i + 1 < argc) chunk = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) only_runs = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc)
            rows_search_set_mode(std::atoi(argv[++i]));
    }
    fast_search_set_threaded_level(threaded_level, chunk);
    std::vector<PairKind> kinds = make_pairs();
    if (!write_dir.empty()) {
        for (const PairKind& k : kinds) {
            write_bytes(write_dir + "/" + k.name + ".1", k.one);
            write_bytes(write_dir + "/" + k.name + ".2", k.two);
        }
        return 0;
    }

    if (!only.empty() && only_path >= -1) {
        // One kind, one setting of the fast search: for profiling.
        for (const PairKind& k : kinds) {
            if (only != k.name) continue;
            fast_search_set_path(only_path);
            fast_search_set_threads(only_threads);
            fast_search_counts = FastSearchCounts();
            rows_search_counts = RowsSearchCounts();
            double t = time_search(k, fast_bisect, 1, only_threads == 1);
            const FastSearchCounts c = fast_search_counts;
            const RowsSearchCounts r = rows_search_counts;
            if (only_runs > 1) t = time_search(k, fast_bisect, only_runs, only_threads == 1);
            std::printf("%s: %.4f s, %ld steps, %ld replays, %ld portable and %ld AVX2 entries, "
                        "%.1f%% AVX2 lanes one by one, %ld boxes from %ld row words\n",
                        k.name, t, c.steps, c.replays, c.entries[FAST_PORTABLE],
                        c.entries[FAST_AVX2],
                        c.entries[FAST_AVX2] ? 100.0 * c.slow_lanes / c.entries[FAST_AVX2] : 0.0,
                        r.boxes, r.words);
        }
        return 0;
    }

    to_screen = 0;
    char dir_template[] = "/tmp/talvo-bench-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    const int runs = quick ? 1 : 5;
    const int best = fast_search_best_path();
    std::printf("team: %d threads, best path: %s\n", fast_search_team_size(),
                best == FAST_AVX2 ? "AVX2" : "portable");
    std::printf("steps = diagonal steps of the search; ns/step of the search alone on one thread\n"
                "(processor time; the three fast settings run in turns, without the rows);\n"
                "ch/best = the pass chosen from the data against the faster of the two\n"
                "(searches over 1 ms);\n"
                "avx2 share = entries the chosen pass gave to AVX2; seconds with all threads,\n"
                "and of a whole listing (compare_pair to a file); medians\n\n");
    std::printf("%-12s %11s %8s %8s %8s %8s %8s %6s %9s %9s\n", "pair", "steps", "literal",
                "portable", "avx2", "chosen", "ch/best", "avx2%", "threads s", "listing s");
    for (const PairKind& k : kinds) {
        if (rows_only) break;
        bool slow = std::strcmp(k.name, "unrelated") == 0 || std::strcmp(k.name, "2-letters") == 0;
        // The counts of one search.
        fast_search_set_threads(1);
        fast_search_set_path(FAST_AUTO);
        fast_search_counts = FastSearchCounts();
        time_search(k, fast_bisect, 1);
        const FastSearchCounts counts = fast_search_counts;
        const double steps = static_cast<double>(counts.steps);
        const long entries = counts.entries[FAST_PORTABLE] + counts.entries[FAST_AVX2];
        double literal = (quick && slow) ? -1 : time_search(k, bisect, slow ? 1 : runs, true);
        std::vector<int> paths = {FAST_AUTO, FAST_PORTABLE};
        if (best == FAST_AVX2) paths.push_back(FAST_AVX2);
        std::vector<double> turns = time_paths_in_turns(k, paths, runs);
        double chosen = turns[0];
        double path_time[2] = {turns[1], best == FAST_AVX2 ? turns[2] : -1};
        fast_search_set_path(FAST_AUTO);
        fast_search_set_threads(0);
        double threaded = time_search(k, fast_bisect, runs);
        double listing = time_listing(dir, k, runs);
        double better = best == FAST_AVX2 ? std::min(path_time[0], path_time[1]) : path_time[0];
        auto ns = [&](double t) { return t < 0 || steps <= 0 ? -1.0 : t * 1e9 / steps; };
        std::printf("%-12s %11ld", k.name, counts.steps);
        for (double v : {ns(literal), ns(path_time[0]), ns(path_time[1]), ns(chosen)}) {
            if (v < 0) std::printf(" %8s", "-");
            else std::printf(" %8.2f", v);
        }
        // Below a millisecond the fixed costs of a search decide, not its passes.
        if (better >= 1e-3) std::printf(" %8.2f", chosen / better);
        else std::printf(" %8s", "-");
        if (entries > 0) std::printf(" %5.0f%%", 100.0 * counts.entries[FAST_AVX2] / entries);
        else std::printf(" %6s", "-");
        std::printf(" %9.4f %9.4f\n", threaded, listing);
        std::fflush(stdout);
    }
    std::printf("\nthe distance rows: seconds of the fast search without them (greedy), on every\n"
                "box (rows), and where it chooses them (chosen, the default); ch/best against\n"
                "the faster of the two, the median of the rounds' ratios (searches over 1 ms);\n"
                "one thread (processor time) and all threads (wall time); medians of 15 or more\n"
                "rounds, the three run in turns\n\n");
    std::printf("%-12s %8s %8s %8s %8s   %8s %8s %8s %8s\n", "pair", "greedy", "rows", "chosen",
                "ch/best", "greedy", "rows", "chosen", "ch/best");
    for (const PairKind& k : kinds) {
        std::printf("%-12s", k.name);
        for (int threads : {1, 0}) {
            const RowsTimes times =
                time_rows_in_turns(k, {ROWS_NEVER, ROWS_ALWAYS, ROWS_CHOSEN}, threads, 3 * runs);
            const std::vector<double>& t = times.medians;
            const double better = std::min(t[0], t[1]);
            std::printf(" %8.4f %8.4f %8.4f", t[0], t[1], t[2]);
            if (better >= 1e-3) std::printf(" %8.2f", times.last_to_better);
            else std::printf(" %8s", "-");
            std::printf("%s", threads == 1 ? "  " : "\n");
        }
        std::fflush(stdout);
    }
    fast_search_set_threads(0);
    for (const PairKind& k : kinds) {
        std::remove((std::string(dir) + "/" + k.name + ".1").c_str());
        std::remove((std::string(dir) + "/" + k.name + ".2").c_str());
    }
    std::remove(dir);
    return 0;
}
