// The lane engine: scenarios stepped side by side, eight to a group of
// vector lanes, each lane giving the bits of runScenario for its scenario.
// A lane whose scenario ends takes the next one. The lanes step the model's
// one schedule (model/Tarvel_topLevel.hpp) over a record of lanes, the
// study's choices included; where a vector form cannot give a rule's bits
// for a lane, the rule is taken for that lane at that place. A scenario
// whose transfer functions are not the model's first-order sections runs
// on its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "model/ModelParameters.hpp"
#include "sim/Engine.hpp"
#include "sim/SweepRow.hpp"
#include "sim/Variables.hpp"

namespace sim {

// The lanes that run fastest on this processor.
unsigned defaultLanes();
// The instruction set the lanes use here: "avx2", or "base" for the build's own.
const char* laneInstructions();

class LaneEngine final : public Engine {
  public:
    // lanes scenarios at a time (up to 256), each run as runScenario runs
    // it with these options; with baseInstructions, on the build's own
    // instruction set wherever the program runs (for checks).
    LaneEngine(unsigned lanes, RunOptions options, bool baseInstructions = false);
    // The same, until cancel turns true.
    LaneEngine(unsigned lanes, long maxSteps, float stopSpeed, bool figures,
               const std::atomic<bool>* cancel = nullptr, bool baseInstructions = false);
    ~LaneEngine() override;
    LaneEngine(const LaneEngine&) = delete;
    LaneEngine& operator=(const LaneEngine&) = delete;

    bool full() const override;  // no lane free
    bool idle() const override;  // no scenario under way

    // Starts scenario tag in a free lane (one must be free); a scenario that
    // runs on its own is run at once.
    void start(std::size_t tag, const ModelParameters& parameters) override;

    // Steps the lanes at least once and until a scenario ends; false when
    // goOn said no, the rows under way then unfinished.
    bool step() override;

    // The scenarios that ended since the last call, as (tag, row).
    std::vector<std::pair<std::size_t, SweepRow>> takeFinished() override;

    // Shows every step of every lane to watch(tag, step, ports) from now on,
    // the summary then taken by the rules on every step; for checks.
    using Watch = std::function<void(std::size_t tag, long step, const TracedPorts&)>;
    void watch(Watch watch);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sim
