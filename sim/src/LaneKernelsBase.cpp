// The lane kernels with the build's own instruction set.
#include <cstdint>

#include "LaneGroup.hpp"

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
