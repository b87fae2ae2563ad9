// The run of one scenario of a sweep and its row: the stop's summary and
// the figures of the row, each column of the CSV once.
#pragma once

#include <atomic>
#include <cmath>
#include <functional>

#include "model/ModelParameters.hpp"
#include "sim/Figures.hpp"
#include "sim/Summary.hpp"

namespace sim {

// The run of one scenario: the summary of the stop, with the scenario's
// clock, and the step where the vehicle speed first fell to the stop speed
// or below before any cycle (0 if it did not). With a stop speed of 0 that
// is the summary's own stop.
struct SweepRow {
    StopSummary summary;
    long stopStep = 0;
    StopFigures figures = noFigures();  // when asked for
    bool stopped() const { return stopStep != 0; }
    Outcome outcome() const {
        return stopped()                ? Outcome::stopped
               : summary.cycleStep != 0 ? Outcome::cycle
               : summary.runaway()      ? Outcome::runaway
               : summary.outOfRange()   ? Outcome::outOfRange
                                        : Outcome::cap;
    }
};

// A figure of a row, after the swept values: a flag, a step (0 for none),
// the time of a step (0 for none), a value (NaN for none: an empty cell, a
// NaN in Python; so where the run left the model's range before its stop)
// or a word.
struct RowFigure {
    enum Kind { flag, step, time, value, word } kind;
    long count = 0;  // the flag (0 or 1), the step, or the step of the time
    // the value: a single of the summary, or a reference figure's double,
    // which the row rounds to single
    double number = 0;
    const char* text = nullptr;  // the word
};

// The figures of a row, in the CSV's order after the swept values; the
// reference figures (StopFigures) only when asked for.
struct RowColumn {
    const char* name;
    const char* unit;  // "" for none
    const char* description;
    RowFigure (*figure)(const SweepRow&);
    bool reference = false;
};

inline RowFigure referenceFigure(double value) {
    return RowFigure{RowFigure::value, 0, value};
}
inline constexpr RowColumn rowColumns[] = {
    {"stopped", "", "the vehicle speed fell to the stop speed",
     [](const SweepRow& r) {
         return RowFigure{RowFigure::flag, r.stopped() ? 1 : 0};
     }},
    {"stop_step", "", "the step where it did",
     [](const SweepRow& r) {
         return RowFigure{RowFigure::step, r.stopStep};
     }},
    {"stop_time", "s", "the time of that step, (stop_step - 1) x integrator_step",
     [](const SweepRow& r) {
         return RowFigure{RowFigure::time, r.stopStep};
     }},
    {"stopping_distance", "ft", "the distance at the stop; empty where there was none",
     [](const SweepRow& r) {
         return RowFigure{RowFigure::value, 0,
                          r.stopped() ? r.summary.stoppingDistance : std::nanf("")};
     }},
    {"end_distance", "ft",
     "the distance at the end of the run: at the stop, at the cycle, at the step cap, or at the "
     "last step before the model left its range",
     [](const SweepRow& r) {
         return RowFigure{RowFigure::value, 0, r.summary.stoppingDistance};
     }},
    {"wheel_lock_step", "", "the step where the wheel speed first reached 0",
     [](const SweepRow& r) {
         return RowFigure{RowFigure::step, r.summary.wheelLockStep};
     }},
    {"peak_slip", "", "the largest slip up to the stop; empty where the model left its range first",
     [](const SweepRow& r) {
         return RowFigure{RowFigure::value, 0,
                          r.summary.outOfRange() ? std::nanf("") : r.summary.peakSlip};
     }},
    {"outcome", "",
     "how the run ended: stopped (at the stop speed), cycle (it keeps moving for good: its state "
     "repeats, or its speed swung without falling above it for three seconds with the brake "
     "released and more momentum than rounding can take), out_of_range (a traced "
     "value turned infinite or NaN first) or cap (the step cap)",
     [](const SweepRow& r) {
         return RowFigure{RowFigure::word, 0, 0, outcomeName(r.outcome())};
     }},
    {"speed_rose", "ft/s",
     "the largest rise of the vehicle speed from one step to the next, beyond the rounding of "
     "one step, before the end; empty where none. A stop after it is no plain braking stop",
     [](const SweepRow& r) {
         return RowFigure{RowFigure::value, 0,
                          r.summary.speedRose() ? r.summary.speedRise : std::nanf("")};
     }},
    {"cycle_speed", "ft/s",
     "the mean speed over the last of the seconds that it swung without falling, or over the "
     "period of its state, for a cycle",
     [](const SweepRow& r) {
         return RowFigure{RowFigure::value, 0,
                          r.outcome() == Outcome::cycle ? r.summary.cycleSpeed : std::nanf("")};
     }},
    {"locked_distance", "ft", "the stop with the brake never released",
     [](const SweepRow& r) { return referenceFigure(r.figures.lockedDistance); }, true},
    {"abs_gain", "", "1 - stopping_distance / locked_distance",
     [](const SweepRow& r) { return referenceFigure(r.figures.absGain); }, true},
    {"peak_bound", "ft", "v0^2 / (2 mu_peak g_eff): the shortest stop the friction allows",
     [](const SweepRow& r) { return referenceFigure(r.figures.peakBound); }, true},
    {"ramp_limited", "ft", "the peak bound behind the brake's pressure ramp",
     [](const SweepRow& r) { return referenceFigure(r.figures.rampIdeal); }, true},
    {"mean_deceleration", "ft/s^2", "v0 / stop time",
     [](const SweepRow& r) { return referenceFigure(r.figures.meanDeceleration); }, true},
    {"adhesion_utilisation", "",
     "the mean deceleration from 0.8 v0 to 0.1 v0 over the peak friction's mu_peak g_eff",
     [](const SweepRow& r) { return referenceFigure(r.figures.adhesionUtilisation); }, true},
    {"pressure_cycles", "1/s",
     "the brake's cycles a second up to the stop: falls of the brake pressure by a tenth of the "
     "peak it rose to",
     [](const SweepRow& r) { return referenceFigure(r.figures.pressureCycles); }, true},
};

// A value figure of column in units, as the row shows it: its number
// converted once and rounded to single, as the trace converts its ports
// and figures.
inline float figureValue(const RowFigure& figure, const RowColumn& column, Units units) {
    const double factor = units == Units::si ? siUnit(column.unit).factor : 1.0;
    return static_cast<float>(factor == 1.0 ? figure.number : figure.number * factor);
}

// Whether cancel, when there is one, has turned true.
inline bool cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}
// A goOn for stopFigures: until cancel (when there is one) turns true.
std::function<bool()> goingOn(const std::atomic<bool>* cancel);

