// Extended evaluation: a 64-bit significand with round to nearest, ties to
// even, after every operation, rounded to single once at the store.
//
// Fast forms that give the same bits over the whole float range, subnormal
// operands and results, signed zeros and infinities included:
// - one operation on two singles (a Gain, Sum, Product or Divide) rounds the
//   same at 64 bits and then 24 as at 24 bits directly: 64 >= 2 * 24 + 2,
//   and a sum or difference with a subnormal result is exact;
// - c + a * b and c - a * b with b = 1 or -1 are one operation on two singles
//   as above, the product being exact;
// - +0 + a * b is the product rounded once: the single product, or for a
//   zero the exact product plus zero in double, which keeps the sign of a
//   nonzero product too small for a single and makes an exact zero +0;
// - otherwise the product is exact in double and the sum s rounds to 53 bits;
//   53 and then 24 bits differ from 64 and then 24 bits only when s lies
//   exactly on a midpoint between two singles, so such an s, and a nonzero s
//   below the normal single range, takes the extended form.
// NaNs as x87 gives them, in every build and on every target: an invalid
// operation (inf - inf, 0 x inf, 0 / 0, inf / inf) gives the default NaN
// ffc00000, and a NaN operand comes out quieted with its sign and payload.
// Which of two NaN operands comes out is not promised. SSE gives the same
// as x87; a target whose default NaN is another one corrects it where an
// operation makes a NaN of non-NaN operands.
// The tests check each form against the extended one (fast_forms_test.cpp,
// inline_rules_test.cpp), and the fuzzer in tests/fuzz the whole library
// against the literal build.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "velkorLib/detail/forms.hpp"
#include "velkorLib/detail/soft_extended.hpp"

namespace velkorLib {
inline namespace VELKORLIB_FORMS {
namespace detail {

// The hardware's extended format where long double is the x87 one; the
// software format elsewhere, or when VELKORLIB_SOFT_EXTENDED asks for it.
#if defined(VELKORLIB_SOFT_EXTENDED) || LDBL_MANT_DIG != 64
using Extended = SoftExtended;
#else
using Extended = long double;
#endif

inline std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float round(Extended value) {
    return static_cast<float>(value);
}

// The extended forms of c + a * b and c - a * b, out of line.
float mulAddExtended(float a, float b, float c);
float subMulExtended(float c, float a, float b);

#ifdef VELKORLIB_LITERAL

inline float add(float a, float b) {
    return round(static_cast<Extended>(a) + b);
}
inline float sub(float a, float b) {
    return round(static_cast<Extended>(a) - b);
}
inline float mul(float a, float b) {
    return round(static_cast<Extended>(a) * b);
}
inline float div(float a, float b) {
    return round(static_cast<Extended>(a) / b);
}
inline float mulAdd(float a, float b, float c) {
    return mulAddExtended(a, b, c);
}
inline float subMul(float c, float a, float b) {
    return subMulExtended(c, a, b);
}
inline float productPlusZero(float a, float b) {
    return mulAddExtended(a, b, 0.0f);
}

#else

#if defined(__x86_64__) || defined(__i386__)
// SSE's default NaN is the x87 one.
template <typename Value, typename... Operands>
inline Value x87NaN(Value result, Operands...) {
    return result;
}
#else
// The x87 default NaN, ffc00000, from bits the compiler cannot see: a NaN
// constant would let it fold the next operation, and it takes a NaN's sign
// for free to change (c - -NaN became c + NaN, which gives +NaN).
inline float defaultNaN() {
    std::uint32_t bits = 0xffc00000u;
#if defined(__GNUC__)
    __asm__("" : "+r"(bits));
#endif
    float nan;
    std::memcpy(&nan, &bits, sizeof nan);
    return nan;
}

// The x87 default NaN for a NaN made of non-NaN operands.
template <typename Value, typename... Operands>
inline Value x87NaN(Value result, Operands... operands) {
    if (result == result || ((operands != operands) || ...)) return result;
    return static_cast<Value>(defaultNaN());
}
#endif

inline float add(float a, float b) {
    return x87NaN(a + b, a, b);
}
inline float sub(float a, float b) {
    return x87NaN(a - b, a, b);
}
inline float mul(float a, float b) {
    return x87NaN(a * b, a, b);
}
inline float div(float a, float b) {
    return x87NaN(a / b, a, b);
}

// True when rounding the double s to single is the rounding of its exact
// value: s is not a midpoint between normal singles, nor a nonzero value
// below the normal range, where the midpoints lie elsewhere.
inline bool roundsOnce(double s) {
    std::uint64_t u;
    std::memcpy(&u, &s, sizeof u);
    const std::uint64_t magnitude = u << 1;  // the exponent field on top
    const bool tiny = magnitude - 1 < (std::uint64_t{1023 - 126} << 53) - 1;
    return !tiny && (u & 0x1fffffffu) != 0x10000000u;
}

// +0 + a * b: the exact product rounded once, which the single product is
// unless it is a zero. Then the exact product may be a nonzero below the
// single range, which keeps its sign, while an exact zero becomes +0: that
// sum is exact in double.
inline float productPlusZero(float a, float b) {
    const float product = mul(a, b);
    if (bitsOf(product) << 1 != 0) return product;
    return static_cast<float>(static_cast<double>(a) * b + 0.0);
}

// A coefficient of 1 or -1 gives an exact single product.
inline bool unit(float b) {
    return bitsOf(b) << 1 == 0x7f000000u;  // the bits of 1.0 without the sign
}

// The exact product in double, its NaN corrected: 0 x inf must give the
// x87 default NaN where the sum after it meets a NaN c too.
inline double exactProduct(float a, float b) {
    return x87NaN(static_cast<double>(a) * b, a, b);
}

// c + a * b: the product is exact, the sum rounds to 53 bits, then to single.
inline float mulAdd(float a, float b, float c) {
    if (unit(b)) return add(c, a * b);
    const double s = x87NaN(exactProduct(a, b) + c, a, b, c);
    return roundsOnce(s) ? static_cast<float>(s) : mulAddExtended(a, b, c);
}

// c - a * b, rounded the same way.
inline float subMul(float c, float a, float b) {
    if (unit(b)) return sub(c, a * b);
    const double s = x87NaN(c - exactProduct(a, b), a, b, c);
    return roundsOnce(s) ? static_cast<float>(s) : subMulExtended(c, a, b);
}

#endif

// The segment value and the group mean of lookup, in extended form.
float segment(const float* x, const float* y, int a, float v);
float pairMean(float a, float b);

}  // namespace detail
}  // namespace VELKORLIB_FORMS
}  // namespace velkorLib
