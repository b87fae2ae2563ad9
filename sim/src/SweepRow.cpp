/*
 * Runs one scenario from its parameters to a finished row, within a cap on steps that may come
 * from a step count, a length of time or both. The run is advanced step by step under two
 * callbacks, one looking for the stop and one asking whether to go on; its summary, and the stop
 * figures if wanted, are then put in the row.
 */
#include "sim/SweepRow.hpp"

#include <algorithm>
#include <cmath>

#include "sim/Run.hpp"

namespace sim {

std::function<bool()> goingOn(const std::atomic<bool>* cancel) {
    return [cancel] { return !cancelled(cancel); };
}

// The smaller of the two limits wins: a maxTime of 2 with an integratorStep of 0.01 gives 200
// steps, or maxSteps if that is less. A maxTime of zero, below zero or NaN sets no time limit.
long stepCap(const ModelParameters& parameters, const RunOptions& options) {
    if (!(options.maxTime > 0)) return options.maxSteps;
    const double steps = std::round(options.maxTime / parameters.integratorStep);
    // Compared as a double first, since casting a value too large for long is undefined. A time
    // shorter than half a step still gives one step.
    const long share = steps >= static_cast<double>(Run::maxSteps)
                           ? Run::maxSteps
                           : std::max(1L, static_cast<long>(steps));
    return std::min(options.maxSteps, share);
}

SweepRow runScenario(const ModelParameters& parameters, const RunOptions& options) {
    Run run(parameters);
    SweepRow row;
    const long cap = stepCap(parameters, options);
    run.advance(
        cap,
        [&](long step, const TracedPorts& ports) {
            // Tested before the speed, so a step that ends the run in one of these ways is not
            // also recorded as the stop.
            if (run.summary().outOfRange() || run.summary().cycleStep != 0 ||
                run.summary().runaway())
                return false;
            if (ports[column("vehicle_speed")] <= options.stopSpeed) row.stopStep = step;
            return !row.stopped();
        },
        [&](long) { return !options.goOn || options.goOn(); });
    row.summary = run.summary();
    if (options.figures) row.figures = stopFigures(parameters, row.summary, cap, options.goOn);
    return row;
}

SweepRow runScenario(const ModelParameters& parameters, long maxSteps, float stopSpeed,
                     const std::atomic<bool>* cancel, bool figures) {
    return runScenario(parameters, {maxSteps, stopSpeed, figures, goingOn(cancel)});
}

}  // namespace sim
