// The chart of a run as tarvel-trace --plot draws it, made in the test's own
// process: the scenario's run, sampled while it runs, then drawn.
#pragma once

#include <string>
#include <vector>

#include "charts/RunChart.hpp"
#include "sim/Run.hpp"
#include "sim/Scenario.hpp"

// The scenario of a file (none when empty) with settings after it.
inline sim::Scenario testScenario(const std::vector<std::string>& settings,
                                  const std::string& file = "") {
    sim::Scenario scenario;
    if (!file.empty()) sim::loadScenario(scenario, file);
    for (const std::string& setting : settings) sim::applySetting(scenario, setting);
    sim::finishScenario(scenario);
    return scenario;
}

// The samples of steps steps of a scenario's run.
inline charts::Chart runChartSamples(const sim::Scenario& scenario, long steps) {
    sim::Run run(scenario.parameters, steps);
    charts::ChartSamples samples(steps, run.summary());
    run.advance(
        steps,
        [&samples](long step, const sim::TracedPorts& ports) {
            samples.see(step, ports);
            return true;
        },
        [](long) { return true; });
    return samples.chart();
}

inline std::string runChart(const sim::Scenario& scenario, long steps,
                            sim::Units units = sim::Units::model) {
    return charts::renderSvg(runChartSamples(scenario, steps), units);
}
