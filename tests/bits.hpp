// Floats in tests are compared by their 32 bits.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace testing_bits {

inline std::uint32_t bits(float value) {
    std::uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

inline float fromBits(std::uint32_t b) {
    float value;
    std::memcpy(&value, &b, sizeof value);
    return value;
}

constexpr float inf = std::numeric_limits<float>::infinity();

// A quiet NaN with a payload, and a signalling one: copies must keep both.
inline float quietNaN() {
    return fromBits(0x7fc12345u);
}
inline float signallingNaN() {
    return fromBits(0xff800001u);
}

inline bool isNaNBits(std::uint32_t b) {
    return (b & 0x7f800000u) == 0x7f800000u && (b & 0x7fffffu);
}

}  // namespace testing_bits

using namespace testing_bits;  // NOLINT: test helpers only
