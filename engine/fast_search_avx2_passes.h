// The AVX2 level passes, included twice by engine/fast_search_avx2.cpp:
// once with gathers for the first bytes of blocks that spread wide, once
// with AVX-512 VBMI byte permutes for those within 256 bytes. Before each
// inclusion: PASS_TARGET (the target attribute), PASS_NAME(name) (the
// name of each routine) and PASS_PERMUTES (0 or 1). Each pass adds to
// *wide the blocks that the permutes could take.

// The first byte pairs of the sixteen lanes: a mask of the lanes where
// they are equal.
// Counts in wide the blocks that spread wider than 32 bytes but within
// 256 on both sides.
PASS_TARGET inline unsigned PASS_NAME(equal_lanes)(const uint8_t* one, __m256i xr,
                                                   const uint8_t* two, __m256i yr, int& wide) {
    const Window w1 = window_of(xr);
    const Window w2 = window_of(yr);
    if (!(w1.narrow && w2.narrow) && all_within(w1.index, 255) && all_within(w2.index, 255)) {
        ++wide;
#if PASS_PERMUTES
        __mmask64 equal = _mm512_cmpeq_epi8_mask(wide_bytes(one, w1), wide_bytes(two, w2));
        return static_cast<unsigned>(equal & 0xFFFF);
#endif
    }
    __m128i bytes1 = w1.narrow ? pick_bytes(one, w1) : gather_bytes(one, xr);
    __m128i bytes2 = w2.narrow ? pick_bytes(two, w2) : gather_bytes(two, yr);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes1, bytes2)));
}

PASS_TARGET int PASS_NAME(forward)(const FastPassInput& in, const int16_t* prev, int16_t* out, int count,
                            int offset, int* slow, int* wide) {
    const __m256i lanes = _mm256_setr_epi16(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28,
                                            30);
    const __m256i one16 = _mm256_set1_epi16(1);
    const __m256i highest = _mm256_set1_epi16(INT16_MAX);
    const __m256i cv = _mm256_set1_epi16(static_cast<short>(in.c));
    const __m256i bv = _mm256_set1_epi16(static_cast<short>(in.b));
    const __m256i dv = _mm256_set1_epi16(static_cast<short>(in.d));
    int over = 0;
    int lanes_one_by_one = 0;
    int wide_blocks = 0;
    int j = 0;
    for (; j + 16 <= count; j += 16) {
        __m256i left = load16(prev + j);
        __m256i right = load16(prev + j + 1);
        // right + 1 cannot wrap unless an entry is already the largest.
        over |= _mm256_movemask_epi8(_mm256_cmpeq_epi16(right, highest));
        __m256i x = _mm256_max_epi16(left, _mm256_add_epi16(right, one16));
        __m256i y = _mm256_add_epi16(
            x, _mm256_add_epi16(_mm256_set1_epi16(static_cast<short>(offset + 2 * j)), lanes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), x);
        // Positions beyond the box end only read the byte at its edge; a
        // y that wrapped around (far beyond d) reads the one at b.
        __m256i xr = _mm256_min_epi16(x, cv);
        __m256i yr = _mm256_min_epi16(_mm256_max_epi16(y, bv), dv);
        unsigned mask = PASS_NAME(equal_lanes)(in.one + 1, xr, in.two + 1, yr, wide_blocks);
        lanes_one_by_one += std::popcount(mask);
        while (mask) {
            int lane = std::countr_zero(mask);
            mask &= mask - 1;
            int xl = out[j + lane];
            out[j + lane] = static_cast<int16_t>(
                forward_one(in, xl, xl + offset + 2 * (j + lane), &over));
        }
    }
    for (; j < count; ++j) {
        int l = prev[j];
        int r = prev[j + 1] + 1;
        int x = r > l ? r : l;
        out[j] = static_cast<int16_t>(forward_one(in, x, x + offset + 2 * j, &over));
    }
    *slow += lanes_one_by_one;
    *wide = wide_blocks;
    return over != 0;
}

PASS_TARGET void PASS_NAME(reverse)(const FastPassInput& in, const int16_t* prev, int16_t* out, int count,
                             int offset, int* slow, int* wide) {
    const __m256i lanes = _mm256_setr_epi16(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28,
                                            30);
    const __m256i one16 = _mm256_set1_epi16(1);
    const __m256i av = _mm256_set1_epi16(static_cast<short>(in.a));
    const __m256i bv = _mm256_set1_epi16(static_cast<short>(in.b));
    const __m256i cv = _mm256_set1_epi16(static_cast<short>(in.c));
    const __m256i dv = _mm256_set1_epi16(static_cast<short>(in.d));
    int lanes_one_by_one = 0;
    int wide_blocks = 0;
    int j = 0;
    for (; j + 16 <= count; j += 16) {
        __m256i left = _mm256_sub_epi16(load16(prev + j), one16);
        __m256i right = load16(prev + j + 1);
        __m256i x = _mm256_min_epi16(right, left);
        __m256i y = _mm256_add_epi16(
            x, _mm256_add_epi16(_mm256_set1_epi16(static_cast<short>(offset + 2 * j)), lanes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), x);
        // Positions below the box start read the byte at its edge.
        __m256i xr = _mm256_min_epi16(_mm256_max_epi16(x, av), cv);
        __m256i yr = _mm256_min_epi16(_mm256_max_epi16(y, bv), dv);
        unsigned mask = PASS_NAME(equal_lanes)(in.one, xr, in.two, yr, wide_blocks);
        lanes_one_by_one += std::popcount(mask);
        while (mask) {
            int lane = std::countr_zero(mask);
            mask &= mask - 1;
            int xl = out[j + lane];
            out[j + lane] =
                static_cast<int16_t>(reverse_one(in, xl, xl + offset + 2 * (j + lane)));
        }
    }
    for (; j < count; ++j) {
        int l = prev[j] - 1;
        int r = prev[j + 1];
        int x = r < l ? r : l;
        out[j] = static_cast<int16_t>(reverse_one(in, x, x + offset + 2 * j));
    }
    *slow += lanes_one_by_one;
    *wide = wide_blocks;
}

