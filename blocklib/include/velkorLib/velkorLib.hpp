// velkorLib: block records, inline block rules and the library routines of
// the braking model.
//
// Numeric conventions shared by every rule:
// - a signal is an IEEE single; expressions that chain operations are
//   evaluated with a 64-bit significand and rounded to single once, at the
//   store; a single operation therefore gives the plain single result;
// - the near-zero tolerance is the double 0.0001 and its negation;
// - ordered comparisons with NaN are false; nothing traps;
// - connector copies move the 32 bits unchanged.
#pragma once

// The headers need C++17. The package files ask for no standard, so that a
// program built to a later one keeps it; one whose compiler defaults to an
// older standard is told so here.
#if __cplusplus < 201703L
#error "velkorLib needs C++17 or later: build with -std=c++17 or a later standard"
#endif

#include <cstdint>
#include <cstring>

#include "velkorLib/detail/shortcuts.hpp"

namespace velkorLib {
inline namespace VELKORLIB_FORMS {

// Capacity of every array inside a block record.
constexpr int arrayCapacity = 24;

// Order of the model's transfer functions: entries used in each array.
constexpr int transferOrder = 5;

// Tolerance of Sign, ZeroComparison and the repeated-breakpoint rule.
constexpr double nearZero = 0.0001;

struct Constant {
    float value;
};

struct RelayPort {
    float value;
};

struct Gain {
    float in;
    float out;
    float gain;
};

struct Sum {
    float in1;
    float in2;
    float out;
};

struct Product {
    float in1;
    float in2;
    float out;
};

struct Divide {
    float in1;  // dividend
    float in2;  // divisor
    float out;
};

struct Saturation {
    float upperLimit;
    float lowerLimit;
    float in;
    float out;
};

struct Sign {
    float in;
    float out;
};

struct ZeroComparison {
    std::int32_t operatorCode;  // test selector, 1 to 6
    float in;
    float out;
};

struct TransferFunction {
    float denParams[transferOrder];  // [0] divides, [j] weights the output j samples back
    float numParams[transferOrder];  // [i] weights the input i - 1 samples back
    float in;
    float out;
    float inputHistory[arrayCapacity];
    float outputHistory[arrayCapacity];
    float den[arrayCapacity];  // working copy of denParams
    float num[arrayCapacity];  // working copy of numParams
    std::int32_t initialised;
};

struct LookupTable {
    float xParams[arrayCapacity];  // breakpoints
    float yParams[arrayCapacity];  // table values
    float in;
    float out;
    std::int32_t count;      // points in use
    float x[arrayCapacity];  // working copy of xParams
    float y[arrayCapacity];  // working copy of yParams
    std::int32_t initialised;
};

// Signs of a Sum instance: in1 + in2, in1 - in2, in2 - in1.
enum class SumSigns { plusPlus, plusMinus, minusPlus };

// Connector: copies the 32 bits of the source into each destination, in order.
// A float assignment is a plain move of its bits on the supported targets
// (SSE and AArch64 registers), signalling NaNs included.
template <typename... Destinations>
inline void transfer(const float& source, Destinations&... destinations) {
    ((destinations = source), ...);
}

// Stores n doubles from the argument list into dst[0..n-1] as singles; returns 1.
int init(int n, float* dst, ...);

namespace detail {

// One sample of either transfer function: the input into inputHistory[first],
// the weighted sum, the division by den[0], then every history entry moves up
// one place (entry 0 stays). The statements read the new input from `in`, and
// the shift writes each final entry from the entries as they were: the same
// state, without reading back what this call stored.
inline float advance(int first, int n, float* outputHistory, float* inputHistory, const float* den,
                     const float* num, float in) {
    float acc = transferSum(first, n, outputHistory, inputHistory, den, num, in);
    acc = div(acc, den[0]);
    if (n >= 2) {
        std::memmove(inputHistory + 1, inputHistory, (n - 1) * sizeof(float));
        std::memmove(outputHistory + 1, outputHistory, (n - 1) * sizeof(float));
        outputHistory[1] = acc;
        if (first + 1 < n) inputHistory[first + 1] = in;
    }
    if (first == 0 || n <= 1) inputHistory[first] = in;
    outputHistory[0] = acc;
    return acc;
}

}  // namespace detail

// One sample of a transfer function whose current input is weighted by num[1].
inline float transferIO(int n, float* outputHistory, float* inputHistory, const float* den,
                        const float* num, float in) {
    return detail::advance(1, n, outputHistory, inputHistory, den, num, in);
}

// One sample of a transfer function whose current input is weighted by num[0].
inline float transferOI(int n, float* outputHistory, float* inputHistory, const float* den,
                        const float* num, float in) {
    return detail::advance(0, n, outputHistory, inputHistory, den, num, in);
}

// Table lookup. Rule order: above the table, below it, then from point 0
// upwards an exact match (or a group of equal breakpoints) or a strict
// bracket; else +0.0. At a group x[i] = ... = x[j]: the first value above the
// tolerance, the last below it, near zero the mean of a pair or the second
// value of a longer group. The last point in use never opens a group, so
// only x[0..count-1] and y[0..count-1] are read; a table of one point has no
// segment to extend.
inline float lookup(std::int32_t count, const float* x, const float* y, float in) {
    const int n = count;
    if (n >= 2) {
        if (in > x[n - 1]) return detail::segment(x, y, n - 2, in);
        if (in < x[0]) return detail::segment(x, y, 0, in);
    }
    for (int i = detail::searchStart(n, x, in); i < n; ++i) {
        if (in == x[i]) {
            int j = i;
            while (j + 1 < n && x[j + 1] == x[j]) ++j;
            if (j == i) return y[i];
            const double breakpoint = x[i];
            if (breakpoint > nearZero) return y[i];
            if (breakpoint < -nearZero) return y[j];
            return j == i + 1 ? detail::pairMean(y[i], y[i + 1]) : y[i + 1];
        }
        if (i + 1 < n && x[i] < in && in < x[i + 1]) return detail::segment(x, y, i, in);
    }
    return 0.0f;
}

// First-step initialisation of the working arrays.
void initialiseBlock(TransferFunction& block);
void initialiseBlock(LookupTable& block);

// Block evaluations: first-step initialisation when due, then the routine.
inline void evaluate(TransferFunction& block) {
    if (block.initialised == 0) initialiseBlock(block);
    block.out = transferIO(transferOrder, block.outputHistory, block.inputHistory, block.den,
                           block.num, block.in);
}

inline void evaluate(LookupTable& block) {
    if (block.initialised == 0) initialiseBlock(block);
    block.out = lookup(block.count, block.x, block.y, block.in);
}

// Kernels: a block's evaluation by a form chosen once for the block, after
// its first-step initialisation, from its coefficients or its breakpoints
// (chooseKernel). Each gives the bits of evaluate(block) for every input,
// NaNs included, and leaves the block as evaluate(block) leaves it, in fewer
// operations; it holds nothing of the block's state. The choice is good for
// as long as den, num and x stay as they are, which nothing but the
// first-step initialisation writes. The literal build chooses the general
// kernel, evaluate(block), for every block.

// A transfer function of the model's order whose coefficients from index 2
// up are zeros of either sign (a first-order section), and whose history
// entries under them are finite when it is chosen, sums two terms: num[1]
// times the input, less den[1] times the last output. The other terms add
// or subtract zeros, which changes only a -0.0, while the history stays
// finite. It stays finite for as long as the last output is: a non-finite
// input gives a non-finite output, and a non-finite output gives another
// in every later step, whatever the coefficients. The two terms then sum to
// an infinity or NaN too. So the long form is taken just where the sum of
// the first two is a zero, an infinity or a NaN, or where rounding it to
// single may round twice; no history entry is read but the last output.
struct TransferKernel {
    enum class Form : std::int32_t {
        general,        // evaluate(block)
        plusOutput,     // first-order, den[1] = -1: num[1] in + out, in single
        minusOutput,    // first-order, den[1] = 1: num[1] in - out, in single
        weightedOutput  // first-order: num[1] in - den[1] out, in double
    };
    Form form = Form::general;
    bool divides = true;  // by den[0], which is not 1

    constexpr bool operator==(const TransferKernel& other) const {
        return form == other.form && divides == other.divides;
    }
};

// A table of 2 to 23 strictly rising breakpoints, none NaN: an input either
// equals one point or lies strictly between two, and the search from point
// 0 stops there whatever comes before. So the kernel tries the point where
// the last search stopped first, a match at it or the bracket above it, and
// searches as lookup does only when that fails.
struct LookupKernel {
    bool rising = false;
    std::int32_t point = 0;  // where the last search stopped
};

TransferKernel chooseKernel(const TransferFunction& block);
LookupKernel chooseKernel(const LookupTable& block);

namespace detail {

// The whole sum of transferIO over the model's order, the long form of the
// first-order kernels; out of line.
float transferIOSum(const TransferFunction& block);

// The point of a rising table where the search for in stops: a match or
// the lower end of a bracket; point where in lies outside the table or is NaN.
int searchedPoint(std::int32_t count, const float* x, float in, int point);

// The shift of transferIO over the model's order after the call gave out:
// inputHistory[1..4] take entries 0, the input, 2 and 3, outputHistory[0]
// and [1] the output and [2..4] entries 1 to 3.
inline void shiftFirstOrder(TransferFunction& block, float in, float out) {
    static_assert(transferOrder == 5, "four entries move up, one block of four lanes");
#if defined(__GNUC__)
    Float4 inputs = load4<Float4>(block.inputHistory);
    Float4 outputs = load4<Float4>(block.outputHistory);
    inputs[1] = in;
    outputs[0] = out;
    std::memcpy(block.inputHistory + 1, &inputs, sizeof inputs);
    std::memcpy(block.outputHistory + 1, &outputs, sizeof outputs);
#else
    for (int m = transferOrder - 1; m >= 2; --m) {
        block.inputHistory[m] = m == 2 ? in : block.inputHistory[m - 1];
        block.outputHistory[m] = block.outputHistory[m - 1];
    }
    block.inputHistory[1] = block.inputHistory[0];
    block.outputHistory[1] = out;
#endif
    block.outputHistory[0] = out;
}

}  // namespace detail

inline void evaluate(TransferFunction& block, const TransferKernel& kernel) {
#ifndef VELKORLIB_LITERAL
    using Form = TransferKernel::Form;
    if (kernel.form != Form::general) {
        const float in = block.in;
        // the single product: +0 + in x num[1] but for the sign of a zero,
        // which the zero test of the sum takes care of
        const float product = detail::mul(in, block.num[1]);
        const float last = block.outputHistory[1];
        float acc;
        if (kernel.form == Form::plusOutput) {
            acc = detail::add(product, last);
            if (!detail::ordinarySum(acc)) acc = detail::transferIOSum(block);
        } else if (kernel.form == Form::minusOutput) {
            acc = detail::sub(product, last);
            if (!detail::ordinarySum(acc)) acc = detail::transferIOSum(block);
        } else {
            const double sum = product - static_cast<double>(last) * block.den[1];
            acc = detail::ordinarySum(sum) ? static_cast<float>(sum) : detail::transferIOSum(block);
        }
        if (kernel.divides) acc = detail::div(acc, block.den[0]);
        detail::shiftFirstOrder(block, in, acc);
        block.out = acc;
        return;
    }
#endif
    static_cast<void>(kernel);
    evaluate(block);
}

// The kernel of a table that chooseKernel found rising; point is where the
// last search stopped.
inline void evaluateRising(LookupTable& block, std::int32_t& point) {
#ifndef VELKORLIB_LITERAL
    const float in = block.in;
    const int a = point;
    if (in == block.x[a]) {
        transfer(block.y[a], block.out);
        return;
    }
    if (block.x[a] < in && in < block.x[a + 1] && a + 1 < block.count) {
        block.out = detail::segment(block.x, block.y, a, in);
        return;
    }
    block.out = lookup(block.count, block.x, block.y, in);
    point = detail::searchedPoint(block.count, block.x, in, a);
#else
    static_cast<void>(point);
    evaluate(block);
#endif
}

inline void evaluate(LookupTable& block, LookupKernel& kernel) {
    if (kernel.rising) {
        evaluateRising(block, kernel.point);
    } else {
        evaluate(block);
    }
}

// Inline rules. Each is one operation, whose extended-then-rounded result the
// single-precision operation gives, or a chain of exact comparisons.
inline void compute(Gain& block) {
    block.out = detail::mul(block.gain, block.in);
}

inline void compute(Sum& block, SumSigns signs) {
    switch (signs) {
        case SumSigns::plusPlus:
            block.out = detail::add(block.in1, block.in2);
            break;
        case SumSigns::plusMinus:
            block.out = detail::sub(block.in1, block.in2);
            break;
        case SumSigns::minusPlus:
            block.out = detail::sub(block.in2, block.in1);
            break;
    }
}

inline void compute(Product& block) {
    block.out = detail::mul(block.in1, block.in2);
}

inline void compute(Divide& block) {
    block.out = detail::div(block.in1, block.in2);
}

// Saturation, first match wins: in >= upper, in < lower, else in (NaN passes).
// The field chosen is copied once, so that the output is one store of a
// value at hand for whatever reads it next.
inline void compute(Saturation& block) {
    const float* chosen = &block.in;
    if (block.in >= block.upperLimit) {
        chosen = &block.upperLimit;
    } else if (block.in < block.lowerLimit) {
        chosen = &block.lowerLimit;
    }
    transfer(*chosen, block.out);
}

// Sign with dead band, first match wins: above 0.0001, below -0.0001, else 0.
inline void compute(Sign& block) {
    const double in = block.in;
    block.out = in > nearZero ? 1.0f : in < -nearZero ? -1.0f : 0.0f;
}

// ZeroComparison: 1.0 when the selected test holds, 0.0 when not; a code
// outside 1 to 6 leaves out as it is.
inline void compute(ZeroComparison& block) {
    const double in = block.in;
    bool holds = false;
    switch (block.operatorCode) {
        case 1:
            holds = -nearZero < in && in < nearZero;
            break;
        case 2:
            holds = in <= 0.0;
            break;
        case 3:
            holds = in < 0.0;
            break;
        case 4:
            holds = in >= 0.0;
            break;
        case 5:
            holds = in > 0.0;
            break;
        case 6:
            holds = in < -nearZero || in > nearZero;
            break;
        default:
            return;
    }
    block.out = holds ? 1.0f : 0.0f;
}

}  // namespace VELKORLIB_FORMS
}  // namespace velkorLib
