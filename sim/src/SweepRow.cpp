#include "sim/SweepRow.hpp"

#include "sim/Run.hpp"

namespace sim {

std::function<bool()> goingOn(const std::atomic<bool>* cancel) {
    return [cancel] { return !cancelled(cancel); };
}

SweepRow runScenario(const ModelParameters& parameters, long maxSteps, float stopSpeed,
                     const std::atomic<bool>* cancel, bool figures) {
    Run run(parameters);
    SweepRow row;
    run.advance(
        maxSteps,
        [&](long step, const TracedPorts& ports) {
            if (run.summary().outOfRange() || run.summary().cycleStep != 0) return false;
            if (ports[column("vehicle_speed")] <= stopSpeed) row.stopStep = step;
            return !row.stopped();
        },
        [&](long) { return !cancelled(cancel); });
    row.summary = run.summary();
    if (figures) row.figures = stopFigures(parameters, row.summary, maxSteps, goingOn(cancel));
    return row;
}

}  // namespace sim
