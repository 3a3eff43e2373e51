// The level passes of the fast search with AVX2: sixteen diagonals at a
// time in 16-bit lanes. The first byte pair of every diagonal's snake is
// looked up without gathers: the sixteen positions of a block lie close
// together (neighbouring diagonals reach neighbouring positions), so the 32
// bytes from the lowest of them are loaded and the lanes pick their bytes
// with shuffles. Blocks whose positions spread wider get their bytes by
// gathers, or, where the CPU has AVX-512 VBMI, those within 256 bytes by
// byte permutes from the 256 bytes from the lowest position (most blocks of
// scattered edits spread over 64 to 256 bytes, and gathers are slow): the
// passes are compiled twice, once for each (fast_search_avx2_passes.h),
// and the permutes run where wide blocks were common on the last pass.
// The diagonals whose first bytes match are finished one by one. Compiled
// through target attributes and only called when the CPU has AVX2.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/fast_search.h"

int fast_avx2_permutes = PERMUTES_NEVER;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

namespace {

#define TALVO_AVX2 __attribute__((target("avx2")))
#define TALVO_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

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

// Whether every lane of index (unsigned) is at most top.
TALVO_AVX2 inline bool all_within(__m256i index, int top) {
    const __m256i limit = _mm256_set1_epi16(static_cast<short>(top));
    __m256i inside = _mm256_cmpeq_epi16(_mm256_min_epu16(index, limit), index);
    return _mm256_movemask_epi8(inside) == -1;
}

// The lowest of the sixteen positions of a block, the positions less it,
// and whether they lie within 32 bytes.
struct Window {
    int base;
    __m256i index;
    bool narrow;
};

TALVO_AVX2 inline Window window_of(__m256i pos) {
    Window w;
    w.base = lowest_lane(pos);
    w.index = _mm256_sub_epi16(pos, _mm256_set1_epi16(static_cast<short>(w.base)));
    w.narrow = all_within(w.index, 31);
    return w;
}

// The bytes p[pos[i]] of the sixteen lanes of a block within 32 bytes,
// picked with shuffles from the 32 bytes from its lowest position.
TALVO_AVX2 inline __m128i pick_bytes(const uint8_t* p, const Window& w) {
    __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(w.index), _mm256_extracti128_si256(w.index, 1));
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + w.base));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + w.base + 16));
    return _mm_blendv_epi8(_mm_shuffle_epi8(low, bytes), _mm_shuffle_epi8(high, bytes),
                           _mm_slli_epi16(bytes, 3));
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

// With AVX-512 VBMI: the bytes p[pos[i]] of the sixteen lanes (in the low
// sixteen bytes) of a block within 256 bytes, picked by byte permutes from
// the 256 bytes from the lowest position.
TALVO_VBMI inline __m512i wide_bytes(const uint8_t* p, const Window& w) {
    if (w.narrow) return _mm512_zextsi128_si512(pick_bytes(p, w));
    __m512i bytes = _mm512_zextsi128_si512(
        _mm_packus_epi16(_mm256_castsi256_si128(w.index), _mm256_extracti128_si256(w.index, 1)));
    // The low seven bits of an index pick one of 128 bytes, the top bit
    // which 128.
    const uint8_t* at = p + w.base;
    __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(at), bytes,
                                           _mm512_loadu_si512(at + 64));
    __m512i high = _mm512_permutex2var_epi8(_mm512_loadu_si512(at + 128), bytes,
                                            _mm512_loadu_si512(at + 192));
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
}

TALVO_AVX2 inline __m256i load16(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// One forward (reverse) step on entry j, as the portable pass makes it;
// Bounded: reading nothing beyond the limit (the images of a wide pair
// have no slack around them).
template <bool Bounded>
inline int step_forward(const FastPassInput& in, int x, int y) {
    int limit = std::min(in.c - x, in.d - y);
    if (limit > 0 && in.one[x + 1] == in.two[y + 1]) {
        x += Bounded ? bounded_run_up(in.one + x + 1, in.two + y + 1, limit)
                     : equal_run_up(in.one + x + 1, in.two + y + 1, limit);
    }
    return x;
}

template <bool Bounded>
inline int step_reverse(const FastPassInput& in, int x, int y) {
    int limit = std::min(x - in.a, y - in.b);
    if (limit > 0 && in.one[x] == in.two[y]) {
        x -= Bounded ? bounded_run_down(in.one + x, in.two + y, limit)
                     : equal_run_down(in.one + x, in.two + y, limit);
    }
    return x;
}

inline int forward_one(const FastPassInput& in, int x, int y, int* over) {
    x = step_forward<false>(in, x, y);
    *over |= x > INT16_MAX;
    return x;
}

inline int reverse_one(const FastPassInput& in, int x, int y) { return step_reverse<false>(in, x, y); }

#define PASS_TARGET TALVO_AVX2
#define PASS_NAME(name) name##_gathers
#define PASS_PERMUTES 0
#include "engine/fast_search_avx2_passes.h"
#undef PASS_TARGET
#undef PASS_NAME
#undef PASS_PERMUTES

#define PASS_TARGET TALVO_VBMI
#define PASS_NAME(name) name##_permutes
#define PASS_PERMUTES 1
#include "engine/fast_search_avx2_passes.h"
#undef PASS_TARGET
#undef PASS_NAME
#undef PASS_PERMUTES

// Which of the two a pass runs: with PERMUTES_CHOSEN, the permutes where
// more than an eighth of the blocks of the same direction's last pass on
// this thread could take them (the form compiled for AVX-512 runs the
// narrow blocks more slowly, so it pays only where wide blocks are common).
thread_local bool permute_next[2] = {false, false};

bool use_permutes(int direction) {
    return fast_avx2_permutes == PERMUTES_ALWAYS ||
           (fast_avx2_permutes == PERMUTES_CHOSEN && permute_next[direction]);
}

void note_wide(int direction, int wide, int count) {
    permute_next[direction] = wide * 8 > count / 16;
}

int forward_avx2(const FastPassInput& in, const int16_t* prev, int16_t* out, int count,
                 int offset, int* slow) {
    int wide = 0;
    int over = (use_permutes(0) ? forward_permutes : forward_gathers)(in, prev, out, count, offset,
                                                                      slow, &wide);
    note_wide(0, wide, count);
    return over;
}

void reverse_avx2(const FastPassInput& in, const int16_t* prev, int16_t* out, int count,
                  int offset, int* slow) {
    int wide = 0;
    (use_permutes(1) ? reverse_permutes : reverse_gathers)(in, prev, out, count, offset, slow,
                                                           &wide);
    note_wide(1, wide, count);
}

// The passes over 32-bit entries: eight diagonals at a time, the first
// byte pair of each lane's snake by gathers, only for lanes inside the box
// and far enough from the ends of the images for a four-byte read; the
// other lanes inside the box, and those whose first bytes match, are
// finished one by one as the portable pass does.

// The lanes of v that lie in [low, high].
TALVO_AVX2 inline __m256i lanes_within(__m256i v, int low, int high) {
    return _mm256_and_si256(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(low - 1)),
                            _mm256_cmpgt_epi32(_mm256_set1_epi32(high + 1), v));
}

