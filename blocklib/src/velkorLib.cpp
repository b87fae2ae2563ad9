#include "velkorLib/velkorLib.hpp"

#include <cstdarg>
#include <cstddef>
#include <utility>

namespace velkorLib {
inline namespace VELKORLIB_FORMS {

using detail::Extended;

int init(int n, float* dst, ...) {
    std::va_list values;
    va_start(values, dst);
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(va_arg(values, double));
    va_end(values);
    return 1;
}

namespace detail {

float mulAddExtended(float a, float b, float c) {
    return round(static_cast<Extended>(a) * b + c);
}

float subMulExtended(float c, float a, float b) {
    return round(static_cast<Extended>(c) - static_cast<Extended>(a) * b);
}

// y[a] + ((v - x[a]) / (x[a+1] - x[a])) * (y[a+1] - y[a]), quotient first, rounded once.
float segment(const float* x, const float* y, int a, float v) {
    const Extended slope =
        (static_cast<Extended>(v) - x[a]) / (static_cast<Extended>(x[a + 1]) - x[a]);
    return round(y[a] + slope * (static_cast<Extended>(y[a + 1]) - y[a]));
}

float pairMean(float a, float b) {
    return round((static_cast<Extended>(a) + b) / Extended(2.0f));
}

float transferIOSum(const TransferFunction& block) {
    return weightedSum(1, transferOrder, block.outputHistory, block.inputHistory, block.den,
                       block.num, block.in);
}

// The last point at or below in, for in from x[0] to x[count - 1].
int searchedPoint(std::int32_t count, const float* x, float in, int point) {
    if (!(x[0] <= in && in <= x[count - 1])) return point;
    int i = 0;
    while (i + 1 < count && x[i + 1] <= in) ++i;
    return i;
}

}  // namespace detail

#ifndef VELKORLIB_LITERAL
namespace {

bool isZero(float value) {
    return detail::bitsOf(value) << 1 == 0;
}

bool isFinite(float value) {
    return (detail::bitsOf(value) & 0x7f800000u) != 0x7f800000u;
}

}  // namespace
#endif

TransferKernel chooseKernel(const TransferFunction& block) {
    TransferKernel kernel;
#ifndef VELKORLIB_LITERAL
    if (block.initialised == 0) return kernel;
    for (int i = 2; i < transferOrder; ++i) {
        const bool zeros = isZero(block.den[i]) && isZero(block.num[i]);
        const bool finite = isFinite(block.inputHistory[i]) && isFinite(block.outputHistory[i]);
        if (!zeros || !finite) return kernel;
    }
    const std::uint32_t den1 = detail::bitsOf(block.den[1]);
    kernel.form = den1 == 0xbf800000u   ? TransferKernel::Form::plusOutput
                  : den1 == 0x3f800000u ? TransferKernel::Form::minusOutput
                                        : TransferKernel::Form::weightedOutput;
    kernel.divides = detail::bitsOf(block.den[0]) != 0x3f800000u;
#else
    static_cast<void>(block);
#endif
    return kernel;
}

LookupKernel chooseKernel(const LookupTable& block) {
    LookupKernel kernel;
#ifndef VELKORLIB_LITERAL
    const int n = block.count;
    if (block.initialised == 0 || n < 2 || n >= arrayCapacity) return kernel;
    for (int i = 0; i + 1 < n; ++i)
        if (!(block.x[i] < block.x[i + 1])) return kernel;
    kernel.rising = true;
#else
    static_cast<void>(block);
#endif
    return kernel;
}

namespace {

template <std::size_t... I>
int load(float* dst, const float* src, std::index_sequence<I...>) {
    return init(sizeof...(I), dst, double{src[I]}...);
}

}  // namespace

void initialiseBlock(TransferFunction& block) {
    init(transferOrder, block.inputHistory, 0.0, 0.0, 0.0, 0.0, 0.0);
    init(transferOrder, block.outputHistory, 0.0, 0.0, 0.0, 0.0, 0.0);
    load(block.den, block.denParams, std::make_index_sequence<transferOrder>{});
    load(block.num, block.numParams, std::make_index_sequence<transferOrder>{});
    block.initialised = 1;
}

// Table values before breakpoints, all 24 entries; the flag takes init's result.
void initialiseBlock(LookupTable& block) {
    block.initialised = load(block.y, block.yParams, std::make_index_sequence<arrayCapacity>{});
    block.initialised = load(block.x, block.xParams, std::make_index_sequence<arrayCapacity>{});
    block.initialised = 1;
}

}  // namespace VELKORLIB_FORMS
}  // namespace velkorLib
