#include "oracle.hpp"

namespace oracle {

namespace {

Ext ext(float v) {
    return Ext::fromSingle(v);
}

// The tolerance, the double nearest 0.0001 (3f1a36e2eb1c432d), and its negation.
const Ext tolerance = Ext::fromDouble(0.0001);
const Ext minusTolerance = Ext::fromDouble(-0.0001);
const Ext zero = ext(0.0f);

// The bits 3f800000, bf800000 and 00000000.
constexpr float one = 1.0f, minusOne = -1.0f, plusZero = 0.0f;

// y[a] + ((v - x[a]) / (x[a+1] - x[a])) * (y[a+1] - y[a]): the quotient, then
// the product, then the sum, each with a 64-bit significand; one rounding.
float segment(const float* x, const float* y, int a, float v) {
    const Ext quotient = (ext(v) - ext(x[a])) / (ext(x[a + 1]) - ext(x[a]));
    const Ext product = quotient * (ext(y[a + 1]) - ext(y[a]));
    return (ext(y[a]) + product).single();
}

// The shared statements of both transfer functions: the input goes into
// inputHistory[first] and the numerator loop starts at first.
float transfer(int first, int n, float* outputHistory, float* inputHistory, const float* den,
               const float* num, float in) {
    float acc = plusZero;
    inputHistory[first] = in;
    for (int i = first; i <= n - 1; ++i) acc = (ext(inputHistory[i]) * ext(num[i]) + ext(acc)).single();
    for (int j = 1; j <= n - 1; ++j) acc = (ext(acc) - ext(outputHistory[j]) * ext(den[j])).single();
    acc = (ext(acc) / ext(den[0])).single();
    outputHistory[0] = acc;
    for (int m = n - 1; m >= 1; --m) {
        inputHistory[m] = inputHistory[m - 1];
        outputHistory[m] = outputHistory[m - 1];
    }
    return acc;
}

bool equal(float a, float b) {
    return ext(a) == ext(b);
}

}  // namespace

int init(int n, float* dst, const double* values) {
    for (int i = 0; i < n; ++i) dst[i] = Ext::fromDouble(values[i]).single();
    return 1;
}

float transferIO(int n, float* outputHistory, float* inputHistory, const float* den,
                 const float* num, float in) {
    return transfer(1, n, outputHistory, inputHistory, den, num, in);
}

float transferOI(int n, float* outputHistory, float* inputHistory, const float* den,
                 const float* num, float in) {
    return transfer(0, n, outputHistory, inputHistory, den, num, in);
}

// Beyond the limits of a table the library's own choices: with fewer than
// 2 points no segment to extend, and the last point in use opens no group,
// so that the spare point past it is never read (a table may fill all 24).
float lookup(std::int32_t count, const float* x, const float* y, float in) {
    const int n = count;
    const Ext v = ext(in);
    // whether point i opens a group with the point after it
    auto sameAsNext = [&](int i) { return i < n - 1 && equal(x[i + 1], x[i]); };
    if (n >= 2 && v > ext(x[n - 1])) return segment(x, y, n - 2, in);
    if (n >= 2 && v < ext(x[0])) return segment(x, y, 0, in);
    for (int i = 0; i <= n - 1; ++i) {
        if (v == ext(x[i])) {
            if (!sameAsNext(i)) return y[i];
            int j = i;
            while (sameAsNext(j)) ++j;
            const Ext b = ext(x[i]);
            if (b > tolerance) return y[i];
            if (b < minusTolerance) return y[j];
            if (j == i + 1) return ((ext(y[i]) + ext(y[i + 1])) / ext(2.0f)).single();
            return y[i + 1];
        }
        if (i < n - 1 && ext(x[i]) < v && v < ext(x[i + 1])) return segment(x, y, i, in);
    }
    return plusZero;
}

float gain(float factor, float in) {
    return (ext(factor) * ext(in)).single();
}

float sum(float in1, float in2, Signs signs) {
    switch (signs) {
        case Signs::plusPlus:
            return (ext(in1) + ext(in2)).single();
        case Signs::plusMinus:
            return (ext(in1) - ext(in2)).single();
        case Signs::minusPlus:
            break;
    }
    return (ext(in2) - ext(in1)).single();
}

float product(float in1, float in2) {
    return (ext(in1) * ext(in2)).single();
}

float divide(float in1, float in2) {
    return (ext(in1) / ext(in2)).single();
}

float saturation(float upperLimit, float lowerLimit, float in) {
    if (ext(in) >= ext(upperLimit)) return upperLimit;
    if (ext(in) < ext(lowerLimit)) return lowerLimit;
    return in;
}

float sign(float in) {
    if (ext(in) > tolerance) return one;
    if (ext(in) < minusTolerance) return minusOne;
    return plusZero;
}

float zeroComparison(std::int32_t operatorCode, float in, float out) {
    const Ext v = ext(in);
    bool holds;
    switch (operatorCode) {
        case 1:
            holds = minusTolerance < v && v < tolerance;
            break;
        case 2:
            holds = v <= zero;
            break;
        case 3:
            holds = v < zero;
            break;
        case 4:
            holds = v >= zero;
            break;
        case 5:
            holds = v > zero;
            break;
        case 6:
            holds = v < minusTolerance || v > tolerance;
            break;
        default:
            return out;
    }
    return holds ? one : plusZero;
}

}  // namespace oracle
