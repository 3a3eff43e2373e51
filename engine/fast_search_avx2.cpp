// The level passes of the fast search with AVX2: eight diagonals at a time,
// their first byte pair looked up with gathers; the diagonals whose bytes
// match follow their snake one by one. Compiled for AVX2 through target
// attributes and only called when the CPU has it.
#include <cstdint>

#include "engine/engine.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

namespace {

#define TALVO_AVX2 __attribute__((target("avx2")))

// Low 16 bits of each of the eight 32-bit lanes, in order.
TALVO_AVX2 inline void store_low16(int16_t* out, __m256i x) {
    __m256i low = _mm256_and_si256(x, _mm256_set1_epi32(0xFFFF));
    __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
}

TALVO_AVX2 inline __m256i load_wide(const int16_t* p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

TALVO_AVX2 int forward_avx2(const FastPassInput& in, const int16_t* prev, int16_t* out, int count,
                            int offset) {
    const uint8_t* one = in.one;
    const uint8_t* two = in.two;
    const int c = in.c, d = in.d;
    const __m256i lanes = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256i ones = _mm256_set1_epi32(1);
    const __m256i bytes = _mm256_set1_epi32(0xFF);
    const __m256i cv = _mm256_set1_epi32(c);
    const __m256i dv = _mm256_set1_epi32(d);
    const __m256i limit = _mm256_set1_epi32(INT16_MAX);
    const int* base1 = reinterpret_cast<const int*>(one + 1);
    const int* base2 = reinterpret_cast<const int*>(two + 1);
    __m256i over = _mm256_setzero_si256();
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        __m256i left = load_wide(prev + j);
        __m256i right = _mm256_add_epi32(load_wide(prev + j + 1), ones);
        __m256i x = _mm256_max_epi32(right, left);
        __m256i y = _mm256_add_epi32(x, _mm256_add_epi32(_mm256_set1_epi32(offset + 2 * j), lanes));
        __m256i active = _mm256_and_si256(_mm256_cmpgt_epi32(cv, x), _mm256_cmpgt_epi32(dv, y));
        if (!_mm256_testz_si256(active, active)) {
            __m256i b1 = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base1, x, active, 1);
            __m256i b2 = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base2, y, active, 1);
            __m256i diff = _mm256_and_si256(_mm256_xor_si256(b1, b2), bytes);
            __m256i equal =
                _mm256_and_si256(active, _mm256_cmpeq_epi32(diff, _mm256_setzero_si256()));
            int mask = _mm256_movemask_ps(_mm256_castsi256_ps(equal));
            if (mask) {
                alignas(32) int xs[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x);
                while (mask) {
                    int lane = __builtin_ctz(static_cast<unsigned>(mask));
                    mask &= mask - 1;
                    int px = xs[lane] + 1;
                    int py = px + offset + 2 * (j + lane);
                    while (px < c && py < d && one[px + 1] == two[py + 1]) {
                        ++px;
                        ++py;
                    }
                    xs[lane] = px;
                }
                x = _mm256_load_si256(reinterpret_cast<const __m256i*>(xs));
            }
        }
        over = _mm256_or_si256(over, _mm256_cmpgt_epi32(x, limit));
        store_low16(out + j, x);
    }
    int over_tail = 0;
    for (; j < count; ++j) {
        int l = prev[j];
        int r = prev[j + 1] + 1;
        int x = r > l ? r : l;
        int y = x + offset + 2 * j;
        while (x < c && y < d && one[x + 1] == two[y + 1]) {
            ++x;
            ++y;
        }
        over_tail |= x > INT16_MAX;
        out[j] = static_cast<int16_t>(x);
    }
    return over_tail | !_mm256_testz_si256(over, over);
}

TALVO_AVX2 void reverse_avx2(const FastPassInput& in, const int16_t* prev, int16_t* out, int count,
                             int offset) {
    const uint8_t* one = in.one;
    const uint8_t* two = in.two;
    const int a = in.a, b = in.b;
    const __m256i lanes = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256i ones = _mm256_set1_epi32(1);
    const __m256i bytes = _mm256_set1_epi32(0xFF);
    const __m256i av = _mm256_set1_epi32(a);
    const __m256i bv = _mm256_set1_epi32(b);
    const int* base1 = reinterpret_cast<const int*>(one);
    const int* base2 = reinterpret_cast<const int*>(two);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        __m256i left = _mm256_sub_epi32(load_wide(prev + j), ones);
        __m256i right = load_wide(prev + j + 1);
        __m256i x = _mm256_min_epi32(right, left);
        __m256i y = _mm256_add_epi32(x, _mm256_add_epi32(_mm256_set1_epi32(offset + 2 * j), lanes));
        __m256i active = _mm256_and_si256(_mm256_cmpgt_epi32(x, av), _mm256_cmpgt_epi32(y, bv));
        if (!_mm256_testz_si256(active, active)) {
            __m256i b1 = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base1, x, active, 1);
            __m256i b2 = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base2, y, active, 1);
            __m256i diff = _mm256_and_si256(_mm256_xor_si256(b1, b2), bytes);
            __m256i equal =
                _mm256_and_si256(active, _mm256_cmpeq_epi32(diff, _mm256_setzero_si256()));
            int mask = _mm256_movemask_ps(_mm256_castsi256_ps(equal));
            if (mask) {
                alignas(32) int xs[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x);
                while (mask) {
                    int lane = __builtin_ctz(static_cast<unsigned>(mask));
                    mask &= mask - 1;
                    int px = xs[lane] - 1;
                    int py = px + offset + 2 * (j + lane);
                    while (px > a && py > b && one[px] == two[py]) {
                        --px;
                        --py;
                    }
                    xs[lane] = px;
                }
                x = _mm256_load_si256(reinterpret_cast<const __m256i*>(xs));
            }
        }
        store_low16(out + j, x);
    }
    for (; j < count; ++j) {
        int l = prev[j] - 1;
        int r = prev[j + 1];
        int x = r < l ? r : l;
        int y = x + offset + 2 * j;
        while (x > a && y > b && one[x] == two[y]) {
            --x;
            --y;
        }
        out[j] = static_cast<int16_t>(x);
    }
}

}  // namespace

const FastForwardPass fast_forward_avx2 = forward_avx2;
const FastReversePass fast_reverse_avx2 = reverse_avx2;

#else

const FastForwardPass fast_forward_avx2 = nullptr;
const FastReversePass fast_reverse_avx2 = nullptr;

#endif
