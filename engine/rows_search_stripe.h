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

// Words w_begin..w_end - 1 of row j one at a time, as row_words below has
// them (with MASKS, the match word of w_begin at mask).
template <bool MASKS, bool COLLECT>
ROWS_TARGET TALVO_ROWS_INLINE void ROWS_NAME(words_one_by_one)(uint64_t* row, const uint64_t* mask,
                                                               const uint8_t* across, uint8_t c,
                                                               int w_begin, int w_end, int j,
                                                               int level, uint64_t* carry,
                                                               int* zeros, int32_t* entries,
                                                               bool shared, int* reach) {
    for (int w = w_begin; w < w_end; ++w) {
        const uint64_t v = row[w];
        const uint64_t u =
            v & (MASKS ? mask[w - w_begin]
                       : ROWS_NAME(match_word)(across + 64 * static_cast<size_t>(w), c));
        const uint64_t next = add_with_carry(v, u, carry) | (v - u);
        row[w] = next;
        if constexpr (COLLECT) {
            // F at the word's start; within it F falls by one per zero bit
            // and rises by one per one bit.
            const int ones = std::popcount(next);
            const int f0 = 64 * w + j - 2 * *zeros;
            *zeros += 64 - ones;
            if (f0 - (64 - ones) <= level) {
                *reach = w;
                if (f0 + ones >= level - 1) {
                    collect_word(entries, next, 64, 64 * w, j, f0, level, shared);
                }
            }
        }
    }
}

#if ROWS_MATCH == 3
// Eight words of row j from word w on (lanes of them: all eight when
// FULL), their match words at match, as row_words below has them. Word
// q's sum s_q = v_q + u_q either overflows (g, a carry out whatever comes
// in) or is all ones (p, a carry in passes through), never both; so the
// carries into the words are those of the 8-bit addition (g | p) + g +
// carry in, that is (2g + p + carry in) ^ p, whose carry past the last
// lane is the group's carry out. Words past the lanes are loaded as
// zeros: nothing carries out of them, nothing of them is stored or
// counted.
//
// With COLLECT, *start is F at word w (64 w + j - 2 * the zero bits below
// it), and on return F at the word after the group. Along a run of bits
// that starts at F = f and has z zero and o one bits, F stays between f -
// z and f + o: the group is tested against level - 1..level so first,
// then, where it can reach them, each word. Word q (F = f_q at its start,
// z_q zero and o_q one bits) can where x_q = f_q - z_q - (level - 65) is
// within 0..65; with h_r = 32 - o_r and H_q = h_0 + ... + h_q, that is
// x_q = f + 33 - level - (2 H_q - h_q) for the group's f.
template <bool COLLECT, bool FULL>
ROWS_TARGET TALVO_ROWS_INLINE void ROWS_NAME(eight_words)(uint64_t* row, const uint64_t* match,
                                                          int w, int lanes, int j, int level,
                                                          unsigned* carry, int64_t* start,
                                                          int32_t* entries, bool shared,
                                                          int* reach) {
    const __mmask8 in = FULL ? 0xFF : static_cast<__mmask8>((1u << lanes) - 1);
    const __m512i v = FULL ? _mm512_loadu_si512(row + w) : _mm512_maskz_loadu_epi64(in, row + w);
    const __m512i m = FULL ? _mm512_loadu_si512(match) : _mm512_maskz_loadu_epi64(in, match);
    const __m512i u = _mm512_and_si512(v, m);
    const __m512i sum = _mm512_add_epi64(v, u);
    const unsigned g = _mm512_cmplt_epu64_mask(sum, v);
    const unsigned p = _mm512_cmpeq_epi64_mask(sum, _mm512_set1_epi64(-1));
    const unsigned sums = 2 * g + p + *carry;
    const unsigned into = sums ^ p;  // the carries into the words
    // (p has no bit past the lanes.)
    *carry = FULL ? sums >> 8 : (sums >> lanes) & 1;
    const __m512i total =
        _mm512_mask_add_epi64(sum, static_cast<__mmask8>(into), sum, _mm512_set1_epi64(1));
    const __m512i next = FULL ? _mm512_or_si512(total, _mm512_sub_epi64(v, u))
                              : _mm512_maskz_or_epi64(in, total, _mm512_sub_epi64(v, u));
    if constexpr (FULL) {
        _mm512_storeu_si512(row + w, next);
    } else {
        _mm512_mask_storeu_epi64(row + w, in, next);
    }
    if constexpr (COLLECT) {
        const __m512i ones = _mm512_popcnt_epi64(next);
        // The group's one bits: the words' counts as bytes, summed.
        const __m128i counts = _mm512_maskz_cvtepi64_epi8(0xFF, ones);
        const int64_t group_ones = _mm_cvtsi128_si64(_mm_sad_epu8(counts, _mm_setzero_si128()));
        const int64_t f = *start;
        *start = f + 2 * group_ones - 64 * lanes;
        // (f - z <= level and f + o >= level - 1, z + o = 512; where f + o
        // is below level - 1, every word of the group is within the level.)
        const int64_t span = f + group_ones - (level - 1);
        if (FULL && static_cast<uint64_t>(span) > 513) {
            if (span < 0) *reach = w + 7;
            return;
        }
        const __m512i h = FULL ? _mm512_sub_epi64(_mm512_set1_epi64(32), ones)
                               : _mm512_maskz_sub_epi64(in, _mm512_set1_epi64(32), ones);
        // H: the prefix sums over the lanes (lanes shifted up, those below
        // the shift left zero).
        __m512i upto = h;
        upto = _mm512_add_epi64(upto, _mm512_maskz_alignr_epi64(0xFE, upto, upto, 7));
        upto = _mm512_add_epi64(upto, _mm512_maskz_alignr_epi64(0xFC, upto, upto, 6));
        upto = _mm512_add_epi64(upto, _mm512_maskz_alignr_epi64(0xF0, upto, upto, 4));
        const __m512i twice = _mm512_add_epi64(upto, upto);
        const __m512i x =
            _mm512_sub_epi64(_mm512_set1_epi64(f + 33 - level), _mm512_sub_epi64(twice, h));
        const __m512i most = _mm512_set1_epi64(65);
        const unsigned hit = FULL ? _mm512_cmple_epu64_mask(x, most)
                                  : _mm512_mask_cmple_epu64_mask(in, x, most);
        // The words whose F can fall to the level: x at most 65, signed.
        const unsigned within =
            FULL ? _mm512_cmple_epi64_mask(x, most) : _mm512_mask_cmple_epi64_mask(in, x, most);
        if (within != 0) *reach = w + 31 - std::countl_zero(within);
        if (hit != 0) {
            alignas(64) uint64_t word[8];
            alignas(64) int64_t xs[8], word_ones[8];
            _mm512_store_si512(word, next);
            _mm512_store_si512(xs, x);
            _mm512_store_si512(word_ones, ones);
            for (unsigned left = hit; left != 0; left &= left - 1) {
                const int q = std::countr_zero(left);
                // f_q = x_q + z_q + level - 65, z_q = 64 - o_q.
                const int f_q = static_cast<int>(xs[q] - word_ones[q]) + level - 1;
                collect_word(entries, word[q], 64, 64 * (w + q), j, f_q, level, shared);
            }
        }
    }
}

