// The chart of a run: wheel and vehicle angular speed over time above, slip
// and brake pressure below, with the step where the wheel locks and the step
// where the vehicle stops marked. The axes cover the braking: values far
// outside it are clipped at the panel edge and marked.
#pragma once

#include <string>
#include <vector>

#include "Trace.hpp"

// First steps of the events the chart marks; 0 while not seen.
struct Events {
    long wheelLocks = 0;    // the wheel speed first reaches 0
    long vehicleStops = 0;  // the vehicle speed first reaches 0
    void see(long step, const TracedPorts& ports);
};

struct Chart {
    long steps = 0;   // steps in the run
    long shown = 0;   // steps the time axis covers
    long stride = 1;  // one sample every stride steps
    Events events;
    std::vector<TracedPorts> samples;  // steps 1, 1 + stride, ... up to shown
};

// The steps to show of a run: all of it, or up to a little after the stop.
long shownSteps(long steps, const Events& events);

// Runs the model from the start for the shown steps and keeps the samples.
Chart collectChart(long steps, const Events& events);

std::string renderSvg(const Chart& chart);

// Writes content to path through a temporary file in the same folder and a
// rename, so that no partial file is left; on failure returns the reason.
bool writeAtomically(const std::string& path, const std::string& content, std::string& reason);
