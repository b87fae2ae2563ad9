// The chart of a sweep: stopping distance over the first swept parameter,
// one line per value of the second, one panel per combination of the
// others, each panel on a distance scale of its own. Over names (the
// surfaces, a study's choice) each scenario is a dot, the lines' dots side
// by side. A scenario that did not stop leaves a gap in its line, marked at
// the panel's foot by why: a cycle, the step cap, or the model's range
// left; a point between two gaps is a dot. Every label lies inside the
// picture and clear of the others. Its numbers and units are the design's
// (its base's units).
#pragma once

#include <string>
#include <vector>

#include "sim/Design.hpp"
#include "sim/SweepRow.hpp"

namespace charts {

using sim::Design;
using sim::SweepRow;

constexpr std::size_t maxChartPanels = 16, maxChartLines = 10;

// Throws ScenarioError when the grid has no axis, more than maxChartLines
// values on its second axis or more than maxChartPanels panels.
void checkChartable(const Design& grid);

std::string renderSweepSvg(const Design& grid, const std::vector<SweepRow>& rows, float stopSpeed);

}  // namespace charts
