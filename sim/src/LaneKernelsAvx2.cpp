// The lane kernels with AVX2 on x86-64, taken only where the processor has
// it; everything in this file is built for that set.
// The kernels pass vectors between their own inlined functions only, the
// friction curves' template among them: no call crosses an ABI, from the
// headers on.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#include <cstdint>

#include "LaneGroup.hpp"

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

// The friction curves' templates, which the kernels make over their lanes of
// doubles, declared here for this set: the lanes never cross a call into
// another set. Nothing of that header but those templates is used here.
#include "model/FrictionCurves.hpp"

namespace sim {
namespace lanes {
namespace avx2 {
#define TARVEL_LANES_AVX2
#include "LaneKernels.inc"
}  // namespace avx2

Kernels avx2Kernels() {
    return {avx2::step, avx2::summary, avx2::lookup, "avx2"};
}

}  // namespace lanes
}  // namespace sim

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif
