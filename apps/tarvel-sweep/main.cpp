// tarvel-sweep: the stop of every scenario of a grid, one CSV row each.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "charts/SweepChart.hpp"
#include "cli/Options.hpp"
#include "cli/OutputFile.hpp"
#include "cli/Progress.hpp"
#include "cli/Signals.hpp"
#include "sim/Figures.hpp"
#include "sim/NumberText.hpp"
#include "sim/Quantiles.hpp"
#include "sim/Run.hpp"
#include "sim/Sweep.hpp"
#include "sim/Text.hpp"

#ifndef TARVEL_VERSION
#define TARVEL_VERSION "unknown"
#endif

namespace {

constexpr const char* program = "tarvel-sweep";

struct Options {
    std::string scenario, plot, shard, quantiles, stopSpeed;
    std::vector<std::string> settings, axes, varied;
    long jobs = 0, lanes = 0, sample = 0;
    long maxSteps = 0;   // 0: none but the share of maxTime
    double maxTime = 0;  // s: each scenario's cap in its own steps; 0: not given
    std::uint64_t seed = 0;
    bool noHeader = false, redraw = false, quantilesWanted = false, seedGiven = false;
    bool figures = false, stopSpeedGiven = false;
    sim::Units units = sim::Units::model;
    std::size_t shardIndex = 1, shardCount = 1;
};

// The figures of a row from the sweep's table, for the help.
std::string columnHelp() {
    std::string text;
    for (const sim::RowColumn& column : sim::rowColumns)
        text += cli::columnEntry(
            column.name, column.unit,
            std::string(column.description) + (column.reference ? " (with --figures)" : ""));
    return text;
}

// "K/N", 1 <= K <= N <= 1000000.
cli::Parse shardOption(Options& o) {
    return [&o](const std::string& name, const std::string& value) {
        const std::size_t slash = value.find('/');
        unsigned long k = 0, n = 0;
        const char* end = value.data() + value.size();
        const bool read =
            slash != std::string::npos &&
            std::from_chars(value.data(), value.data() + slash, k).ptr == value.data() + slash &&
            std::from_chars(value.data() + slash + 1, end, n).ptr == end && slash > 0 &&
            slash + 1 < value.size();
        if (!read || n < 1 || n > 1000000 || k < 1 || k > n)
            return name + " takes K/N, whole numbers with 1 <= K <= N <= 1000000, not " +
                   sim::quoted(value);
        o.shardIndex = k;
        o.shardCount = n;
        return std::string();
    };
}

cli::Program commandLine(Options& o) {
    static const std::string epilogue =
        "Columns: the design's parameters, then these, in the model's units (feet,\n"
        "seconds, slugs, pounds-force), or with --units si in SI units (m, s, kg, N),\n"
        "each name then followed by its unit (stopping_distance_m):\n" +
        columnHelp() +
        "\n"
        "Every scenario is checked before the first runs. Rows are written in whole\n"
        "lines, in order, while the sweep runs, and the same whatever the jobs.\n"
        "\n"
        "A scenario whose model leaves its range before it stops (a value turns infinite\n"
        "or NaN) ends there: its row says stopped false and outcome out_of_range, with\n"
        "stopping_distance and peak_slip empty, and standard error says how many did so.\n"
        "\n"
        "Exit status: 0 when done, 1 when a write fails (standard output or the chart),\n"
        "2 for a usage error or a bad scenario. SIGINT, SIGTERM or SIGHUP end the run\n"
        "soon, by that signal: the output then holds the rows written before it, the\n"
        "first rows of the table, and ends at the end of a row; no chart is written.\n";
    return {
        program,
        TARVEL_VERSION,
        "tarvel-sweep [--scenario FILE] [--set NAME=VALUE]... [--grid NAME=VALUES]...\n"
        "                    [--sample N [--seed S] --vary NAME=DISTRIBUTION... [--redraw]]\n"
        "                    [--shard K/N] [--no-header] [--jobs N] [--lanes N]\n"
        "                    [--max-time T] [--max-steps N] [--stop-speed V]\n"
        "                    [--quantiles[=json]] [--figures] [--plot FILE] [--units UNITS]",
        "Runs every scenario of a grid, or of a random sample, until the vehicle stops\n"
        "(or for the step cap) and writes one CSV row per scenario, in order, on\n"
        "standard output, as each row and those before it are done.",
        {
            {"--scenario", "FILE", "a file name", "start from the scenario of a TOML file",
             cli::fileName(o.scenario)},
            {"--set", "NAME=VALUE", "NAME=VALUE",
             "set one parameter (or surface, or name), after the scenario file; may be "
             "given more than once",
             cli::list(o.settings), true},
            {"--grid", "NAME=VALUES", "NAME=VALUES",
             "sweep a parameter over FROM:TO:STEP or V1,V2,...; may be given more than "
             "once, the first varies slowest",
             cli::list(o.axes), true},
            {"--sample", "N", "a number of scenarios",
             "instead of a grid, draw N scenarios (1 to 100000000) at random, each "
             "parameter given by --vary",
             cli::wholeNumber(o.sample, 1, 100000000)},
            {"--seed", "S", "a seed",
             "the seed of the draws, 0 to 18446744073709551615 (default 0): the same seed "
             "gives the same scenarios for any jobs and shards, on any machine",
             [&o](const std::string& name, const std::string& value) {
                 const char* end = value.data() + value.size();
                 const auto [stop, error] = std::from_chars(value.data(), end, o.seed);
                 o.seedGiven = true;
                 if (error != std::errc() || stop != end || value.empty())
                     return name + " takes a whole number from 0 to 18446744073709551615, not " +
                            sim::quoted(value);
                 return std::string();
             }},
            {"--vary", "NAME=DISTRIBUTION", "NAME=DISTRIBUTION",
             "draw a parameter from normal(MU,SIGMA), uniform(A,B), lognormal(MU,SIGMA) "
             "(MU and SIGMA of its logarithm) or choice(V1,V2,...) (surfaces too); each "
             "value is rounded once to a single and written so that it reads back to it; "
             "may be given more than once",
             cli::list(o.varied), true},
            {"--redraw", nullptr, nullptr,
             "draw a scenario again while its values are outside what the parameters "
             "allow (a truncated distribution; up to 100 times) instead of refusing the "
             "sample",
             cli::flag(o.redraw)},
            {"--shard", "K/N", "K/N",
             "run only the K-th of N consecutive parts of the scenarios: the parts' rows, "
             "in K order, are the whole sweep's, byte for byte",
             shardOption(o)},
            {"--no-header", nullptr, nullptr,
             "leave out the header line (for the shards after the first)", cli::flag(o.noHeader)},
            {"--jobs", "N", "a number of threads",
             "threads to run on, 1 to 1024 (default: one per processor it may run on, as "
             "nproc counts them); the rows are the same for any number",
             cli::wholeNumber(o.jobs, 1, 1024)},
            {"--lanes", "N", "a number of lanes",
             "scenarios stepped side by side in vector lanes on each thread, 1 to 256 "
             "(default: the fastest for the processor); 1 steps one at a time; the rows are "
             "the same for any number",
             cli::wholeNumber(o.lanes, 1, 256)},
            {"--max-time", "T", "a time in seconds",
             "the longest run of a scenario in model time, in seconds (default 5000, unless "
             "--max-steps is given alone: the slowest shipped surface from 150 ft/s stops "
             "within it at any step): its step cap is round(T / integrator_step), up to " +
                 std::to_string(sim::Run::maxSteps) + " steps (100000 at the model's step)",
             cli::seconds(o.maxTime)},
            {"--max-steps", "N", "a number of steps",
             "a step cap of each scenario, 1 to " + std::to_string(sim::Run::maxSteps) +
                 ": alone, the cap; with --max-time, whichever of the two comes first",
             cli::wholeNumber(o.maxSteps, 1, sim::Run::maxSteps)},
            {"--stop-speed", "V", "a speed",
             "count the vehicle as stopped once its speed is V ft/s (m/s with --units si) or "
             "below (default 0)",
             [&o](const std::string&, const std::string& value) {
                 o.stopSpeed = value;
                 o.stopSpeedGiven = true;
                 return std::string();
             }},
            {"--quantiles", "json", "no value or =json",
             "at the end, write on standard error p5, p50, p95, p99 and the mean of the "
             "stopping distance and stop time over the scenarios run that stopped, as "
             "text or, with =json, as one JSON object",
             [&o](const std::string& name, const std::string& value) {
                 o.quantilesWanted = true;
                 o.quantiles = value;
                 return value.empty() || value == "json"
                            ? std::string()
                            : name + " takes no value or =json, not " + sim::quoted(value);
             },
             false, true},
            {"--figures", nullptr, nullptr,
             "add the columns to check each stop against: locked_distance (a second run "
             "with the brake never released), abs_gain, peak_bound, ramp_limited, "
             "mean_deceleration, adhesion_utilisation and pressure_cycles (a third run; "
             "empty where they do not apply)",
             cli::flag(o.figures)},
            {"--plot", "FILE", "a file name",
             "also write an SVG of the stopping distance over the first swept parameter, "
             "one line per value of the second, checked before the run starts: an existing "
             "file is replaced whole and keeps its mode, a symbolic link is followed, a "
             "device or FIFO is written into",
             cli::fileName(o.plot)},
            {"--units", "UNITS", "units",
             "the units of the settings, the grid, the draws, the stop speed, the CSV, the "
             "quantiles and the chart: model (the default: ft, s, slug, lbf) or si (m, s, kg, "
             "N); a scenario file's numbers are in the units it names (units = \"si\"), else "
             "the model's; the model runs in its own units either way",
             cli::units(o.units)},
        },
        epilogue.c_str(),
        {{"parameters",
          "lists every parameter with its unit (in the units of --units), default and rule",
          [&o] { return cli::parameterHelp(o.units); }}}};
}

std::string chartError(const std::string& path, const std::string& reason) {
    return "cannot write the chart to " + sim::quoted(path) + ": " + reason;
}

// The design of the arguments; throws ScenarioError.
sim::Design designOf(const Options& arguments) {
    sim::Design grid;
    if (!arguments.scenario.empty()) sim::loadScenario(grid.base, arguments.scenario);
    grid.base.units = arguments.units;
    for (const std::string& setting : arguments.settings) sim::applySetting(grid.base, setting);
    for (const std::string& axis : arguments.axes)
        sim::addAxis(grid, sim::parseAxis(axis, arguments.units));
    for (const std::string& varied : arguments.varied)
        sim::addVaried(grid.sample, sim::parseVaried(varied, arguments.units));
    grid.sample.count = static_cast<std::size_t>(arguments.sample);
    grid.sample.seed = arguments.seed;
    grid.sample.redraw = arguments.redraw;
    return grid;
}

}  // namespace

