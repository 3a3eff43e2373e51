// One stripe of a distance sweep, included by engine/rows_search.cpp once
// per instruction set. Before each inclusion: ROWS_TARGET (the target
// attribute, or nothing), ROWS_NAME(name) (the name of each routine) and
// ROWS_MATCH (how a match word is made: 0 eight bytes at a time in a
// 64-bit word, 1 with SSE2, 2 with AVX2, 3 with AVX-512, which also
// computes the row words eight at a time).

// The match word of 64 bytes of the side along the bits: bit q set where
// p[q] == c.
ROWS_TARGET TALVO_ROWS_INLINE uint64_t ROWS_NAME(match_word)(const uint8_t* p, uint8_t c) {
#if ROWS_MATCH == 3
    const __m512i bytes = _mm512_loadu_si512(p);
    return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(c)));
#elif ROWS_MATCH == 2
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

// Words w_begin..w_end - 1 of row j, all of 64 cells: each word becomes
// v + (v & match) + carry | (v - (v & match)), the carry running from word
// to word, in *carry in and out. With COLLECT, *zeros (the zero bits below
// the words, in and out) gives F at each word's start, and the points
// where F is level or level - 1 go to the entries.
template <bool MASKS, bool COLLECT>
ROWS_TARGET TALVO_ROWS_INLINE void ROWS_NAME(row_words)(uint64_t* row, const uint64_t* mask,
                                                        const uint8_t* across, uint8_t c,
                                                        int w_begin, int w_end, int j, int level,
                                                        uint64_t* carry, int* zeros,
                                                        int32_t* entries, bool shared) {
#if ROWS_MATCH == 3
    // Eight words at once. Word q's sum s_q = v_q + u_q either overflows
    // (g, a carry out whatever comes in) or is all ones (p, a carry in
    // passes through), never both; so the carries into the eight words
    // are those of the 8-bit addition (g | p) + g + carry in, which the
    // carry out of the group is too. The words past w_end are loaded as
    // zeros: no carry comes out of them, nothing is stored or counted.
    const __m512i all_ones = _mm512_set1_epi64(-1);
    const __m512i one = _mm512_set1_epi64(1);
    const __m512i cv = _mm512_set1_epi8(static_cast<char>(c));
    [[maybe_unused]] const __m512i sixty_four = _mm512_set1_epi64(64);
    [[maybe_unused]] const __m512i lane_cells = _mm512_setr_epi64(0, 64, 128, 192, 256, 320, 384, 448);
    [[maybe_unused]] const __m512i top_lane = _mm512_set1_epi64(7);
    [[maybe_unused]] const __m512i at_level = _mm512_set1_epi64(level);
    [[maybe_unused]] const __m512i below_level = _mm512_set1_epi64(level - 1);
    [[maybe_unused]] __m512i zeros_below = _mm512_set1_epi64(*zeros);  // below the group
    unsigned carry_in = static_cast<unsigned>(*carry);
    for (int w = w_begin; w < w_end; w += 8) {
        const int lanes = std::min(w_end - w, 8);
        const __mmask8 in = static_cast<__mmask8>((1u << lanes) - 1);
        const __m512i v = _mm512_maskz_loadu_epi64(in, row + w);
        __m512i m;
        if constexpr (MASKS) {
            m = _mm512_maskz_loadu_epi64(in, mask + w);
        } else {
            alignas(64) uint64_t words[8] = {};
            for (int q = 0; q < lanes; ++q) {
                const __m512i bytes = _mm512_loadu_si512(across + 64 * static_cast<size_t>(w + q));
                words[q] = _mm512_cmpeq_epi8_mask(bytes, cv);
            }
            m = _mm512_load_si512(words);
        }
        const __m512i u = _mm512_and_si512(v, m);
        const __m512i sum = _mm512_add_epi64(v, u);
        const unsigned g = _mm512_cmplt_epu64_mask(sum, v);
        const unsigned p = _mm512_cmpeq_epi64_mask(sum, all_ones);
        const unsigned carries = ((g | p) + g + carry_in) ^ (g | p) ^ g;  // into each word
        carry_in = (carries >> lanes) & 1;
        const __m512i total = _mm512_mask_add_epi64(sum, static_cast<__mmask8>(carries), sum, one);
        const __m512i next = _mm512_maskz_or_epi64(in, total, _mm512_sub_epi64(v, u));
        _mm512_mask_storeu_epi64(row + w, in, next);
        if constexpr (COLLECT) {
            // F at each word's start from the zero bits below it: those
            // below the group and the group's own below the word (a prefix
            // sum over the lanes).
            const __m512i ones = _mm512_popcnt_epi64(next);
            const __m512i word_zeros = _mm512_maskz_sub_epi64(in, sixty_four, ones);
            // (Lanes shifted up, those below the shift left zero.)
            __m512i upto = word_zeros;
            upto = _mm512_add_epi64(upto, _mm512_maskz_alignr_epi64(0xFE, upto, upto, 7));
            upto = _mm512_add_epi64(upto, _mm512_maskz_alignr_epi64(0xFC, upto, upto, 6));
            upto = _mm512_add_epi64(upto, _mm512_maskz_alignr_epi64(0xF0, upto, upto, 4));
            const __m512i below = _mm512_sub_epi64(_mm512_add_epi64(zeros_below, upto), word_zeros);
            const __m512i cells = _mm512_add_epi64(_mm512_set1_epi64(64 * int64_t{w} + j), lane_cells);
            const __m512i f0 = _mm512_sub_epi64(cells, _mm512_add_epi64(below, below));
            // Within a word F falls by one per zero bit and rises by one
            // per one bit.
            const __mmask8 low = _mm512_mask_cmple_epi64_mask(in, _mm512_sub_epi64(f0, word_zeros), at_level);
            const __mmask8 near = _mm512_mask_cmpge_epi64_mask(low, _mm512_add_epi64(f0, ones), below_level);
            zeros_below = _mm512_add_epi64(zeros_below, _mm512_maskz_permutexvar_epi64(0xFF, top_lane, upto));
            if (near != 0) {
                alignas(64) uint64_t word[8];
                alignas(64) int64_t start[8];
                _mm512_store_si512(word, next);
                _mm512_store_si512(start, f0);
                for (unsigned hit = near; hit != 0; hit &= hit - 1) {
                    const int q = std::countr_zero(hit);
                    collect_word(entries, word[q], 64, 64 * (w + q), j, static_cast<int>(start[q]),
                                 level, shared);
                }
            }
        }
    }
    *carry = carry_in;
    if constexpr (COLLECT) {
        alignas(64) int64_t below[8];
        _mm512_store_si512(below, zeros_below);
        *zeros = static_cast<int>(below[0]);
    }
#else
    for (int w = w_begin; w < w_end; ++w) {
        const uint64_t v = row[w];
        const uint64_t u =
            v & (MASKS ? mask[w] : ROWS_NAME(match_word)(across + 64 * static_cast<size_t>(w), c));
        const uint64_t next = add_with_carry(v, u, carry) | (v - u);
        row[w] = next;
        if constexpr (COLLECT) {
            // F at the word's start; within it F falls by one per zero bit
            // and rises by one per one bit.
            const int ones = std::popcount(next);
            const int f0 = 64 * w + j - 2 * *zeros;
            *zeros += 64 - ones;
            if (f0 - (64 - ones) <= level && f0 + ones >= level - 1) {
                collect_word(entries, next, 64, 64 * w, j, f0, level, shared);
            }
        }
    }
#endif
}

