// The forms of one build of velkorLib; TARVEL_FUZZ_FORMS names them.
#include "forms.hpp"

#include <algorithm>

#include "velkorLib/velkorLib.hpp"

namespace {

using namespace velkorLib;

float rule(Rule rule, std::int32_t operatorCode, float a, float b, float c, float out) {
    switch (rule) {
        case Rule::gain: {
            Gain block{b, out, a};
            compute(block);
            return block.out;
        }
        case Rule::sumPlusPlus:
        case Rule::sumPlusMinus:
        case Rule::sumMinusPlus: {
            const SumSigns signs[] = {SumSigns::plusPlus, SumSigns::plusMinus, SumSigns::minusPlus};
            Sum block{a, b, out};
            compute(block, signs[static_cast<int>(rule) - static_cast<int>(Rule::sumPlusPlus)]);
            return block.out;
        }
        case Rule::product: {
            Product block{a, b, out};
            compute(block);
            return block.out;
        }
        case Rule::divide: {
            Divide block{a, b, out};
            compute(block);
            return block.out;
        }
        case Rule::saturation: {
            Saturation block{a, b, c, out};
            compute(block);
            return block.out;
        }
        case Rule::sign: {
            Sign block{a, out};
            compute(block);
            return block.out;
        }
        case Rule::zeroComparison:
        case Rule::count:
            break;
    }
    ZeroComparison block{operatorCode, a, out};
    compute(block);
    return block.out;
}

// The kernel's form and whether it divides, as forms.hpp keeps them.
std::int32_t kept(const TransferKernel& kernel) {
    return static_cast<std::int32_t>(kernel.form) << 1 | kernel.divides;
}

float transferKernel(float* outputHistory, float* inputHistory, const float* den, const float* num,
                     float in, std::int32_t* kernel) {
    TransferFunction block{};
    std::copy_n(outputHistory, transferOrder, block.outputHistory);
    std::copy_n(inputHistory, transferOrder, block.inputHistory);
    std::copy_n(den, transferOrder, block.den);
    std::copy_n(num, transferOrder, block.num);
    block.initialised = 1;
    block.in = in;
    if (*kernel < 0) *kernel = kept(chooseKernel(block));
    const TransferKernel chosen{static_cast<TransferKernel::Form>(*kernel >> 1),
                                (*kernel & 1) != 0};
    evaluate(block, chosen);
    std::copy_n(block.outputHistory, transferOrder, outputHistory);
    std::copy_n(block.inputHistory, transferOrder, inputHistory);
    return block.out;
}

// kernel: -1 before the choice, -2 for the general kernel, else the point.
float lookupKernel(std::int32_t count, const float* x, const float* y, float in,
                   std::int32_t* kernel) {
    LookupTable block{};
    std::copy_n(x, std::min(count + 1, arrayCapacity), block.x);
    std::copy_n(y, std::min(count, arrayCapacity), block.y);
    block.count = count;
    block.initialised = 1;
    block.in = in;
    LookupKernel chosen;
    if (*kernel == -1) {
        chosen = chooseKernel(block);
    } else {
        chosen.rising = *kernel >= 0;
        chosen.point = std::max(*kernel, 0);
    }
    evaluate(block, chosen);
    *kernel = chosen.rising ? chosen.point : -2;
    return block.out;
}

}  // namespace

extern const Forms TARVEL_FUZZ_FORMS = {transferIO, transferOI,     lookup,
                                        rule,       transferKernel, lookupKernel};
