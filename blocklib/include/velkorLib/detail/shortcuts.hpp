// The sums of the transfer functions and the start of the table search, with
// the shortcuts of the fast build: each gives the bits of the rules as
// written over the whole float range, subnormals, signed zeros, infinities
// and NaNs included (a NaN's payload is not specified). The literal build
// takes none of them. tests/fast_forms_test.cpp checks each against the rules
// as written, and the fuzzer in tests/fuzz the fast build against the literal
// one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "velkorLib/detail/extended.hpp"

#if defined(__GNUC__) && defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace velkorLib {
inline namespace VELKORLIB_FORMS {
namespace detail {

#if defined(__GNUC__)
// Four lanes of 32 bits: the bits of four floats, or four floats.
using Bits4 = std::uint32_t __attribute__((vector_size(16)));
using Float4 = float __attribute__((vector_size(16)));
using Truth4 = std::int32_t __attribute__((vector_size(16)));  // a comparison: 0 or -1 a lane

// p[0..3], unaligned.
template <typename Vector>
inline Vector load4(const float* p) {
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename To, typename From>
inline To lanesAs(From from) {
    static_assert(sizeof(To) == sizeof(From), "the same 16 bytes");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

// True when the comparison holds in one of the lanes whose bits are set in
// `lanes` (bit k for lane k).
inline bool anyLane(Truth4 truth, unsigned lanes) {
#if defined(__SSE__)
    return (static_cast<unsigned>(_mm_movemask_ps(lanesAs<__m128>(truth))) & lanes) != 0;
#else
    const Truth4 pick = {
        -static_cast<std::int32_t>(lanes & 1u), -static_cast<std::int32_t>(lanes >> 1 & 1u),
        -static_cast<std::int32_t>(lanes >> 2 & 1u), -static_cast<std::int32_t>(lanes >> 3 & 1u)};
    std::uint64_t halves[2];
    truth &= pick;
    std::memcpy(halves, &truth, sizeof halves);
    return (halves[0] | halves[1]) != 0;
#endif
}
#endif

// Callers with a small n may pass arrays as short as n allows; the loops
// below stay inside them, but a compiler that inlines them into such a
// caller may not see that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The sum of both transfer functions in statement order: the numerator terms
// from num[first] upwards starting at +0.0, then the denominator terms from
// den[1] upwards.
inline float weightedSum(int first, int n, const float* outputHistory, const float* inputHistory,
                         const float* den, const float* num, float in) {
    if (first >= n) return 0.0f;
    float acc = productPlusZero(in, num[first]);
    for (int i = first + 1; i < n; ++i) acc = mulAdd(inputHistory[i], num[i], acc);
    for (int j = 1; j < n; ++j) acc = subMul(acc, outputHistory[j], den[j]);
    return acc;
}

// True for a first-order section: n > 2, every coefficient from index 2 up a
// zero of either sign and every history entry under them finite, so that
// each term from index 2 up adds or subtracts a zero of either sign. Four
// entries at a time where there are four, the lowest block overlapping the
// one above it. Two entries whose sum overflows count as not finite: that
// costs only the long form.
inline bool firstTermsOnly(int n, const float* outputHistory, const float* inputHistory,
                           const float* den, const float* num) {
    if (n <= 2) return false;
#if defined(__GNUC__)
    if (n >= 5) {
        const Float4 zero = {};
        for (int at = n - 4;; at = std::max(at - 4, 1)) {
            // t - t is +0.0 for a finite t and NaN otherwise; or'ed into the
            // bits of the coefficients it leaves a float that is a zero just
            // when both coefficients are zeros and t is finite
            const Float4 t = load4<Float4>(inputHistory + at) + load4<Float4>(outputHistory + at);
            const Bits4 blocking =
                load4<Bits4>(num + at) | load4<Bits4>(den + at) | lanesAs<Bits4>(t - t);
            if (anyLane(lanesAs<Float4>(blocking) != zero, at == 1 ? 0xeu : 0xfu)) return false;
            if (at <= 2) return true;
        }
    }
#endif
    for (int i = 2; i < n; ++i) {
        const std::uint32_t coefficients = (bitsOf(num[i]) | bitsOf(den[i])) << 1;
        const std::uint32_t input = bitsOf(inputHistory[i]) & 0x7fffffffu;
        const std::uint32_t output = bitsOf(outputHistory[i]) & 0x7fffffffu;
        if (coefficients != 0 || input >= 0x7f800000u || output >= 0x7f800000u) return false;
    }
    return true;
}

// weightedSum, in a first-order section from the terms below index 2 alone
// where that gives the same bits. Adding or subtracting a zero changes only
// a -0.0, into +0.0. The den[1] statement gives the same for either zero
// before it unless its product is +0.0, when it keeps that zero. So the
// short sum is the whole sum whenever it is not -0.0; a -0.0 takes every
// term.
inline float transferSum(int first, int n, const float* outputHistory, const float* inputHistory,
                         const float* den, const float* num, float in) {
#ifndef VELKORLIB_LITERAL
    if (firstTermsOnly(n, outputHistory, inputHistory, den, num)) {
        const float acc = weightedSum(first, 2, outputHistory, inputHistory, den, num, in);
        if (bitsOf(acc) != 0x80000000u) return acc;
    }
#endif
    return weightedSum(first, n, outputHistory, inputHistory, den, num, in);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#ifndef VELKORLIB_LITERAL
// The tests of the first-order kernels (velkorLib.hpp), on the sum of their
// first two terms. Each is false for a zero of either sign, where the terms
// from index 2 up may turn -0.0 into +0.0, and for an infinity or NaN, which
// is what a non-finite entry in the history makes of the sum (see
// TransferKernel): the long form then gives the bits. A single sum of two
// singles is rounded once already.
inline bool ordinarySum(float sum) {
    return (bitsOf(sum) << 1) + 0x01000000u > 0x01000000u;  // the exponent field 0 or 255
}

// The double sum s of a single and an exact product of two singles, as
// mulAdd rounds it: false also where s lies on a midpoint between singles or
// below the normal range (roundsOnce), so that one range test on the
// exponent and one on the low bits decide.
inline bool ordinarySum(double s) {
    std::uint64_t u;
    std::memcpy(&u, &s, sizeof u);
    const std::uint64_t magnitude = u << 1;  // the exponent field on top
    constexpr std::uint64_t normal = std::uint64_t{1023 - 126} << 53,
                            infinite = std::uint64_t{2047} << 53;
    return magnitude - normal < infinite - normal && (u & 0x1fffffffu) != 0x10000000u;
}
#endif

// The point where lookup's search from point 0 may start. A point below in,
// or a NaN, is neither a match nor the upper end of a bracket, so a run of
// them stops nothing before its last point: the search may start there.
// Such runs are skipped eight, then four points at a time.
inline int searchStart(int n, const float* x, float in) {
    int i = 0;
#if defined(__GNUC__) && !defined(VELKORLIB_LITERAL)
    const Float4 v = {in, in, in, in};
    for (; i + 8 < n; i += 8)
        if (anyLane((v <= load4<Float4>(x + i)) | (v <= load4<Float4>(x + i + 4)), 0xfu)) break;
    for (; i + 4 < n; i += 4)
        if (anyLane(v <= load4<Float4>(x + i), 0xfu)) break;
    i = std::max(i - 1, 0);
#else
    static_cast<void>(n), static_cast<void>(x), static_cast<void>(in);
#endif
    return i;
}

}  // namespace detail
}  // namespace VELKORLIB_FORMS
}  // namespace velkorLib
