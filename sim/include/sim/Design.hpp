// The design of a sweep: its scenarios, a grid of axes or a random sample
// over a base scenario, each made from its index; the check of every one
// before any runs; and the parts (shards) a sweep is cut into. Errors are
// ScenarioErrors.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Sample.hpp"
#include "sim/Scenario.hpp"

namespace sim {

// One swept parameter and its values, as they are applied: numbers in the
// shortest form that reads back to the single they run with (parseValue),
// in the units they were given in. A range keeps its ends and step, not its
// values.
struct GridAxis {
    std::string name;                 // a parameter's key, or "surface"
    std::vector<std::string> values;  // a list's values; empty for a range
    // a range: (from + k x step) x 10^exponent for k below count
    long long from = 0, step = 0;
    int exponent = 0;
    std::size_t count = 0;
    Units units = Units::model;  // of the values; the design's base is in the same

    std::size_t size() const { return values.empty() ? count : values.size(); }
    std::string value(std::size_t k) const;
    // The single that a range's value k runs with, in the model's units.
    float number(std::size_t k) const;
    // Whether its values are shown in other units than the singles they run
    // with: SI units, where the parameter's unit converts.
    bool converts() const;
    // A range's value k as the exact decimal.
    std::string rangeText(std::size_t k) const;
};

// The scenarios of a design: base, then one value of each axis, the first
// axis varying slowest; or, with a sample, sample.count scenarios drawn at
// random (Sample.hpp). A scenario is made from its index when it runs: the
// design is never expanded.
// The design's values are given and its rows shown in the units of its
// base (Scenario::units), which its axes and draws were read in.
struct Design {
    Scenario base;
    std::vector<GridAxis> axes;
    Sample sample;  // none while sample.count is 0
};
using Grid = Design;  // the name the Python module knows it by

// "NAME=FROM:TO:STEP" (decimals; FROM, FROM + STEP, ... up to TO, reached
// exactly when it lies on the grid) or "NAME=V1,V2,...", the numbers in
// units. Throws ScenarioError.
GridAxis parseAxis(std::string_view text, Units units = Units::model);

// Adds an axis; throws ScenarioError when its name is swept already.
void addAxis(Design& design, GridAxis axis);

constexpr std::size_t maxScenarios = 100000000;
// The values of a list, which are kept (a range's are not).
constexpr std::size_t maxListValues = 1000000;

// Product of the axes' sizes, or the size of the sample; throws
// ScenarioError above maxScenarios.
std::size_t scenarioCount(const Design& design);

// The value index on each axis of scenario index.
std::vector<std::size_t> coordinates(const Design& design, std::size_t index);

// The names of the design's columns before the figures: the axes, or the
// varied parameters.
std::vector<std::string> designColumns(const Design& design);

// One scenario of a design: the values of its columns as printed (each
// reads back to the single it runs with) and its finished parameters.
struct DesignPoint {
    std::vector<std::string> values;
    ModelParameters parameters;
};

// Scenario index of the design, finished and checked: throws ScenarioError
// when it does not make sense (naming the axis value or the draw).
DesignPoint designPoint(const Design& design, std::size_t index);

// The scenarios of a checked design as a sweep makes them: a grid's from
// the singles of its values, set into the record of the base (with its
// surface), the values that follow a swept one brought up to date, nothing
// checked and no text read; a sample's as designPoint makes them. The
// points of designPoint, bit for bit, without the checks that the design
// passed.
class DesignPoints {
  public:
    explicit DesignPoints(const Design& design);  // which must outlive it
    // Scenario index into point, whose values keep their room.
    void make(std::size_t index, DesignPoint& point) const;

  private:
    struct Axis {
        const GridAxis* axis = nullptr;
        std::size_t stride = 1;  // the scenarios from one of its values to the next
        std::size_t field = 0;   // the parameter's place, but for the surface
        // the singles of the values, and a range's as printed; a long
        // range makes its own
        std::vector<float> numbers;
        std::vector<std::string> texts;
        std::vector<std::uint32_t> starts;  // the surface's: the start of each value
        bool converts = false;              // GridAxis::converts
    };
    // The base, and with a surface axis the base with each of its surfaces:
    // the record, and which parameters were set.
    struct Start {
        ModelParameters parameters;
        SetParameters set;
    };
    const Design& design_;
    std::vector<Axis> axes_;
    std::vector<Start> starts_;
    std::size_t surfaceAxis_ = 0;           // the surface's axis, or the number of axes
    std::vector<std::size_t> followAgain_;  // the values that follow a swept one
};

// The threads that a job count of 0 stands for: the processors this
// process may run on (its affinity mask), as nproc counts them.
unsigned defaultJobs();

// Part k (1 to parts) of the scenarios: [first, last), consecutive parts
// adjoining, so that the parts in order are the whole design.
struct Shard {
    std::size_t first, last;
};
Shard shardOf(std::size_t total, std::size_t k, std::size_t parts);

// Throws ScenarioError naming the first scenario of the design that does
// not make sense: each axis value is checked once against the base, then,
// where two or more axes or draws could fail only together (two axes set
// values that one check of finishScenario reads: checkedTogether), every
// scenario in turn, nothing kept; on jobs threads (0: defaultJobs()), the same
// failure whatever their number. progress(done, total) is called now and
// then, total being the values or the scenarios checked. When cancel turns
// true the check stops soon and returns false (throwing nothing); true
// when every scenario was checked.
// With a part, the scenarios of that part alone, and of each axis the values
// they take: a part is refused for a scenario of its own, whatever the
// others, so that each of many parts costs its own size, not the design's.
// A design with one bad scenario is then refused by the part that holds it
// alone.
bool checkDesign(const Design& design, unsigned jobs = 1,
                 const std::function<void(std::size_t, std::size_t)>& progress = nullptr,
                 const std::atomic<bool>* cancel = nullptr,
                 const std::optional<Shard>& part = std::nullopt);

}  // namespace sim