int main(int argc, char** argv) {
    Options arguments;
    const cli::Program line = commandLine(arguments);
    cli::endUnlessRun(line, cli::parseOptions(line, argc, argv));
    if (arguments.sample != 0 && !arguments.axes.empty())
        cli::usageError(program, "--sample draws its scenarios: give --vary, not --grid");
    if (arguments.sample != 0 && arguments.varied.empty())
        cli::usageError(program, "--sample needs at least one --vary");
    if (arguments.sample == 0 &&
        (!arguments.varied.empty() || arguments.seedGiven || arguments.redraw))
        cli::usageError(program, "--vary, --seed and --redraw need --sample");
    if (!arguments.plot.empty() && arguments.shardCount > 1)
        cli::usageError(program, "--plot draws the whole sweep: not with --shard");
    // in the model's units, read once the units are known
    float stopSpeed = 0.0f;
    if (std::string why;
        arguments.stopSpeedGiven &&
        !sim::parseValue(arguments.stopSpeed, "ft/s", arguments.units, stopSpeed, why))
        cli::usageError(program, "--stop-speed: " + why);
    if (!(stopSpeed >= 0.0f))
        cli::usageError(program, "--stop-speed takes a number of 0 or more, not " +
                                     sim::quoted(arguments.stopSpeed));
    // every input, and every scenario, is checked before anything runs; the
    // chart's file before the scenarios, which a large design takes long over
    sim::Design grid;
    std::size_t total = 0;
    try {
        grid = designOf(arguments);
        total = sim::scenarioCount(grid);
        if (!arguments.plot.empty()) charts::checkChartable(grid);
    } catch (const sim::ScenarioError& error) {
        cli::inputError(program, error.what());
    }
    if (!arguments.plot.empty()) {
        if (const std::string reason = cli::checkOutputFile(arguments.plot); !reason.empty()) {
            cli::printMessage(program, chartError(arguments.plot, reason).c_str());
            return 1;
        }
    }
    // a part checks the scenarios it runs, not the whole design again
    const sim::Shard shard = sim::shardOf(total, arguments.shardIndex, arguments.shardCount);
    try {
        cli::Progress checking(program, static_cast<long>(shard.last - shard.first),
                               "scenarios checked");
        sim::checkDesign(
            grid, static_cast<unsigned>(arguments.jobs),
            [&checking](std::size_t done, std::size_t) { checking.at(static_cast<long>(done)); },
            nullptr, shard);
    } catch (const sim::ScenarioError& error) {
        cli::inputError(program, error.what());
    }

    cli::catchStopSignals();
    sim::SweepOptions options;
    options.jobs = static_cast<unsigned>(arguments.jobs);
    options.lanes = static_cast<unsigned>(arguments.lanes);
    options.maxSteps = arguments.maxSteps != 0 ? arguments.maxSteps : sim::Run::maxSteps;
    // the time cap by default; a step cap given alone is the cap
    options.maxTime = arguments.maxTime > 0     ? arguments.maxTime
                      : arguments.maxSteps != 0 ? 0.0
                                                : 5000.0;
    options.stopSpeed = stopSpeed;
    options.figures = arguments.figures;
    // the engine calls back on this thread several times a second: a stop
    // signal ends the process there, between rows; on a terminal it shows
    // how far the sweep is
    cli::Progress progress(program, static_cast<long>(shard.last - shard.first), "scenarios");
    options.progress = [&progress](std::size_t done, std::size_t) {
        cli::endIfStopped();
        progress.at(static_cast<long>(done));
    };

    // whole rows, written when 64 KiB have gathered or a second has passed
    std::string csv = arguments.noHeader ? "" : sim::csvHeader(grid, arguments.figures);
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextWrite = Clock::now() + std::chrono::seconds(1);
    auto writeRows = [&csv, &nextWrite] {
        cli::endIfStopped();
        cli::writeOut(program, csv);
        csv.clear();
        nextWrite = Clock::now() + std::chrono::seconds(1);
    };
    std::size_t capped = 0, cycled = 0, ranAway = 0, run = 0, outOfRange = 0, firstOutOfRange = 0;
    // the scenarios whose step the model cannot integrate, and the first's
    std::size_t unfit = 0, firstUnfit = 0;
    std::string unfitWarning;
    long fewestCapped = 0, mostCapped = 0;  // the caps reached
    std::vector<sim::SweepRow> chartRows;   // the chart's own limits bound them
    std::vector<sim::FigureValue> distances, times;
    try {
        sim::streamSweep(
            grid, shard, options,
            [&](std::size_t, const sim::DesignPoint& point, const sim::SweepRow& row) {
                sim::appendCsvRow(csv, point.values, row, arguments.figures, arguments.units);
                ++run;
                const bool study = sim::takesStudyWay(point.parameters);
                if (sim::stepUnfit(point.parameters, study) && unfit++ == 0) {
                    firstUnfit = run;
                    unfitWarning = sim::stepWarning(point.parameters, study);
                }
                if (row.summary.outOfRange()) {
                    if (outOfRange++ == 0) firstOutOfRange = run;
                } else if (row.outcome() == sim::Outcome::cycle) {
                    ++cycled;
                } else if (row.outcome() == sim::Outcome::runaway) {
                    ++ranAway;
                } else if (!row.stopped()) {
                    const long cap = row.summary.steps;
                    fewestCapped = capped == 0 ? cap : std::min(fewestCapped, cap);
                    mostCapped = std::max(mostCapped, cap);
                    ++capped;
                }
                if (!arguments.plot.empty()) chartRows.push_back(row);
                if (arguments.quantilesWanted && row.stopped()) {
                    const float distance =
                        sim::inUnits(row.summary.stoppingDistance, "ft", arguments.units);
                    distances.push_back({distance, sim::shortestDecimal(distance)});
                    times.push_back({row.summary.clock.seconds(row.stopStep),
                                     row.summary.clock.text(row.stopStep)});
                }
                if (csv.size() >= 64 * 1024 || Clock::now() >= nextWrite) writeRows();
            });
    } catch (const sim::ScenarioError& error) {  // checked before: not reached
        cli::inputError(program, error.what());
    }
    writeRows();
    progress.clear();
    if (unfit != 0) {
        std::fprintf(stderr,
                     "%s: %zu of %zu scenarios take a step the model cannot integrate, the first "
                     "in row %zu: %s\n",
                     program, unfit, run, firstUnfit, unfitWarning.c_str());
    }
    if (capped != 0 && fewestCapped == mostCapped) {
        std::fprintf(stderr,
                     "%s: %zu of %zu scenarios reached the step cap of %ld without stopping\n",
                     program, capped, run, mostCapped);
    } else if (capped != 0) {
        std::fprintf(stderr,
                     "%s: %zu of %zu scenarios reached their step caps, of %ld to %ld steps, "
                     "without stopping\n",
                     program, capped, run, fewestCapped, mostCapped);
    }
    if (cycled != 0) {
        std::fprintf(stderr,
                     "%s: %zu of %zu scenarios settled into a cycle without stopping (their state "
                     "repeated, or their speed swung without falling with the brake released)\n",
                     program, cycled, run);
    }
    if (ranAway != 0) {
        std::fprintf(stderr,
                     "%s: %zu of %zu scenarios ran away without stopping (braked, their speed "
                     "rose above its start: pulled on by more than the tyre holds)\n",
                     program, ranAway, run);
    }
    int quantilesError = 0;
    if (arguments.quantilesWanted) {
        const sim::Quantiles quantiles = sim::quantilesOf(run, distances, times);
        const std::string text =
            arguments.quantiles == "json"
                ? sim::quantilesJson(quantiles)
                : std::string(program) + ": " + sim::quantilesText(quantiles, arguments.units);
        // what was asked for, not a remark: a write that fails is an error,
        // which fails the run once the chart is written
        quantilesError = cli::writeAll(STDERR_FILENO, text.data(), text.size());
    }
    if (outOfRange != 0) {
        std::fprintf(stderr,
                     "%s: %zu of %zu scenarios left the model's range before they stopped (a "
                     "value turned infinite or NaN), the first in row %zu: their stopping_distance "
                     "and peak_slip are empty\n",
                     program, outOfRange, run, firstOutOfRange);
    }
    if (!arguments.plot.empty()) {
        const std::string svg = charts::renderSweepSvg(grid, chartRows, stopSpeed);
        if (const std::string reason = cli::writeOutputFile(arguments.plot, svg); !reason.empty()) {
            cli::printMessage(program, chartError(arguments.plot, reason).c_str());
            return 1;
        }
    }
    if (quantilesError != 0) cli::endByWriteError(program, quantilesError);
    cli::endIfStopped();
    return 0;
}
