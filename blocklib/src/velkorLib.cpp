#include "velkorLib/velkorLib.hpp"

#include <cstdarg>
#include <cstddef>
#include <utility>

#include "extended.hpp"

namespace velkorLib {

using detail::Extended;

int init(int n, float* dst, ...) {
    std::va_list values;
    va_start(values, dst);
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(va_arg(values, double));
    va_end(values);
    return 1;
}

namespace {

// Order shared by both variants: the input into inputHistory[first], the
// numerator terms from num[first] upwards starting at +0.0, the denominator
// terms from den[1] upwards, the division by den[0], then every history entry
// moves up one place (entry 0 stays).
float advance(int first, int n, float* outputHistory, float* inputHistory, const float* den,
              const float* num, float in) {
    float acc = 0.0f;
    transfer(in, inputHistory[first]);
    for (int i = first; i < n; ++i) acc = detail::mulAdd(inputHistory[i], num[i], acc);
    for (int j = 1; j < n; ++j) acc = detail::subMul(acc, outputHistory[j], den[j]);
    acc = acc / den[0];
    outputHistory[0] = acc;
    for (int m = n - 1; m >= 1; --m) {
        transfer(inputHistory[m - 1], inputHistory[m]);
        transfer(outputHistory[m - 1], outputHistory[m]);
    }
    return acc;
}

template <std::size_t... I>
int load(float* dst, const float* src, std::index_sequence<I...>) {
    return init(sizeof...(I), dst, double{src[I]}...);
}

}  // namespace

float transferIO(int n, float* outputHistory, float* inputHistory, const float* den,
                 const float* num, float in) {
    return advance(1, n, outputHistory, inputHistory, den, num, in);
}

float transferOI(int n, float* outputHistory, float* inputHistory, const float* den,
                 const float* num, float in) {
    return advance(0, n, outputHistory, inputHistory, den, num, in);
}

namespace {

// Value at v of the line through points a and a + 1, rounded once.
float segment(const float* x, const float* y, int a, float v) {
    const Extended slope =
        (static_cast<Extended>(v) - x[a]) / (static_cast<Extended>(x[a + 1]) - x[a]);
    return detail::round(y[a] + slope * (static_cast<Extended>(y[a + 1]) - y[a]));
}

// Value at a group of equal breakpoints x[i] = ... = x[j], j > i: first value
// above the tolerance, last value below it, and near zero the mean of a pair
// or the second value of a longer group.
float groupValue(const float* x, const float* y, int i, int j) {
    const double breakpoint = x[i];
    if (breakpoint > nearZero) return y[i];
    if (breakpoint < -nearZero) return y[j];
    if (j == i + 1) return detail::round((static_cast<Extended>(y[i]) + y[i + 1]) / 2.0L);
    return y[i + 1];
}

}  // namespace

// Rule order: above the table, below it, then from point 0 upwards an exact
// match (or a group of equal breakpoints) or a strict bracket; else +0.0.
// The last point in use never opens a group, so only x[0..count-1] and
// y[0..count-1] are read; a table of one point has no segment to extend.
float lookup(std::int32_t count, const float* x, const float* y, float in) {
    const int n = count;
    if (n >= 2) {
        if (in > x[n - 1]) return segment(x, y, n - 2, in);
        if (in < x[0]) return segment(x, y, 0, in);
    }
    for (int i = 0; i < n; ++i) {
        if (in == x[i]) {
            int j = i;
            while (j + 1 < n && x[j + 1] == x[j]) ++j;
            return j == i ? y[i] : groupValue(x, y, i, j);
        }
        if (i + 1 < n && x[i] < in && in < x[i + 1]) return segment(x, y, i, in);
    }
    return 0.0f;
}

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

}  // namespace velkorLib