// Rows 1..rows of stripe t over its words, a block of rows at a time (see
// the wavefront above); thread is the pool's number of the thread running
// it. With MASKS, the match words come from the sweep's masks. With COLLECT, records the points where F is level or level - 1 (each
// on the diagonals of its parity), and in the last stripe the end of each
// row's diagonal on the last column where that end is reached.
template <bool MASKS, bool COLLECT>
ROWS_TARGET TALVO_ROWS_INLINE void ROWS_NAME(run_stripe)(Wave& wv, int t, int thread) {
    Sweep& s = *wv.s;
    const int w0 = stripe_bound(wv, t), w1 = stripe_bound(wv, t + 1);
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
            uint64_t carry = t > 0 ? carry_ring_in[slot + j] : 0;
            int zeros = zeros_ring_in ? zeros_ring_in[slot + j] : 0;  // zero bits below the word
            if (COLLECT && t == 0 && (j == level || j == level - 1)) store_entry(entries, j, 0, shared);
            // The words of 64 cells, then the last word's cells.
            ROWS_NAME(row_words)<MASKS, COLLECT>(row, mask, across, c, w0, full_end, j, level, &carry,
                                                 &zeros, entries, shared);
            if (full_end < w1) {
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
                    collect_word(entries, cells, tail_bits, 64 * full_end, j, f0, level, shared);
                }
            }
            if (carry_ring_out) carry_ring_out[slot + j] = static_cast<uint8_t>(carry);
            if (zeros_ring_out) zeros_ring_out[slot + j] = zeros;
            if (COLLECT && last) {
                const int k = j - s.n;
                if (s.n + j - 2 * zeros <= level_of(k, level)) store_entry(entries, k, s.n, shared);
            }
        }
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
