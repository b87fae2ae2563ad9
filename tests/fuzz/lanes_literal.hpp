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

#ifndef VELKORLIB_LITERAL
#include <cstring>

#include "sim/Variables.hpp"

// The literal build's traced ports after each of steps steps, in the
// columns' order: each column's port read at its place in the record.
inline std::vector<sim::TracedPorts> literalColumns(const ModelParameters& parameters, long steps) {
    static const std::vector<std::size_t> offsets = [] {
        static const Tarvel_topLevel probe{};
        std::vector<std::size_t> at;
        for (const sim::Column& c : sim::columns)
            at.push_back(static_cast<std::size_t>(reinterpret_cast<const char*>(&c.value(probe)) -
                                                  reinterpret_cast<const char*>(&probe)));
        return at;
    }();
    std::vector<sim::TracedPorts> ports;
    for (const std::vector<float>& row : literalPorts(parameters, steps, offsets)) {
        sim::TracedPorts& p = ports.emplace_back();
        std::memcpy(p.data(), row.data(), sizeof p);
    }
    return ports;
}
#endif
