// Friction curves evaluated directly at the slip, instead of a sampled
// table, for slips from 0 to 1 (braking), where they are fitted:
//
//   Burckhardt:     mu(s, v) = (c1 (1 - exp(-c2 s)) - c3 s) exp(-c4 s v),
//                   v the vehicle speed, s v the sliding speed (the form
//                   of Kiencke and Nielsen, "Automotive Control Systems");
//   magic formula:  mu(s) = D sin(C atan(B s - E (B s - atan(B s)))).
//
// Below slip 0 a tyre's driving side mirrors its braking side: the curve is
// odd, mu(-s) = -mu(s), down to slip -1, and below that keeps -mu(1), so
// that it never turns its sign (a falling curve carried on would). That is
// the friction extension linear (the model's) and mirrored alike; held
// keeps mu(0) = 0 below 0, as for a table.
//
// Each is evaluated in double from the singles it is given and rounded to
// single once. exp, atan and sin are this file's own, of additions,
// multiplications, divisions and exact scalings only, so that a curve gives
// the same bits on every target (the C library's differ in the last bit
// between them); each is within a few units in the last place of double.
#pragma once

#include <cmath>

namespace tarvel {

namespace curves {

// The operations of a curve on one double. The lanes' kernels give their
// own for lanes of doubles: each of these written once over either gives
// the same bits.
struct Double {
    using Real = double;
    static double select(bool pick, double a, double b) { return pick ? a : b; }
    static double round(double x) { return std::nearbyint(x); }  // to the even
    static double scale(double x, double k) { return std::ldexp(x, static_cast<int>(k)); }
};

// exp(x): x = k ln 2 + r with |r| <= ln 2 / 2 (ln 2 split in two, so that
// k ln 2 is exact), exp(r) by its series to r^16, scaled by 2^k.
template <typename P>
typename P::Real exp(const P& p, typename P::Real x) {
    using R = typename P::Real;
    const auto nan = x != x, low = x<-746.0, high = x> 710.0;
    const R y = p.select(nan | low | high, R{}, x);
    constexpr double ln2High = 0.693147180369123816490, ln2Low = 1.90821492927058770002e-10;
    const R k = p.round(y * 1.44269504088896340736);
    const R r = (y - k * ln2High) - k * ln2Low;
    R sum = R{} + 1.0, term = R{} + 1.0;
    for (int n = 1; n <= 16; ++n) {
        term = term * r / static_cast<double>(n);
        sum += term;
    }
    const R e = p.scale(sum, k);
    return p.select(nan, x, p.select(low, R{}, p.select(high, R{} + HUGE_VAL, e)));
}

inline double exp(double x) {
    return curves::exp(Double{}, x);
}

// Burckhardt's curve at slip s and vehicle speed v, its coefficients c1 to c4.
template <typename P, typename R = typename P::Real>
__attribute__((always_inline)) inline R burckhardt(const P& p, R c1, R c2, R c3, R c4, R s, R v) {
    return (c1 * (1.0 - curves::exp(p, -c2 * s)) - c3 * s) * curves::exp(p, -c4 * s * v);
}

// atan(x): atan(x) = pi/2 - atan(1/x) above 1, and atan(t) = pi/6 +
// atan((t - 1/sqrt 3) / (1 + t/sqrt 3)) above tan(pi/12), leaving an
// argument within 0.268 for the series to its 33rd power.
inline double atan(double x) {
    if (x != x) return x;
    if (x < 0) return -curves::atan(-x);
    constexpr double halfPi = 1.57079632679489661923, sixthPi = 0.523598775598298873077,
                     rootThird = 0.577350269189625764509, twelfthTan = 0.267949192431122706473;
    if (x > 1.0) return halfPi - curves::atan(1.0 / x);
    double offset = 0.0;
    if (x > twelfthTan) {
        x = (x - rootThird) / (1.0 + x * rootThird);
        offset = sixthPi;
    }
    const double square = x * x;
    double sum = 0.0;
    for (int n = 33; n >= 1; n -= 2) sum = 1.0 / n - square * sum;  // x^n alternating
    return offset + x * sum;
}

// sin(x): x less the nearest whole turns (2 pi split in two), reflected
// into -pi/2 to pi/2, by its series to x^25.
inline double sin(double x) {
    if (x != x || x == HUGE_VAL || x == -HUGE_VAL) return x - x;
    constexpr double pi = 3.14159265358979323846, turnHigh = 6.28318530717958623200,
                     turnLow = 2.44929359829470635445e-16, inverseTurn = 0.159154943091895335769;
    const double k = std::nearbyint(x * inverseTurn);
    double r = (x - k * turnHigh) - k * turnLow;
    if (r > pi / 2) r = pi - r;
    if (r < -pi / 2) r = -pi - r;
    const double square = r * r;
    double sum = 1.0;
    for (int n = 24; n >= 2; n -= 2) sum = 1.0 - square / (n * (n + 1)) * sum;
    return r * sum;
}

}  // namespace curves

// Which friction the model takes: its table, or a curve.
enum class FrictionCurveKind { table, burckhardt, magicFormula };

struct FrictionCurve {
    FrictionCurveKind kind = FrictionCurveKind::table;
    float k[4] = {0, 0, 0, 0};  // c1..c4, or B, C, D, E
};

// The curve at a slip from 0 to 1 and the vehicle speed (ft/s), in double;
// the magic formula's peak D times peakShare.
inline double curveAt(const FrictionCurve& curve, double s, double v, double peakShare = 1.0) {
    const double a = curve.k[0], b = curve.k[1], c = curve.k[2], d = curve.k[3];
    if (curve.kind == FrictionCurveKind::burckhardt)
        return curves::burckhardt(curves::Double{}, a, b, c, d, s, v);
    const double bs = a * s;
    return c * peakShare * curves::sin(b * curves::atan(bs - d * (bs - curves::atan(bs))));
}

// The curve's friction at slip and vehicle speed (ft/s): the curve at
// slips from 0 to 1, odd below 0 down to -1 and -mu(1) below that (with
// held, mu(0) = 0 below 0), rounded to single once. peakShare scales the
// magic formula's peak (magicPeakShare); at 1 it is the curve's own.
inline float curveFriction(const FrictionCurve& curve, float slip, float speed, bool held = false,
                           double peakShare = 1.0) {
    const double s = slip, v = speed;
    if (s != s) return slip;
    if (s >= 0.0) return static_cast<float>(curveAt(curve, s > 1.0 ? 1.0 : s, v, peakShare));
    if (held) return static_cast<float>(curveAt(curve, 0.0, v, peakShare));
    return static_cast<float>(-curveAt(curve, s < -1.0 ? 1.0 : -s, v, peakShare));
}

// The magic formula's peak at a wheel load over its peak at the static
// load, as the peak follows the load in the passenger-car tyre of Bakker,
// Nyborg and Pacejka (SAE 870421, 1987; sim/surfaces.toml), D = a1 Fz^2 +
// a2 Fz with a1 = -21.3 and a2 = 1144, Fz in kN: the friction a1 Fz + a2
// falls by 1.9% of a2 for each kN of load. The loads in lbf.
constexpr double magicLoadSensitivity = -21.3 / 1144 * 4.4482216152605e-3;  // per lbf
inline double magicPeakShare(double load, double staticLoad) {
    return (1.0 + magicLoadSensitivity * load) / (1.0 + magicLoadSensitivity * staticLoad);
}

}  // namespace tarvel

// The project's own code names these unqualified as well: its targets are
// built with TARVEL_GLOBAL_MODEL_NAMES (tarvel_target). A program of another
// project names them in the namespace, tarvel::ModelParameters.
#ifdef TARVEL_GLOBAL_MODEL_NAMES
using namespace tarvel;  // NOLINT: the project's own code only
#endif
