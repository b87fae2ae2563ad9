#include "sim/SweepRow.hpp"

#include "sim/Run.hpp"

namespace sim {

std::function<bool()> goingOn(const std::atomic<bool>* cancel) {
    return [cancel] { return !cancelled(cancel); };
}

SweepRow runScenario(const ModelParameters& parameters, const RunOptions& options) {
    Run run(parameters);
    SweepRow row;
    run.advance(
        options.maxSteps,
        [&](long step, const TracedPorts& ports) {
            if (run.summary().outOfRange() || run.summary().cycleStep != 0) return false;
            if (ports[column("vehicle_speed")] <= options.stopSpeed) row.stopStep = step;
            return !row.stopped();
        },
        [&](long) { return !options.goOn || options.goOn(); });
    row.summary = run.summary();
    if (options.figures)
        row.figures = stopFigures(parameters, row.summary, options.maxSteps, options.goOn);
    return row;
}

SweepRow runScenario(const ModelParameters& parameters, long maxSteps, float stopSpeed,
                     const std::atomic<bool>* cancel, bool figures) {
    return runScenario(parameters, {maxSteps, stopSpeed, figures, goingOn(cancel)});
}

}  // namespace sim
