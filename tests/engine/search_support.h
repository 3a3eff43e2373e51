// What the search tests share: a pair loaded into the engine's state with
// both diagonal vectors full of garbage, and a receiver that records every
// stretch the search hands over.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"

// How much smaller the large cases are under AddressSanitizer, which makes
// every search several times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int SCALE = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr int SCALE = 8;
#else
inline constexpr int SCALE = 1;
#endif
#else
inline constexpr int SCALE = 1;
#endif

// length bytes drawn from the first `letters` byte values.
inline std::string random_text(std::mt19937& rng, int length, int letters) {
    std::uniform_int_distribution<int> letter(0, letters - 1);
    std::string bytes;
    for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>(letter(rng)));
    return bytes;
}

struct Stretch {
    int start1, start2, length;
    bool operator==(const Stretch&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Stretch& s) {
    return out << "(" << s.start1 << ", " << s.start2 << ", " << s.length << ")";
}

// The stretches handed to record_stretch, in order.
inline std::vector<Stretch> received;

inline void record_stretch(int start1, int start2, int length) {
    received.push_back({start1, start2, length});
}

inline void set_image(FileImage& image, int32_t& count, const std::string& bytes) {
    image = FileImage();
    image.bytes.assign(bytes.size() + 2, 0);
    std::copy(bytes.begin(), bytes.end(), image.bytes.begin() + 1);
    image.capacity = static_cast<int32_t>(bytes.size() + 1);
    image.count = static_cast<int32_t>(bytes.size());
    count = image.count;
}

// The search must read only the entries it wrote itself or seeded.
inline void load_pair(const std::string& one, const std::string& two, int16_t garbage = 0x5A5A) {
    set_image(image1, count1, one);
    set_image(image2, count2, two);
    size_t diagonals = one.size() + two.size() + 3;
    forward_diagonals.assign(diagonals, garbage);
    reverse_diagonals.assign(diagonals, garbage);
}
