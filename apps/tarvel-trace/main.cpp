// tarvel-trace: every traced signal of a run as CSV, a summary of the stop
// and a chart of it.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "charts/RunChart.hpp"
#include "cli/LineWriter.hpp"
#include "cli/Options.hpp"
#include "cli/OutputFile.hpp"
#include "cli/Progress.hpp"
#include "cli/Signals.hpp"
#include "sim/Figures.hpp"
#include "sim/Run.hpp"
#include "sim/Summary.hpp"
#include "sim/SweepRow.hpp"
#include "sim/Text.hpp"
#include "sim/Trace.hpp"
#include "sim/Variables.hpp"

#ifndef TARVEL_VERSION
#define TARVEL_VERSION "unknown"
#endif

namespace {

constexpr const char* program = "tarvel-trace";

enum class SummaryFormat { none, text, json };

// Without --steps: at least these, and on to the run's outcome.
constexpr long leastSteps = 400;

struct Options {
    long steps = 0;           // 0: at least leastSteps, and on to the outcome
    double maxTime = 5000.0;  // s: the cap of a run on to its outcome
    long every = 1;           // a row for steps 1, 1 + every, 1 + 2 every, ...
    std::string plot;
    SummaryFormat summary = SummaryFormat::none;
    bool figures = false;
    sim::Units units = sim::Units::model;
    std::string scenario;               // the scenario file
    std::vector<std::string> settings;  // NAME=VALUE, in order
};

// The columns of the CSV from the table of variables, for the help.
std::string columnHelp() {
    std::string text = cli::columnEntry(sim::stepColumn, "", "the step, from 1") +
                       cli::columnEntry(sim::timeColumn, "s", "(step - 1) x integrator_step");
    for (const sim::Column& column : sim::columns)
        text += cli::columnEntry(column.name, column.unit,
                                 column.shown == nullptr
                                     ? column.description
                                     : std::string(column.description) + "; only where it moves");
    return text;
}

cli::Program commandLine(Options& o) {
    static const std::string epilogue =
        "Columns: each value is what the port holds after the step's schedule, as the\n"
        "shortest decimal that reads back to the same single-precision float, in the\n"
        "model's units (feet, seconds, slugs, pounds-force; angles in radians):\n" +
        columnHelp() +
        "\n"
        "The vehicle stops at step 301 (15 s). After it the model is outside its\n"
        "range: the slip divides by nearly zero and runs off, the vehicle speed sits\n"
        "at its limit of 1000 and the distance grows by 50 a step. Take the stopping\n"
        "distance at the stop, as --summary gives it, not from the last row.\n"
        "\n"
        "Output: about 54 bytes per step, 5.4 GB for " +
        std::to_string(sim::Run::maxSteps) +
        " steps, at roughly 2\n"
        "million steps per second. On a terminal a run of more than a second shows\n"
        "its progress on standard error.\n"
        "\n"
        "A scenario whose model leaves its range before the vehicle stops (a value\n"
        "turns infinite or NaN) runs on as asked; standard error says from which step,\n"
        "and the summary gives its figures before that step.\n"
        "\n"
        "Exit status: 0 when done, 1 when a write fails (standard output or the chart),\n"
        "2 for a usage error. SIGINT, SIGTERM or SIGHUP end the run after at most the\n"
        "row under way, and it ends by that signal.\n";
    return {program,
            TARVEL_VERSION,
            "tarvel-trace [--scenario FILE] [--set NAME=VALUE]... [--steps N]\n"
            "                    [--max-time T] [--every K] [--plot FILE] [--summary[=FORMAT]]\n"
            "                    [--figures] [--units UNITS]",
            "Runs the braking model of tarvel for N steps, or on to how the run ends,\n"
            "and writes, after a header line, one CSV row per step on standard output.",
            {
                {"--scenario", "FILE", "a file name",
                 "run the scenario of a TOML file: its parameters and road surface instead of "
                 "the model's own",
                 cli::fileName(o.scenario)},
                {"--set", "NAME=VALUE", "NAME=VALUE",
                 "set one parameter (or surface, or name), after the scenario file; may be "
                 "given more than once",
                 cli::list(o.settings), true},
                {"--steps", "N", "a number of steps",
                 "steps to run, 1 to " + std::to_string(sim::Run::maxSteps) +
                     " (default: at least " + std::to_string(leastSteps) +
                     ", and on to the outcome: the stop, a cycle or the model leaving its range, "
                     "for at most --max-time)",
                 cli::wholeNumber(o.steps, 1, sim::Run::maxSteps)},
                {"--max-time", "T", "a time in seconds",
                 "without --steps, the longest run in model time, in seconds (default 5000: "
                 "the slowest shipped surface from 150 ft/s stops within it at any step), up to " +
                     std::to_string(sim::Run::maxSteps) + " steps",
                 cli::seconds(o.maxTime)},
                {"--every", "K", "a number of steps",
                 "write the row of every K-th step only (steps 1, 1 + K, 1 + 2K, ...), 1 to " +
                     std::to_string(sim::Run::maxSteps) +
                     " (default 1); the summary and the chart still see every step",
                 cli::wholeNumber(o.every, 1, sim::Run::maxSteps)},
                {"--plot", "FILE", "a file name",
                 "also write an SVG chart of the braking to FILE, checked before the run starts: "
                 "an existing file is replaced whole and keeps its mode, a symbolic link is "
                 "followed, a device or FIFO is written into",
                 cli::fileName(o.plot)},
                {"--summary", "FORMAT", "text or json",
                 "write a summary of the stop instead of the CSV, as text (the default) or as "
                 "json",
                 [&o](const std::string& name, const std::string& value) {
                     if (value == "" || value == "text") {
                         o.summary = SummaryFormat::text;
                     } else if (value == "json") {
                         o.summary = SummaryFormat::json;
                     } else {
                         return name + " takes text or json, not " + sim::quoted(value);
                     }
                     return std::string();
                 },
                 false, true},
                {"--figures", nullptr, nullptr,
                 "with --summary, also the figures to check the stop against: the distance with "
                 "the wheel locked (a second run of the scenario), the ABS gain over it, the "
                 "peak-friction bound, the ramp-limited ideal, the mean deceleration, the "
                 "adhesion used from 0.8 to 0.1 of the starting speed and the brake pressure's "
                 "cycles a second (a third run)",
                 cli::flag(o.figures)},
                {"--units", "UNITS", "units",
                 "the units of the settings, the CSV, the summary and the chart: model (the "
                 "default: ft, s, slug, lbf) or si (m, s, kg, N), whose CSV names each column's "
                 "unit (vehicle_speed_m_s); a scenario file's numbers are in the units it names "
                 "(units = \"si\"), else the model's; the model runs in its own units either way",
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const cli::Program line = commandLine(options);
    cli::endUnlessRun(line, cli::parseOptions(line, argc, argv));
    if (options.figures && options.summary == SummaryFormat::none)
        cli::usageError(program, "--figures adds to the summary: give it with --summary");
    if (!options.plot.empty()) {
        if (const std::string reason = cli::checkOutputFile(options.plot); !reason.empty()) {
            cli::printMessage(program, chartError(options.plot, reason).c_str());
            return 1;
        }
    }
    const sim::Scenario scenario =
        cli::scenarioOf(program, options.scenario, options.settings, options.units);
    // a step the model cannot integrate runs, but not without a word
    if (const std::string warning =
            sim::stepWarning(scenario.parameters, sim::takesStudyWay(scenario.parameters));
        !warning.empty())
        cli::printMessage(program, warning.c_str());
    cli::catchStopSignals();

    // without --steps the run goes on to its outcome, within --max-time
    const bool toOutcome = options.steps == 0;
    sim::RunOptions cap;
    cap.maxSteps = sim::Run::maxSteps, cap.maxTime = options.maxTime;
    const long steps =
        toOutcome ? std::max(leastSteps, sim::stepCap(scenario.parameters, cap)) : options.steps;
    sim::Run run(scenario.parameters, steps);
    const sim::ColumnSet shown = sim::shownColumns(scenario.parameters);
    charts::ChartSamples samples(steps, run.summary());
    const bool plot = !options.plot.empty(), csv = options.summary == SummaryFormat::none;
    cli::LineWriter out(STDOUT_FILENO, program);
    if (csv) {
        const std::string header =
            sim::traceHeader(options.units, sim::shownColumns(scenario.parameters));
        char* at = out.reserve(header.size());
        out.commit(std::copy(header.begin(), header.end(), at));
    }
    {
        cli::Progress progress(program, steps, "steps");
        run.advance(
            steps,
            [&](long step, const sim::TracedPorts& ports) {
                if (csv && (step - 1) % options.every == 0)
                    out.commit(sim::formatRow(step, sim::portsInUnits(ports, options.units),
                                              run.clock(), out.reserve(sim::maxRowLength), shown));
                if (plot) samples.see(step, ports);
                return !toOutcome || step < leastSteps ||
                       run.summary().outcome() == sim::Outcome::cap;
            },
            [&](long step) {
                progress.at(step);
                return cli::stopSignal() == 0;
            });
    }
    cli::endIfStopped();
    out.flush();
    if (const sim::StopSummary& summary = run.summary(); csv && summary.outOfRange()) {
        const std::string message = "from step " + std::to_string(summary.outOfRangeStep) + " (" +
                                    summary.clock.text(summary.outOfRangeStep) + " s) on, " +
                                    sim::columns[summary.outOfRangeColumn].name +
                                    " is not a finite number: the model is outside its range";
        cli::printMessage(program, message.c_str());
    }
    if (options.summary != SummaryFormat::none) {
        const bool json = options.summary == SummaryFormat::json;
        std::string text = json ? sim::summaryJson(run.summary(), scenario.name, options.units)
                                : sim::summaryText(run.summary(), scenario.name, options.units);
        if (options.figures) {
            // a second run, which a stop signal ends as it ends the first
            const sim::StopFigures figures = sim::stopFigures(
                scenario.parameters, run.summary(), steps, [] { return cli::stopSignal() == 0; });
            cli::endIfStopped();
            if (json) {
                text.insert(text.size() - 2, sim::figuresJson(figures, options.units));
            } else {
                text += sim::figuresText(figures, options.units);
            }
        }
        cli::writeOut(program, text);
    }
    if (plot) {
        const std::string svg = charts::renderSvg(samples.chart(), options.units);
        if (const std::string reason = cli::writeOutputFile(options.plot, svg); !reason.empty()) {
            cli::printMessage(program, chartError(options.plot, reason).c_str());
            return 1;
        }
    }
    cli::endIfStopped();
    return 0;
}
