// One stripe of a distance sweep, included by engine/rows_search.cpp once
// per instruction set. Before each inclusion: ROWS_TARGET (the target
// attribute, or nothing), ROWS_NAME(name) (the name of each routine) and
// ROWS_MATCH (how a match word is made: 0 eight bytes at a time in a
// 64-bit word, 1 with SSE2, 2 with AVX2).

// The match word of 64 bytes of the side along the bits: bit q set where
// p[q] == c.
ROWS_TARGET TALVO_ROWS_INLINE uint64_t ROWS_NAME(match_word)(const uint8_t* p, uint8_t c) {
#if ROWS_MATCH == 2
    const __m256i cv = _mm256_set1_epi8(static_cast<char>(c));
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const uint32_t low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, cv)));
    const uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, cv)));
    return uint64_t{high} << 32 | low;
#elif ROWS_MATCH == 1
    const __m128i cv = _mm_set1_epi8(static_cast<char>(c));
    uint64_t word = 0;
    for (int q = 0; q < 4; ++q) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cv)));
        word |= uint64_t{bits} << (16 * q);
    }
    return word;
#else
    return match_word_in_words(p, c);
#endif
}

// Rows 1..rows of stripe t over its words, a block of rows at a time (see
// the wavefront above); thread is the pool's number of the thread running
// it. With MASKS, the match words come from the sweep's masks. With
// COLLECT, records the points where F is level or level - 1 (each on the
// diagonals of its parity), and in the last stripe the end of each row's
// diagonal on the last column where that end is reached; and computes of
// each row only the words that can hold F <= level (the cut, at the top
// of engine/rows_search.cpp).
template <bool MASKS, bool COLLECT>
ROWS_TARGET TALVO_ROWS_INLINE void ROWS_NAME(run_stripe)(Wave& wv, int t, int thread) {
    Sweep& s = *wv.s;
    const int w0 = wv.bound[t], w1 = wv.bound[t + 1];
    const int level = wv.level;
    const bool last = t == wv.stripes - 1;
    const bool shared = wv.stripes > 1;
    uint64_t* row = s.row.data();
    const uint8_t* across = s.across.data();
    int32_t* entries = COLLECT ? s.entries.data() + s.n : nullptr;
    const uint8_t* carry_ring_in = t > 0 ? wv.carry_ring[t - 1].data() : nullptr;
    const int32_t* zeros_ring_in = t > 0 && COLLECT ? wv.zeros_ring[t - 1].data() : nullptr;
    uint8_t* carry_ring_out = last ? nullptr : wv.carry_ring[t].data();
    int32_t* zeros_ring_out = last || !COLLECT ? nullptr : wv.zeros_ring[t].data();
    // A last word with fewer than 64 cells is done on its own.
    const int tail_bits = s.n % 64;
    const uint64_t tail_cells = tail_bits == 0 ? ~uint64_t{0} : (uint64_t{1} << tail_bits) - 1;
    const int full_end = last && tail_bits != 0 ? w1 - 1 : w1;
    const int rows_per_block = block_rows;
    const bool hands_on = thread == 0 && t == 0 && &wv == &waves[0] && wv.count;
    // The cut (collecting only), as of the row before: the words computed
    // (w0..end - 1), the last one that can hold F <= level (w0 - 2: none),
    // whether the word below the stripe could, the last row where this
    // stripe's last word could, and whether the stripes above are known
    // to hold no F <= level. Row 0 (F(i, 0) = i) is whole.
    int end = w1;
    int reach = COLLECT ? row0_reach(w0, w1, level) : 0;
    bool below = t == 0 ? level >= 0 : 64 * (w0 - 1) + 1 <= level;
    int edge_row = reach == w1 - 1 ? 0 : -1;
    bool above_clear = last || (COLLECT && wv.done[t + 1].quiet.load(std::memory_order_relaxed) > edge_row);
    int quiet_row = -1;
    long computed = 0;
    for (int j0 = 1, block = 0; j0 <= wv.rows; j0 += rows_per_block, ++block) {
        const int j1 = std::min(j0 + rows_per_block, wv.rows + 1);
        // The stripe below has handed over these rows, and the one above
        // has taken the rows that this block's slot of the ring held.
        if (t > 0) wait_for_rows(wv.done[t - 1].rows, j1 - 1);
        if (!last) wait_for_rows(wv.done[t + 1].rows, j0 - 1 - (RING_BLOCKS - 1) * rows_per_block);
        const int slot = (block % RING_BLOCKS) * rows_per_block - j0;
        for (int j = j0; j < j1; ++j) {
            const uint8_t c = s.down[static_cast<size_t>(j - 1)];
            const uint64_t* mask = MASKS ? s.masks.data() + c * static_cast<size_t>(s.words) : nullptr;
            const uint8_t handed = t > 0 ? carry_ring_in[slot + j] : RING_WHOLE;
            uint64_t carry = handed & RING_CARRY;
            int zeros = zeros_ring_in ? zeros_ring_in[slot + j] : 0;  // zero bits below the word
            if (COLLECT && t == 0 && (j == level || j == level - 1)) store_entry(entries, j, 0, shared);
            int row_reach = w0 - 2;
            if constexpr (COLLECT) {
                const int was = end;
                if (!(handed & RING_WHOLE)) {
                    end = w0;  // the stripe below stopped short of this one
                } else if (!above_clear) {
                    end = w1;
                } else {
                    end = std::clamp(std::max(reach, below ? w0 - 1 : w0 - 2) + 2, w0, w1);
                }
                // Words back in range start from F rising by one a cell.
                for (int w = was; w < end; ++w) row[w] = ~uint64_t{0};
            }
            // The words of 64 cells, then the last word's cells.
            const int full_stop = COLLECT ? std::min(end, full_end) : full_end;
            for (int w = w0; w < full_stop; ++w) {
                const uint64_t v = row[w];
                const uint64_t u =
                    v & (MASKS ? mask[w] : ROWS_NAME(match_word)(across + 64 * static_cast<size_t>(w), c));
                const uint64_t next = add_with_carry(v, u, &carry) | (v - u);
                row[w] = next;
                if constexpr (COLLECT) {
                    // F at the word's start; within it F falls by one per
                    // zero bit and rises by one per one bit.
                    const int ones = std::popcount(next);
                    const int f0 = 64 * w + j - 2 * zeros;
                    zeros += 64 - ones;
                    if (f0 - (64 - ones) <= level) {
                        row_reach = w;
                        if (f0 + ones >= level - 1) collect_word(entries, next, 64, 64 * w, j, f0, level, shared);
                    }
                }
            }
            if (full_end < w1 && end == w1) {
                const uint64_t v = row[full_end];
                // (Bits past the last cell never reach those below it.)
                const uint64_t u =
                    v & (MASKS ? mask[full_end]
                               : ROWS_NAME(match_word)(across + 64 * static_cast<size_t>(full_end), c));
                const uint64_t next = add_with_carry(v, u, &carry) | (v - u);
                row[full_end] = next;
                if constexpr (COLLECT) {
                    const uint64_t cells = next & tail_cells;
                    const int ones = std::popcount(cells);
                    const int f0 = 64 * full_end + j - 2 * zeros;
                    zeros += tail_bits - ones;
                    if (f0 - (tail_bits - ones) <= level) row_reach = full_end;
                    collect_word(entries, cells, tail_bits, 64 * full_end, j, f0, level, shared);
                }
            }
            computed += end - w0;
            if (carry_ring_out) {
                uint8_t out = static_cast<uint8_t>(carry);
                if (end == w1) out |= RING_WHOLE;
                if (COLLECT && row_reach == w1 - 1) out |= RING_EDGE;
                carry_ring_out[slot + j] = out;
            }
            if (zeros_ring_out) zeros_ring_out[slot + j] = zeros;
            if (COLLECT && last && end == w1) {
                const int k = j - s.n;
                if (s.n + j - 2 * zeros <= level_of(k, level)) store_entry(entries, k, s.n, shared);
            }
            if constexpr (COLLECT) {
                reach = row_reach;
                below = t == 0 ? j <= level : (handed & RING_EDGE) != 0;
                if (reach == w1 - 1) edge_row = j;
                if (!last) above_clear = wv.done[t + 1].quiet.load(std::memory_order_relaxed) > edge_row;
                if (reach < w0 && above_clear) quiet_row = j;
            }
        }
        if (COLLECT && quiet_row >= 0) wv.done[t].quiet.store(quiet_row, std::memory_order_relaxed);
        wv.done[t].rows.store(j1 - 1, std::memory_order_release);
        if (shared) wv.done[t].rows.notify_all();
        if (thread == 0) {
            poll_break();
            if (hands_on) {
                const int64_t due = wv.steps * (j1 - 1) / wv.rows;
                wv.count(due - wv.counted);
                wv.counted = due;
            }
        }
    }
    wv.done[t].words = computed;
    wv.done[t].end = end;
}

ROWS_TARGET void ROWS_NAME(stripe)(Wave& wv, int t, int thread) {
    const bool masks = !wv.s->masks.empty();
    if (masks && wv.collect) {
        ROWS_NAME(run_stripe)<true, true>(wv, t, thread);
    } else if (masks) {
        ROWS_NAME(run_stripe)<true, false>(wv, t, thread);
    } else if (wv.collect) {
        ROWS_NAME(run_stripe)<false, true>(wv, t, thread);
    } else {
        ROWS_NAME(run_stripe)<false, false>(wv, t, thread);
    }
}
