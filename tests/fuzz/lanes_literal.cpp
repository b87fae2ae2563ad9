// Built with VELKORLIB_LITERAL: every chained statement in its extended form.
#include "lanes_literal.hpp"

#include <cstring>

#include "model/Tarvel_topLevel.hpp"

namespace {

// An output of its own, so that this step is an instantiation of its own.
struct LiteralLines {
    void line(float) {}
};

}  // namespace

std::vector<std::vector<float>> literalPorts(const ModelParameters& parameters, long steps,
                                             const std::vector<std::size_t>& offsets) {
    Tarvel_topLevel model;
    model.initialize(parameters);
    LiteralLines lines;
    std::vector<std::vector<float>> ports;
    for (long k = 0; k < steps; ++k) {
        model.step(lines);
        std::vector<float>& row = ports.emplace_back(offsets.size());
        for (std::size_t c = 0; c < offsets.size(); ++c)
            std::memcpy(&row[c], reinterpret_cast<const char*>(&model) + offsets[c], sizeof(float));
    }
    return ports;
}
