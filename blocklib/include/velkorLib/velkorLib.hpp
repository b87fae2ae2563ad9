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
inline void compute(Saturation& block) {
    if (block.in >= block.upperLimit) {
        transfer(block.upperLimit, block.out);
    } else if (block.in < block.lowerLimit) {
        transfer(block.lowerLimit, block.out);
    } else {
        transfer(block.in, block.out);
    }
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
