// The model as the FMU steps it: the schedule of Tarvel_topLevel::step,
// on the model's way or the study's as sim::Run takes them, with one more
// place where an importer may take over: the brake command.
#pragma once

#include <type_traits>

#include "model/ModelParameters.hpp"
#include "model/StudyStep.hpp"
#include "model/Tarvel_topLevel.hpp"
#include "sim/Variables.hpp"

namespace fmu {

// A way through the schedule on which the pressure lag takes a command from
// outside instead of the controller's, where the controller acts; in all
// else the way it wraps. The controller's own command stays in its block,
// where the command column reads it.
template <typename Inner>
class CommandWay {
  public:
    CommandWay(const Inner& inner, Tarvel_topLevel& model, float command)
        : inner_(inner), model_(model), command_(command) {}

    bool controls() const { return inner_.controls(); }
    void target(float& desired, float speed) const { inner_.target(desired, speed); }
    void friction(velkorLib::LookupTable& table, float speed) const {
        inner_.friction(table, speed);
    }
    void evaluate(velkorLib::TransferFunction& block) const {
        if (&block == &model_.pressureLag) block.in = command_;
        inner_.evaluate(block);
    }
    void hold(velkorLib::TransferFunction& integrator, const velkorLib::Saturation& limit,
              float offset) const {
        inner_.hold(integrator, limit, offset);
    }
    void rate(float& pressureRate) const { inner_.rate(pressureRate); }
    void weigh(velkorLib::Gain& wheelLoad) const { inner_.weigh(wheelLoad); }
    void resist(float& acceleration, const velkorLib::Gain& inverseMass,
                const velkorLib::Gain& wheelLoad, float speed) const {
        inner_.resist(acceleration, inverseMass, wheelLoad, speed);
    }
    // a command from outside replaces the delayed one at the lag: it reaches
    // the valve as it comes
    void delay(float& command) const { inner_.delay(command); }
    // the controller and the sensor run as the inner way has them; a
    // command from outside still replaces theirs at the lag
    void sense(float wheelSpeed) const { inner_.sense(wheelSpeed); }
    void sensedSlip(float& slip, const velkorLib::Gain& slipGain, float vehicleAngularSpeed) const {
        inner_.sensedSlip(slip, slipGain, vehicleAngularSpeed);
    }
    void command(float& command, float slipError, const velkorLib::Saturation& pressure,
                 float speed) const {
        inner_.command(command, slipError, pressure, speed);
    }

  private:
    Inner inner_;
    Tarvel_topLevel& model_;
    float command_;
};

struct Plant {
    Tarvel_topLevel model{};  // every port zero until the first step
    StudyChoices choices;
    study::State state;
    bool study = false;  // a choice other than the model's: the study schedule
    long steps = 0;      // steps made
    // What the outputs show, and the step they are of: after a step its
    // ports; before the first, those the first step will have (looked at on
    // a copy), so that an importer sees the starting state at the start.
    sim::TracedPorts ports{};
    long shown = 0;
};
static_assert(std::is_trivially_copyable_v<Plant>, "a saved state is the plant's bytes");

// The plant at the start of a run of parameters.
void startPlant(Plant& plant, const ModelParameters& parameters);

// One step; with a command (not null) the pressure lag takes it.
void stepPlant(Plant& plant, const float* command);

// Puts into a running model what changing its parameters from before to
// after changes of its blocks: the bytes that initialize() stores
// differently for the two. Sound for the tunable parameters alone (see
// fmu/Interface.hpp), whose fields no step writes.
void retune(Tarvel_topLevel& model, const ModelParameters& before, const ModelParameters& after);

}  // namespace fmu
