// The bound comes from runs the two strings have in common. The 8-byte
// keys at some positions of the two are picked by their content alone (a
// key's hash has its top bits clear), so a run the two have in common
// holds the same picked keys in both, and a run of a few hundred bytes
// almost surely holds one. The first string's picked keys go into a
// table; a picked key of the second that occurs once among them is
// widened both ways to the whole run, after which the reading goes on past
// the run. The runs come out in the order of the second string and never
// overlap there; the heaviest chain of them that also keeps the order of
// the first string (and does not overlap there) is an alignment, and
// every byte it leaves out is one insertion or deletion.
#include "engine/distance_bound.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t KEY_BYTES = 8;
// One key in this many is picked, or fewer where the first string has
// more than MOST_KEYS of them to pick from: the table then holds about
// MOST_KEYS / 8 keys in at most 16,384 slots (256 KB).
constexpr int FEWEST_PICKED_BITS = 3;  // one in 8
constexpr int64_t MOST_KEYS = int64_t{1} << 16;
// The most bytes a run gives up to the next.
constexpr int64_t OVERLAP = 16;
// Positions looked at for picked keys at a time.
constexpr int64_t PICK_BLOCK = 1024;
// Table slots: a key's position in the first string, or one of these.
constexpr int32_t EMPTY = -1;
constexpr int32_t MANY = -2;  // the key occurs more than once

// A slot of the table: a picked key of the first string and where it
// occurs (or EMPTY, or MANY).
struct Slot {
    uint64_t key = 0;
    int32_t at = EMPTY;
};

struct Run {
    int64_t one, two, length;
};

uint64_t key_at(const uint8_t* p) {
    uint64_t key;
    std::memcpy(&key, p, sizeof key);
    return key;
}

uint64_t hash_of(uint64_t key) { return key * 0x9E3779B97F4A7C15ULL; }

// How far the two strings agree from one[i], two[j] on, at most limit
// bytes: eight at a time while they can.
int64_t agreeing(const uint8_t* one, const uint8_t* two, int64_t limit) {
    int64_t length = 0;
    while (length + 8 <= limit && key_at(one + length) == key_at(two + length)) length += 8;
    while (length < limit && one[length] == two[length]) ++length;
    return length;
}

// The positions in [from, to) of p whose keys are picked, into out.
int picked(const uint8_t* p, int64_t from, int64_t to, uint64_t below, int64_t* out) {
    int count = 0;
    for (int64_t i = from; i < to; ++i) {
        out[count] = i;
        count += hash_of(key_at(p + i)) < below;
    }
    return count;
}

// The common runs, in the order of the second string.
std::vector<Run> common_runs(const uint8_t* one, int64_t n, const uint8_t* two, int64_t m) {
    const int64_t positions = n - KEY_BYTES + 1;
    int picked_bits = FEWEST_PICKED_BITS;
    while ((MOST_KEYS << (picked_bits - FEWEST_PICKED_BITS)) < positions) ++picked_bits;
    const uint64_t below = uint64_t{1} << (64 - picked_bits);  // (the top bits clear)
    int bits = 4;
    while ((int64_t{1} << bits) < 2 * ((positions >> picked_bits) + 1)) ++bits;
    const size_t mask = (size_t{1} << bits) - 1;
    std::vector<Slot> slots(mask + 1);
    auto slot_of = [&](uint64_t key, uint64_t hash) -> Slot& {
        size_t slot = static_cast<size_t>(hash >> 16) & mask;
        while (slots[slot].at != EMPTY && slots[slot].key != key) slot = (slot + 1) & mask;
        return slots[slot];
    };
    // The picked positions come a block at a time, without a branch per
    // position (one in eight would be mispredicted).
    int64_t block[PICK_BLOCK];
    for (int64_t from = 0; from < positions; from += PICK_BLOCK) {
        const int count = picked(one, from, std::min(from + PICK_BLOCK, positions), below, block);
        for (int p = 0; p < count; ++p) {
            const uint64_t key = key_at(one + block[p]);
            Slot& slot = slot_of(key, hash_of(key));
            if (slot.at == EMPTY) {
                slot.key = key;
                slot.at = static_cast<int32_t>(block[p]);
            } else {
                slot.at = MANY;
            }
        }
    }
    std::vector<Run> runs;
    int64_t read_from = 0;  // the second string before this is in a run
    // (The keys inside a run found are not looked at: in strings much
    // alike the runs hold most of the second string.)
    for (int64_t from = 0; from + KEY_BYTES <= m;) {
        const int64_t to = std::min(from + PICK_BLOCK, m - KEY_BYTES + 1);
        const int count = picked(two, from, to, below, block);
        from = to;
        for (int p = 0; p < count; ++p) {
            const int64_t j = block[p];
            if (j < read_from) continue;
            const uint64_t key = key_at(two + j);
            const int32_t found = slot_of(key, hash_of(key)).at;
            if (found < 0) continue;
            const int64_t i = found;
            int64_t back = 0;
            while (back < i && j - back > read_from && one[i - back - 1] == two[j - back - 1]) ++back;
            const int64_t length =
                back + KEY_BYTES + agreeing(one + i + KEY_BYTES, two + j + KEY_BYTES,
                                            std::min(n - i, m - j) - KEY_BYTES);
            // A run widened by bytes that agree by chance can reach a few
            // bytes into the start of the next one in the first string:
            // it gives them up.
            if (!runs.empty()) {
                Run& before = runs.back();
                const int64_t overlap = before.one + before.length - (i - back);
                if (overlap > 0 && overlap <= OVERLAP && before.one < i - back) before.length -= overlap;
            }
            runs.push_back({i - back, j - back, length});
            read_from = j - back + length;
        }
        from = std::max(from, read_from);
    }
    return runs;
}

}  // namespace

int64_t distance_bound(const uint8_t* one, int64_t n, const uint8_t* two, int64_t m) {
    if (n < KEY_BYTES || m < KEY_BYTES) return n + m;
    const std::vector<Run> runs = common_runs(one, n, two, m);
    if (runs.empty()) return n + m;
    // The heaviest chain: for each run in turn, its length plus the
    // heaviest chain of earlier runs that end in the first string where it
    // starts or before, from a tree of prefix maxima over those ends.
    std::vector<int64_t> ends;
    ends.reserve(runs.size());
    for (const Run& r : runs) ends.push_back(r.one + r.length);
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    std::vector<int64_t> tree(ends.size() + 1, 0);
    auto heaviest_ending_by = [&](int64_t end) {
        int64_t heaviest = 0;
        for (auto k = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), end) - ends.begin()); k > 0;
             k &= k - 1) {
            heaviest = std::max(heaviest, tree[k]);
        }
        return heaviest;
    };
    int64_t heaviest = 0;
    for (const Run& r : runs) {
        const int64_t chain = heaviest_ending_by(r.one) + r.length;
        heaviest = std::max(heaviest, chain);
        const auto at = static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), r.one + r.length) - ends.begin());
        for (size_t k = at + 1; k < tree.size(); k += k & (~k + 1)) tree[k] = std::max(tree[k], chain);
    }
    return n + m - 2 * heaviest;
}
