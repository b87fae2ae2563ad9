// A counter-based generator: each value is a hash of its coordinates (a
// seed and counters), not the next state of a stream, so that it is the
// same whichever thread, shard, lane or machine asks for it, and in any
// order. The arithmetic is this file's own, integer hashing and double
// operations (no library logarithm), so that a value is the same bits on
// every processor. The sweep's random designs (sim/Sample.hpp) and the
// wheel-speed sensor's noise (model/AbsControl.hpp) draw from it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarvel {
namespace counterRandom {

// The finaliser of SplitMix64: every bit of the input moves every bit of
// the output.
inline std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// 64 random bits for (seed, index, parameter, attempt, draw).
inline std::uint64_t bits(std::uint64_t seed, std::uint64_t index, unsigned parameter,
                          unsigned attempt, unsigned draw) {
    const std::uint64_t place =
        (std::uint64_t{parameter} << 40) ^ (std::uint64_t{attempt} << 16) ^ draw;
    return mix(mix(mix(seed) ^ index) ^ place);
}

// A double in [0, 1) from the top 53 bits.
inline double unitInterval(std::uint64_t bits) {
    return static_cast<double>(bits >> 11) * 0x1p-53;
}

// The natural logarithm of a finite x above 0, within a few units in the
// last place: x = m 2^e with m in [sqrt(1/2), sqrt(2)), log m = 2 atanh(s),
// s = (m - 1) / (m + 1). m and e are taken from the bits (a value below
// the normal range scaled up by 2^54 first), exactly.
inline double logarithm(double x) {
    int e = 0;
    if (x < 0x1p-1022) x *= 0x1p54, e = -54;
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    e += static_cast<int>((b >> 52) & 0x7ff) - 1022;
    b = (b & 0x800fffffffffffffULL) | (std::uint64_t{1022} << 52);  // m in [0.5, 1)
    double m;
    std::memcpy(&m, &b, sizeof m);
    if (m < 0.70710678118654752) m *= 2.0, --e;
    const double s = (m - 1.0) / (m + 1.0), s2 = s * s;
    double sum = 0.0;
    for (int k = 23; k >= 1; k -= 2) sum = sum * s2 + 1.0 / k;
    constexpr double ln2High = 0x1.62e42fefa3800p-1, ln2Low = 0x1.ef35793c76730p-45;
    return (e * ln2Low + 2.0 * s * sum) + e * ln2High;
}

// A standard normal value by Marsaglia's polar method: pairs of uniform
// points in the square, drawn from (seed, index, parameter, attempt), until
// one lies inside the unit circle. The square root is IEEE's, correctly
// rounded on every processor.
inline double standardNormal(std::uint64_t seed, std::uint64_t index, unsigned parameter,
                             unsigned attempt) {
    for (unsigned draw = 0; draw < 128; draw += 2) {
        const double u = 2.0 * unitInterval(bits(seed, index, parameter, attempt, draw)) - 1.0;
        const double v = 2.0 * unitInterval(bits(seed, index, parameter, attempt, draw + 1)) - 1.0;
        const double s = u * u + v * v;
        if (s > 0.0 && s < 1.0) return u * std::sqrt(-2.0 * logarithm(s) / s);
    }
    return 0.0;  // 64 misses in a row: a chance below 10^-42
}

}  // namespace counterRandom
}  // namespace tarvel

// The project's own code names these unqualified as well: its targets are
// built with TARVEL_GLOBAL_MODEL_NAMES (tarvel_target). A program of another
// project names them in the namespace, tarvel::ModelParameters.
#ifdef TARVEL_GLOBAL_MODEL_NAMES
using namespace tarvel;  // NOLINT: the project's own code only
#endif