// Words w..end - 1 of row j, their match words from match on, eight at a
// time.
template <bool COLLECT>
ROWS_TARGET TALVO_ROWS_INLINE void ROWS_NAME(words_from)(uint64_t* row, const uint64_t* match,
                                                         int w, int end, int j, int level,
                                                         unsigned* carry, int64_t* start,
                                                         int32_t* entries, bool shared, int* reach) {
    for (; w + 8 <= end; w += 8, match += 8) {
        ROWS_NAME(eight_words)<COLLECT, true>(row, match, w, 8, j, level, carry, start, entries,
                                              shared, reach);
    }
    if (w < end) {
        ROWS_NAME(eight_words)<COLLECT, false>(row, match, w, end - w, j, level, carry, start,
                                               entries, shared, reach);
    }
}
#elif ROWS_MATCH == 2
// Four words of row j from word w on, their match words at match, as
// the AVX-512 code's eight_words has them: g and p from compares (unsigned as signed
// with the top bits flipped), the carries into the words as bits, and F
// tested for the group of four and then word by word.
template <bool COLLECT>
ROWS_TARGET TALVO_ROWS_INLINE void ROWS_NAME(four_words)(uint64_t* row, const uint64_t* match,
                                                         int w, int j, int level, unsigned* carry,
                                                         int64_t* start, int32_t* entries,
                                                         bool shared, int* reach) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + w));
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(match));
    const __m256i u = _mm256_and_si256(v, m);
    const __m256i sum = _mm256_add_epi64(v, u);
    const __m256i top = _mm256_set1_epi64x(INT64_MIN);
    const __m256i over = _mm256_cmpgt_epi64(_mm256_xor_si256(v, top), _mm256_xor_si256(sum, top));
    const __m256i through = _mm256_cmpeq_epi64(sum, _mm256_set1_epi64x(-1));
    const unsigned g = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(over)));
    const unsigned p = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(through)));
    const unsigned sums = 2 * g + p + *carry;
    const unsigned into = sums ^ p;  // the carries into the words
    *carry = sums >> 4;
    // All ones (minus one) in the words that a carry comes into.
    const __m256i lane_bits = _mm256_setr_epi64x(1, 2, 4, 8);
    const __m256i plus = _mm256_cmpeq_epi64(
        _mm256_and_si256(_mm256_set1_epi64x(static_cast<int64_t>(into)), lane_bits), lane_bits);
    const __m256i next = _mm256_or_si256(_mm256_sub_epi64(sum, plus), _mm256_sub_epi64(v, u));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + w), next);
    if constexpr (COLLECT) {
        int ones[4];
        for (int q = 0; q < 4; ++q) ones[q] = std::popcount(row[w + q]);
        const int64_t group_ones = ones[0] + ones[1] + ones[2] + ones[3];
        int64_t f = *start;
        *start = f + 2 * group_ones - 256;
        // (f - z <= level and f + o >= level - 1, z + o = 256; where f + o
        // is below level - 1, every word of the group is within the level.)
        const int64_t span = f + group_ones - (level - 1);
        if (static_cast<uint64_t>(span) > 257) {
            if (span < 0) *reach = w + 3;
            return;
        }
        for (int q = 0; q < 4; ++q) {
            if (f - (64 - ones[q]) <= level) {
                *reach = w + q;
                if (f + ones[q] >= level - 1) {
                    collect_word(entries, row[w + q], 64, 64 * (w + q), j, static_cast<int>(f),
                                 level, shared);
                }
            }
            f += 2 * ones[q] - 64;
        }
    }
}

