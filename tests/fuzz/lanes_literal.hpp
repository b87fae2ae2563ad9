// The model stepped with velkorLib's literal build, for the lanes' fuzzer:
// built in a file of its own, so that its step is the only one there.
#pragma once

#include <cstddef>
#include <vector>

#include "model/ModelParameters.hpp"

// After each of steps steps, the floats at the given byte offsets of the
// record (the columns' ports: the literal build's record has the fast
// one's fields in the same places).
std::vector<std::vector<float>> literalPorts(const ModelParameters& parameters, long steps,
                                             const std::vector<std::size_t>& offsets);