// The mask of the lanes to finish one by one: inside the box (x in
// [x_low, x_high], y in [y_low, y_high]), and either too near an end of
// the images to gather from, or with equal first bytes at one[x + shift]
// and two[y + shift].
TALVO_AVX2 inline unsigned wide_lanes(const FastPassInput& in, __m256i x, __m256i y, int shift,
                                      int x_low, int x_high, int y_low, int y_high) {
    const __m256i inside =
        _mm256_and_si256(lanes_within(x, x_low, x_high), lanes_within(y, y_low, y_high));
    const __m256i readable =
        _mm256_and_si256(inside, _mm256_and_si256(lanes_within(x, 0, in.read4_end1 - shift),
                                                  lanes_within(y, 0, in.read4_end2 - shift)));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i b1 = _mm256_and_si256(
        _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(in.one + shift), x,
                                    readable, 1),
        byte);
    const __m256i b2 = _mm256_and_si256(
        _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(in.two + shift), y,
                                    readable, 1),
        byte);
    const __m256i equal = _mm256_and_si256(_mm256_cmpeq_epi32(b1, b2), readable);
    const __m256i near_end = _mm256_andnot_si256(readable, inside);
    return static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(equal, near_end))));
}

TALVO_AVX2 void wide_forward(const FastPassInput& in, const int32_t* prev, int32_t* out,
                             int count, int offset) {
    const __m256i lanes = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256i one32 = _mm256_set1_epi32(1);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + j));
        __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + j + 1));
        __m256i x = _mm256_max_epi32(left, _mm256_add_epi32(right, one32));
        __m256i y = _mm256_add_epi32(x, _mm256_add_epi32(_mm256_set1_epi32(offset + 2 * j), lanes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), x);
        // A snake can start where x < c and y < d.
        unsigned mask = wide_lanes(in, x, y, 1, in.a, in.c - 1, in.b, in.d - 1);
        while (mask) {
            const int lane = std::countr_zero(mask);
            mask &= mask - 1;
            const int xl = out[j + lane];
            out[j + lane] = step_forward<true>(in, xl, xl + offset + 2 * (j + lane));
        }
    }
    for (; j < count; ++j) {
        int l = prev[j];
        int r = prev[j + 1] + 1;
        int x = r > l ? r : l;
        out[j] = step_forward<true>(in, x, x + offset + 2 * j);
    }
}

TALVO_AVX2 void wide_reverse(const FastPassInput& in, const int32_t* prev, int32_t* out,
                             int count, int offset) {
    const __m256i lanes = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256i one32 = _mm256_set1_epi32(1);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        __m256i left =
            _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + j)), one32);
        __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + j + 1));
        __m256i x = _mm256_min_epi32(right, left);
        __m256i y = _mm256_add_epi32(x, _mm256_add_epi32(_mm256_set1_epi32(offset + 2 * j), lanes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), x);
        // A snake can start backwards where x > a and y > b.
        unsigned mask = wide_lanes(in, x, y, 0, in.a + 1, in.c, in.b + 1, in.d);
        while (mask) {
            const int lane = std::countr_zero(mask);
            mask &= mask - 1;
            const int xl = out[j + lane];
            out[j + lane] = step_reverse<true>(in, xl, xl + offset + 2 * (j + lane));
        }
    }
    for (; j < count; ++j) {
        int l = prev[j] - 1;
        int r = prev[j + 1];
        int x = r < l ? r : l;
        out[j] = step_reverse<true>(in, x, x + offset + 2 * j);
    }
}

}  // namespace

const FastForwardPass fast_forward_avx2 = forward_avx2;
const FastReversePass fast_reverse_avx2 = reverse_avx2;
const FastWideForwardPass fast_wide_forward_avx2 = wide_forward;
const FastWideReversePass fast_wide_reverse_avx2 = wide_reverse;

bool fast_avx2_can_permute() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi");
}

#else

const FastForwardPass fast_forward_avx2 = nullptr;
const FastReversePass fast_reverse_avx2 = nullptr;
const FastWideForwardPass fast_wide_forward_avx2 = nullptr;
const FastWideReversePass fast_wide_reverse_avx2 = nullptr;

bool fast_avx2_can_permute() { return false; }

#endif