// What a scenario of a sweep runs with. goOn, where there is one, is asked
// every Run::checkEvery steps, in the locked-wheel run of the figures too,
// whether to go on: false ends the run there, its row unfinished.
struct RunOptions {
    long maxSteps = 100000;  // the step cap
    float stopSpeed = 0.0f;  // the vehicle counts as stopped at this speed or below
    bool figures = false;    // the reference figures too
    std::function<bool()> goOn;
    // A cap in model time too, in seconds (0 for none): each scenario's
    // share of it in its own steps, whichever cap comes first.
    double maxTime = 0;
};

// The step cap of a scenario: maxSteps, or with maxTime the steps of its
// integrator_step in maxTime, round(maxTime / integrator_step), from 1 to
// Run::maxSteps, where that is fewer.
long stepCap(const ModelParameters& parameters, const RunOptions& options);

// Runs one scenario until the vehicle stops, its speed stops falling (a
// cycle), for its step cap (stepCap), until a traced port is not finite (the
// summary says where: the run left the model's range and does not stop),
// or until goOn says no.
SweepRow runScenario(const ModelParameters& parameters, const RunOptions& options);

// The same, until cancel turns true.
SweepRow runScenario(const ModelParameters& parameters, long maxSteps, float stopSpeed = 0.0f,
                     const std::atomic<bool>* cancel = nullptr, bool figures = false);

}  // namespace sim
