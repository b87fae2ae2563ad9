// One build of velkorLib behind plain function pointers: the fuzzer holds
// the fast build and the literal one side by side (forms.cpp, compiled once
// for each).
#pragma once

#include <cstdint>

enum class Rule {
    gain,
    sumPlusPlus,
    sumPlusMinus,
    sumMinusPlus,
    product,
    divide,
    saturation,
    sign,
    zeroComparison,
    count
};

struct Forms {
    float (*transferIO)(int n, float* outputHistory, float* inputHistory, const float* den,
                        const float* num, float in);
    float (*transferOI)(int n, float* outputHistory, float* inputHistory, const float* den,
                        const float* num, float in);
    float (*lookup)(std::int32_t count, const float* x, const float* y, float in);
    // The output port after the rule, from a record whose output holds out:
    // a and b are the operands in the order of the formula (the factor and
    // the input of a Gain), and a Saturation's limits, upper then lower, with
    // c its input.
    float (*rule)(Rule rule, std::int32_t operatorCode, float a, float b, float c, float out);
    // A block's evaluation by its kernel: a transfer function of the model's
    // order (5 entries of each array) with the input in, or a table of count
    // points; the block is initialised. kernel holds the kernel from one call
    // to the next, -1 before the first, which chooses it (chooseKernel);
    // kernelForm gives the transfer function's form, 0 for the general one.
    float (*transferKernel)(float* outputHistory, float* inputHistory, const float* den,
                            const float* num, float in, std::int32_t* kernel);
    float (*lookupKernel)(std::int32_t count, const float* x, const float* y, float in,
                          std::int32_t* kernel);
};

inline int kernelForm(std::int32_t kernel) {
    return kernel >> 1;
}

extern const Forms fastForms;
extern const Forms literalForms;
