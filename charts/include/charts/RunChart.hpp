// The chart of a run: wheel and vehicle angular speed over time above, slip
// and brake pressure below, with the step where the wheel locks and the step
// where the vehicle stops marked. The axes cover the braking: values far
// outside it are clipped at the panel edge and marked.
#pragma once

#include <string>
#include <vector>

#include "sim/Summary.hpp"
#include "sim/Variables.hpp"

namespace charts {

using sim::StopSummary;
using sim::TracedPorts;

struct Chart {
    long steps = 0;   // steps in the run
    long shown = 0;   // steps the time axis covers
    long stride = 1;  // one sample every stride steps
    StopSummary summary;
    std::vector<TracedPorts> samples;  // steps 1, 1 + stride, ... up to shown
};

// The steps to show of a run: all of it, or up to a little after the stop.
long shownSteps(long steps, const StopSummary& summary);

// The samples of a run's chart, taken while the run runs: about 4000 over
// the steps shown, one every stride steps. Until the stop tells how many
// steps are shown it keeps one a step, then one every two steps, and so
// on, at most 2^16 at a time; the stride of the chart is then the nearest
// multiple of that at or above steps shown / 4000 (the quotient itself up
// to 2^16 steps shown).
class ChartSamples {
  public:
    // For a run of steps steps whose summary is summary, seen as it runs.
    ChartSamples(long steps, const StopSummary& summary) : steps_(steps), summary_(summary) {}

    // After each step of the run.
    void see(long step, const TracedPorts& ports);

    // The chart, once the run has ended.
    Chart chart() const;

  private:
    long steps_;
    const StopSummary& summary_;
    long stride_ = 1;  // of the samples kept
    long shown_ = 0;   // known once the vehicle has stopped
    std::vector<TracedPorts> samples_;
};

// The chart in units: in SI units each value is converted once from the
// model's single, as the CSV's are, and each axis and figure names its unit.
std::string renderSvg(const Chart& chart, sim::Units units = sim::Units::model);

}  // namespace charts
