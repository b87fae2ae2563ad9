// The oracle: every rule of the block library read again from its
// definition and written out statement by statement, on the software x87
// format of extended.hpp. It shares no code with velkorLib, so that a fault
// in a rule the fast and the literal build have in common shows as a
// difference. Slow on purpose: no shortcut, no skipped term.
#pragma once

#include <cstdint>

#include "extended.hpp"

namespace oracle {

// Stores n values, each rounded to the nearest single, into dst; returns 1.
int init(int n, float* dst, const double* values);

// One sample of a transfer function, the current input weighted by num[1]
// (transferIO) or by num[0] (transferOI).
float transferIO(int n, float* outputHistory, float* inputHistory, const float* den,
                 const float* num, float in);
float transferOI(int n, float* outputHistory, float* inputHistory, const float* den,
                 const float* num, float in);

// The table lookup, for tables of 0 to 24 points; x[count] is not read.
float lookup(std::int32_t count, const float* x, const float* y, float in);

enum class Signs { plusPlus, plusMinus, minusPlus };

// The inline rules: each returns the new value of the block's output port
// (a ZeroComparison with an unknown code returns the one it had).
float gain(float factor, float in);
float sum(float in1, float in2, Signs signs);
float product(float in1, float in2);
float divide(float in1, float in2);
float saturation(float upperLimit, float lowerLimit, float in);
float sign(float in);
float zeroComparison(std::int32_t operatorCode, float in, float out);

}  // namespace oracle
