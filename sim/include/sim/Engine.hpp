// The engines of a sweep: scenarios started under tags of the caller's and
// their rows taken as they end, in any order; one at a time, or side by
// side in vector lanes (Lanes.hpp), the same rows either way.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "model/ModelParameters.hpp"
#include "sim/SweepRow.hpp"

namespace sim {

class Engine {
  public:
    virtual ~Engine() = default;

    virtual bool full() const = 0;  // no room for another scenario
    virtual bool idle() const = 0;  // no scenario under way

    // Starts scenario tag (there must be room); one may run to its end at once.
    virtual void start(std::size_t tag, const ModelParameters& parameters) = 0;

    // Steps the scenarios under way at least once and until one ends; false
    // when goOn said no, the rows under way then unfinished.
    virtual bool step() = 0;

    // The scenarios that ended since the last call, as (tag, row).
    virtual std::vector<std::pair<std::size_t, SweepRow>> takeFinished() = 0;
};

// An engine of lanes scenarios side by side (1: one at a time; 0: the
// fastest here), each row that of runScenario(parameters, options).
std::unique_ptr<Engine> makeEngine(unsigned lanes, RunOptions options);

}  // namespace sim