// Words w..end - 1 of row j, their match words from match on, four at a
// time and the last ones one by one.
template <bool COLLECT>
ROWS_TARGET TALVO_ROWS_INLINE void ROWS_NAME(words_from)(uint64_t* row, const uint64_t* match,
                                                         int w, int end, int j, int level,
                                                         unsigned* carry, int64_t* start,
                                                         int32_t* entries, bool shared, int* reach) {
    for (; w + 4 <= end; w += 4, match += 4) {
        ROWS_NAME(four_words)<COLLECT>(row, match, w, j, level, carry, start, entries, shared,
                                       reach);
    }
    if (w < end) {
        uint64_t carry_on = *carry;
        int zeros = COLLECT ? static_cast<int>((64 * int64_t{w} + j - *start) / 2) : 0;
        ROWS_NAME(words_one_by_one)<true, COLLECT>(row, match, nullptr, 0, w, end, j, level,
                                                   &carry_on, &zeros, entries, shared, reach);
        *carry = static_cast<unsigned>(carry_on);
        *start = 64 * int64_t{end} + j - 2 * int64_t{zeros};
    }
}
#endif

// Words w_begin..w_end - 1 of row j, all of 64 cells: each word becomes
// v + (v & match) + carry | (v - (v & match)), the carry running from word
// to word, in *carry in and out. With COLLECT, *zeros (the zero bits below
// the words, in and out) gives F at each word's start, the points where F
// is level or level - 1 go to the entries, and *reach becomes the last
// word whose F can fall to the level (F at its start less its zero bits;
// a group of words whose F all lies below level - 1 counts whole), left as
// it was where there is none.
template <bool MASKS, bool COLLECT>
ROWS_TARGET TALVO_ROWS_INLINE void ROWS_NAME(row_words)(uint64_t* row, const uint64_t* mask,
                                                        const uint8_t* across, uint8_t c,
                                                        int w_begin, int w_end, int j, int level,
                                                        uint64_t* carry, int* zeros,
                                                        int32_t* entries, bool shared, int* reach) {
#if ROWS_MATCH >= 2
    if (w_end - w_begin < 8) {
        // (Quicker so where a row part has no whole group.)
        ROWS_NAME(words_one_by_one)<MASKS, COLLECT>(row, MASKS ? mask + w_begin : nullptr, across,
                                                    c, w_begin, w_end, j, level, carry, zeros,
                                                    entries, shared, reach);
        return;
    }
    unsigned carry_in = static_cast<unsigned>(*carry);
    int64_t start = 64 * int64_t{w_begin} + j - 2 * int64_t{*zeros};  // F at the first word
    if constexpr (MASKS) {
        ROWS_NAME(words_from)<COLLECT>(row, mask + w_begin, w_begin, w_end, j, level, &carry_in,
                                      &start, entries, shared, reach);
    } else {
        // The match words made from the bytes a few groups ahead, so that
        // the stores of the masks are done before the groups load them.
        constexpr int AHEAD = 64;
        alignas(64) uint64_t made[AHEAD];
        for (int w = w_begin; w < w_end; w += AHEAD) {
            const int end = std::min(w + AHEAD, w_end);
            for (int q = w; q < end; ++q) {
                made[q - w] = ROWS_NAME(match_word)(across + 64 * static_cast<size_t>(q), c);
            }
            ROWS_NAME(words_from)<COLLECT>(row, made, w, end, j, level, &carry_in, &start, entries,
                                          shared, reach);
        }
    }
    *carry = carry_in;
    if constexpr (COLLECT) *zeros = static_cast<int>((64 * int64_t{w_end} + j - start) / 2);
#else
    ROWS_NAME(words_one_by_one)<MASKS, COLLECT>(row, MASKS ? mask + w_begin : nullptr, across, c,
                                                w_begin, w_end, j, level, carry, zeros, entries,
                                                shared, reach);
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
            ROWS_NAME(row_words)<MASKS, COLLECT>(row, mask, across, c, w0, full_stop, j, level,
                                                 &carry, &zeros, entries, shared, &row_reach);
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
