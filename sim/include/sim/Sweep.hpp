// Sweeps: the stop of every scenario of a grid, on several threads. The
// engine prints nothing and keeps no state; errors are ScenarioErrors,
// thrown before anything runs.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Figures.hpp"
#include "sim/Sample.hpp"
#include "sim/Scenario.hpp"
#include "sim/Summary.hpp"

namespace sim {

// One swept parameter and its values, as they are applied: numbers in the
// shortest form that reads back to the single they run with. A range keeps
// its ends and step, not its values.
struct GridAxis {
    std::string name;                 // a parameter's key, or "surface"
    std::vector<std::string> values;  // a list's values; empty for a range
    // a range: (from + k x step) x 10^exponent for k below count
    long long from = 0, step = 0;
    int exponent = 0;
    std::size_t count = 0;

    std::size_t size() const { return values.empty() ? count : values.size(); }
    std::string value(std::size_t k) const;
};

// The scenarios of a design: base, then one value of each axis, the first
// axis varying slowest; or, with a sample, sample.count scenarios drawn at
// random (Sample.hpp). A scenario is made from its index when it runs: the
// design is never expanded.
struct Grid {
    Scenario base;
    std::vector<GridAxis> axes;
    Sample sample;  // none while sample.count is 0
};

// "NAME=FROM:TO:STEP" (decimals; FROM, FROM + STEP, ... up to TO, reached
// exactly when it lies on the grid) or "NAME=V1,V2,...". Throws ScenarioError.
GridAxis parseAxis(std::string_view text);

// Adds an axis; throws ScenarioError when its name is swept already.
void addAxis(Grid& grid, GridAxis axis);

constexpr std::size_t maxScenarios = 100000000;
// The values of a list, which are kept (a range's are not).
constexpr std::size_t maxListValues = 1000000;

// Product of the axes' sizes, or the size of the sample; throws
// ScenarioError above maxScenarios.
std::size_t scenarioCount(const Grid& grid);

// The value index on each axis of scenario index.
std::vector<std::size_t> coordinates(const Grid& grid, std::size_t index);

// The names of the design's columns before the figures: the axes, or the
// varied parameters.
std::vector<std::string> designColumns(const Grid& grid);

// One scenario of a design: the values of its columns as printed (each
// reads back to the single it runs with) and its finished parameters.
struct DesignPoint {
    std::vector<std::string> values;
    ModelParameters parameters;
};

// Scenario index of the design, finished; throws ScenarioError when it does
// not make sense (naming the axis value or the draw).
DesignPoint designPoint(const Grid& grid, std::size_t index);

// Throws ScenarioError naming the first scenario of the design that does
// not make sense: each axis value is checked once against the base, then,
// where two or more axes or draws could fail only together, every scenario
// in turn, nothing kept; on jobs threads (0: one per processor), the same
// failure whatever their number. progress(done, total) is called now and
// then, total being the values or the scenarios checked. When cancel turns
// true the check stops soon and returns false (throwing nothing); true
// when every scenario was checked.
bool checkDesign(const Grid& grid, unsigned jobs = 1,
                 const std::function<void(std::size_t, std::size_t)>& progress = nullptr,
                 const std::atomic<bool>* cancel = nullptr);

// Part k (1 to parts) of the scenarios: [first, last), consecutive parts
// adjoining, so that the parts in order are the whole design.
struct Shard {
    std::size_t first, last;
};
Shard shardOf(std::size_t total, std::size_t k, std::size_t parts);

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
    long count = 0;              // the flag (0 or 1), the step, or the step of the time
    float number = 0;            // the value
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
    return RowFigure{RowFigure::value, 0, static_cast<float>(value)};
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
     "how the run ended: stopped (at the stop speed), cycle (the speed swung without falling "
     "above it for three seconds, a sustained cycle without standstill), out_of_range (a traced "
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
     "the mean speed over the last of the seconds that it swung without falling, for a cycle",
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
};

// Whether cancel, when there is one, has turned true.
inline bool cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}
// A goOn for stopFigures: until cancel (when there is one) turns true.
std::function<bool()> goingOn(const std::atomic<bool>* cancel);

// Runs one scenario until the vehicle stops, its speed stops falling (a
// cycle), for maxSteps steps, until a traced port is not finite (the
// summary says where: the run left the model's range and does not stop),
// or until
// cancel turns true (looked at every Run::checkEvery steps, in the
// locked-wheel run of the figures too; the row is then unfinished).
SweepRow runScenario(const ModelParameters& parameters, long maxSteps, float stopSpeed = 0.0f,
                     const std::atomic<bool>* cancel = nullptr, bool figures = false);

struct SweepOptions {
    unsigned jobs = 1;       // threads; 0 for one per processor
    long maxSteps = 100000;  // the step cap of each scenario
    float stopSpeed = 0.0f;  // the vehicle counts as stopped at this speed or below
    // Scenarios run at most this far ahead of the oldest row not yet handed
    // on (0: 256 per thread): the rows held at any time.
    std::size_t window = 0;
    bool figures = false;  // the reference figures of each row too
    // Scenarios stepped side by side on each thread (Lanes.hpp), the same
    // rows whatever their number; 1 one at a time, 0 the fastest here.
    unsigned lanes = 1;
    // Called on the calling thread now and then and at the end, with the
    // scenarios done so far and the total.
    std::function<void(std::size_t done, std::size_t total)> progress;
    // when it turns true, no new scenario starts and those under way end soon
    const std::atomic<bool>* cancel = nullptr;
};

// Runs the scenarios [shard.first, shard.last) of a checked design and hands
// each row to row(index, point, row) on the calling thread, in index order,
// as soon as it and those before it are done; memory stays within the
// window whatever the number of scenarios. Returns false when cancelled
// (the rows handed on are then the first ones, with no gap).
using RowSink = std::function<void(std::size_t index, const DesignPoint&, const SweepRow&)>;
bool streamSweep(const Grid& grid, Shard shard, const SweepOptions& options, const RowSink& row);

struct SweepResult {
    std::vector<SweepRow> rows;  // in grid order; after a cancel, the rows done up to the first gap
    std::vector<std::vector<std::string>> values;  // the design's values of each row
    bool cancelled = false;
};

// Every row of the shard (by default the whole design), kept; the rows are
// the same whatever the jobs.
SweepResult runSweep(const Grid& grid, const SweepOptions& options);
SweepResult runSweep(const Grid& grid, Shard shard, const SweepOptions& options);

// The CSV: the design's columns, then the row's figures, the reference
// figures with figures.
std::string csvHeader(const Grid& grid, bool figures = false);
void appendCsvRow(std::string& out, const std::vector<std::string>& values, const SweepRow& row,
                  bool figures = false);

}  // namespace sim
