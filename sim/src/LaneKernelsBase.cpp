// The lane kernels with the build's own instruction set.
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
#include "model/FrictionCurves.hpp"

namespace sim {
namespace lanes {
namespace base {
#include "LaneKernels.inc"
}  // namespace base

Kernels baseKernels() {
    return {base::step, base::summary, base::lookup, "base"};
}

}  // namespace lanes
}  // namespace sim
