/*
 * Starts, steps and retunes the model behind the FMU. Each step goes either the study's way or the
 * model's own, with an outside command laid over it if one is given, and then the ports are read
 * back from the model.
 */
#include "fmu/Plant.hpp"

#include <cstring>

#include "sim/Trace.hpp"

namespace fmu {

namespace {

template <typename Way>
void stepOn(Plant& plant, const Way& way, const float* command) {
    sim::NoLines lines;
    if (command == nullptr) {
        plant.model.step(lines, way);
    } else {
        plant.model.step(lines, CommandWay<Way>(way, plant.model, *command));
    }
}

}  // namespace

void startPlant(Plant& plant, const ModelParameters& parameters) {
    plant = Plant{};
    plant.model.initialize(parameters);
    plant.choices = studyChoices(parameters);
    plant.study = sim::takesStudyWay(parameters);
    // The first step is taken on a copy, so ports and shown are those of step 1 while the plant
    // itself still has steps at 0.
    Plant ahead = plant;
    stepPlant(ahead, nullptr);
    plant.ports = ahead.ports;
    plant.shown = ahead.shown;
}

void stepPlant(Plant& plant, const float* command) {
    if (plant.study) {
        stepOn(plant, study::Way(plant.model, plant.choices, plant.state, plant.steps + 1),
               command);
    } else {
        stepOn(plant, OwnWay{}, command);
    }
    plant.ports = sim::tracedPorts(plant.model);
    plant.shown = ++plant.steps;
}

void retune(Tarvel_topLevel& model, const ModelParameters& before, const ModelParameters& after) {
    // Two fresh models differ only where the parameters reach; copying just those bytes keeps the
    // running state. Zeroing first makes padding compare equal.
    Tarvel_topLevel was, is;
    std::memset(static_cast<void*>(&was), 0, sizeof was);
    std::memset(static_cast<void*>(&is), 0, sizeof is);
    was.initialize(before);
    is.initialize(after);
    const auto* from = reinterpret_cast<const unsigned char*>(&was);
    const auto* to = reinterpret_cast<const unsigned char*>(&is);
    auto* into = reinterpret_cast<unsigned char*>(&model);
    for (std::size_t i = 0; i < sizeof model; ++i)
        if (from[i] != to[i]) into[i] = to[i];
}

}  // namespace fmu
