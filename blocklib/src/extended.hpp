// Extended evaluation: a 64-bit significand with round to nearest, ties to
// even, after every operation, rounded to single once at the store.
#pragma once

#include <limits>

namespace velkorLib::detail {

static_assert(std::numeric_limits<long double>::digits == 64,
              "velkorLib evaluates chained expressions with a 64-bit significand; this "
              "platform's long double has another format, so its results would differ");

using Extended = long double;

inline float round(Extended value) {
    return static_cast<float>(value);
}

// c + a * b: the product is exact, the sum rounds to 64 bits, then to single.
inline float mulAdd(float a, float b, float c) {
    return round(static_cast<Extended>(a) * b + c);
}

// c - a * b, rounded the same way.
inline float subMul(float c, float a, float b) {
    return round(static_cast<Extended>(c) - static_cast<Extended>(a) * b);
}

}  // namespace velkorLib::detail
