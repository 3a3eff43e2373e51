// The level passes of the fast search with AVX2: sixteen diagonals at a
// time in 16-bit lanes. The first byte pair of every diagonal's snake is
// looked up without gathers: the sixteen positions of a block lie close
// together (neighbouring diagonals reach neighbouring positions), so the 32
// bytes from the lowest of them are loaded and the lanes pick their bytes
// with shuffles. Blocks whose positions spread wider, and the diagonals
// whose first bytes match, are finished one by one. Compiled for AVX2
// through target attributes and only called when the CPU has it.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/fast_search.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

namespace {

#define TALVO_AVX2 __attribute__((target("avx2")))

// Equal leading byte pairs p[i] == q[i], i < limit (limit > 0), eight at a
// time.
inline int equal_run_up(const uint8_t* p, const uint8_t* q, int limit) {
    int len = 0;
    for (;;) {
        uint64_t u, v;
        std::memcpy(&u, p + len, 8);
        std::memcpy(&v, q + len, 8);
        uint64_t diff = u ^ v;
        if (diff != 0) {
            len += std::countr_zero(diff) >> 3;
            return len < limit ? len : limit;
        }
        len += 8;
        if (len >= limit) return limit;
    }
}

// The same backwards: p[-i] == q[-i], i < limit.
inline int equal_run_down(const uint8_t* p, const uint8_t* q, int limit) {
    int len = 0;
    for (;;) {
        uint64_t u, v;
        std::memcpy(&u, p - len - 7, 8);
        std::memcpy(&v, q - len - 7, 8);
        uint64_t diff = u ^ v;
        if (diff != 0) {
            len += std::countl_zero(diff) >> 3;
            return len < limit ? len : limit;
        }
        len += 8;
        if (len >= limit) return limit;
    }
}

// The smallest of sixteen signed 16-bit lanes.
TALVO_AVX2 inline int lowest_lane(__m256i v) {
    __m128i m = _mm_min_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    m = _mm_minpos_epu16(_mm_xor_si128(m, flip));
    return static_cast<int16_t>(_mm_cvtsi128_si32(m) ^ 0x8000);
}

// The bytes p[pos[i]] of the sixteen lanes, when all positions lie in
// [base, base + 32) for base = the lowest of them; false otherwise.
TALVO_AVX2 inline bool pick_bytes(const uint8_t* p, __m256i pos, __m128i* picked) {
    const int base = lowest_lane(pos);
    __m256i index = _mm256_sub_epi16(pos, _mm256_set1_epi16(static_cast<short>(base)));
    const __m256i top = _mm256_set1_epi16(31);
    __m256i inside = _mm256_cmpeq_epi16(_mm256_min_epu16(index, top), index);
    if (_mm256_movemask_epi8(inside) != -1) return false;
    __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(index), _mm256_extracti128_si256(index, 1));
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + base));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + base + 16));
    *picked = _mm_blendv_epi8(_mm_shuffle_epi8(low, bytes), _mm_shuffle_epi8(high, bytes),
                              _mm_slli_epi16(bytes, 3));
    return true;
}

// The bytes p[pos[i]] of the sixteen lanes by gathers, for blocks whose
// positions spread too wide for pick_bytes (reads four bytes at each).
TALVO_AVX2 inline __m128i gather_bytes(const uint8_t* p, __m256i pos) {
    __m256i low = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(pos));
    __m256i high = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(pos, 1));
    const int* base = reinterpret_cast<const int*>(p);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    __m256i a = _mm256_and_si256(_mm256_i32gather_epi32(base, low, 1), byte);
    __m256i b = _mm256_and_si256(_mm256_i32gather_epi32(base, high, 1), byte);
    // packus works per 128-bit half: a0-3 b0-3 | a4-7 b4-7; put the
    // quarters back in order.
    __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// The first byte pairs of the sixteen lanes: a mask of the lanes where
// they are equal.
TALVO_AVX2 inline unsigned equal_lanes(const uint8_t* one, __m256i xr, const uint8_t* two,
                                       __m256i yr) {
    __m128i bytes1, bytes2;
    if (!pick_bytes(one, xr, &bytes1)) bytes1 = gather_bytes(one, xr);
    if (!pick_bytes(two, yr, &bytes2)) bytes2 = gather_bytes(two, yr);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes1, bytes2)));
}

TALVO_AVX2 inline __m256i load16(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// One forward step on entry j, as the portable pass makes it.
inline int forward_one(const FastPassInput& in, int x, int y, int* over) {
    int limit = std::min(in.c - x, in.d - y);
    if (limit > 0 && in.one[x + 1] == in.two[y + 1]) {
        x += equal_run_up(in.one + x + 1, in.two + y + 1, limit);
    }
    *over |= x > INT16_MAX;
    return x;
}

inline int reverse_one(const FastPassInput& in, int x, int y) {
    int limit = std::min(x - in.a, y - in.b);
    if (limit > 0 && in.one[x] == in.two[y]) x -= equal_run_down(in.one + x, in.two + y, limit);
    return x;
}

TALVO_AVX2 int forward_avx2(const FastPassInput& in, const int16_t* prev, int16_t* out, int count,
                            int offset, int* slow) {
    const __m256i lanes = _mm256_setr_epi16(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28,
                                            30);
    const __m256i one16 = _mm256_set1_epi16(1);
    const __m256i highest = _mm256_set1_epi16(INT16_MAX);
    const __m256i cv = _mm256_set1_epi16(static_cast<short>(in.c));
    const __m256i bv = _mm256_set1_epi16(static_cast<short>(in.b));
    const __m256i dv = _mm256_set1_epi16(static_cast<short>(in.d));
    int over = 0;
    int lanes_one_by_one = 0;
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
        unsigned mask = equal_lanes(in.one + 1, xr, in.two + 1, yr);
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
    return over != 0;
}

TALVO_AVX2 void reverse_avx2(const FastPassInput& in, const int16_t* prev, int16_t* out, int count,
                             int offset, int* slow) {
    const __m256i lanes = _mm256_setr_epi16(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28,
                                            30);
    const __m256i one16 = _mm256_set1_epi16(1);
    const __m256i av = _mm256_set1_epi16(static_cast<short>(in.a));
    const __m256i bv = _mm256_set1_epi16(static_cast<short>(in.b));
    const __m256i cv = _mm256_set1_epi16(static_cast<short>(in.c));
    const __m256i dv = _mm256_set1_epi16(static_cast<short>(in.d));
    int lanes_one_by_one = 0;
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
        unsigned mask = equal_lanes(in.one, xr, in.two, yr);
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
}

}  // namespace

const FastForwardPass fast_forward_avx2 = forward_avx2;
const FastReversePass fast_reverse_avx2 = reverse_avx2;

#else

const FastForwardPass fast_forward_avx2 = nullptr;
const FastReversePass fast_reverse_avx2 = nullptr;

#endif
