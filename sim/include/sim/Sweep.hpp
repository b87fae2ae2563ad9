// Sweeps: the stop of every scenario of a design, on the calling thread or
// several, the rows handed on in order, and the CSV of them. The engine prints
// nothing and keeps no state; errors are ScenarioErrors, thrown before
// anything runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "sim/Design.hpp"
#include "sim/SweepRow.hpp"

namespace sim {

struct SweepOptions {
    unsigned jobs = 1;       // threads; 0 for defaultJobs()
    long maxSteps = 100000;  // the step cap of each scenario
    // and a cap in model time, in seconds, 0 for none: RunOptions::maxTime
    double maxTime = 0;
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

// Runs the scenarios [shard.first, shard.last) of a checked design, made as
// DesignPoints makes them, and hands each row to row(index, point, row) on
// the calling thread, in index order,
// as soon as it and those before it are done; memory stays within the
// window whatever the number of scenarios. Returns false when cancelled
// (the rows handed on are then the first ones, with no gap).
using RowSink = std::function<void(std::size_t index, const DesignPoint&, const SweepRow&)>;
bool streamSweep(const Design& design, Shard shard, const SweepOptions& options,
                 const RowSink& row);

struct SweepResult {
    std::vector<SweepRow> rows;  // in grid order; after a cancel, the rows done up to the first gap
    std::vector<std::vector<std::string>> values;  // the design's values of each row
    bool cancelled = false;
};

// Every row of the shard (by default the whole design), kept; the rows are
// the same whatever the jobs.
SweepResult runSweep(const Design& design, const SweepOptions& options);
SweepResult runSweep(const Design& design, Shard shard, const SweepOptions& options);

// The CSV: the design's columns, then the row's figures, the reference
// figures with figures. In SI units (the design's) each column's name is
// followed by its unit, as the trace names its columns
// (stopping_distance_m), and the figures are in them.
std::string csvHeader(const Design& design, bool figures = false);
void appendCsvRow(std::string& out, const std::vector<std::string>& values, const SweepRow& row,
                  bool figures = false, Units units = Units::model);

}  // namespace sim
