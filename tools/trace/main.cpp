// tarvel-trace: every traced signal of a run as CSV, and a chart of the stop.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "Chart.hpp"
#include "LineWriter.hpp"
#include "Trace.hpp"

namespace {

constexpr const char* program = "tarvel-trace";

constexpr long maxSteps = 100000000;

// A whole number of steps from 1 to maxSteps, with a message that says so.
const CLI::Validator stepCount(
    [](std::string& text) -> std::string {
        long value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (error != std::errc() || stop != end || value < 1 || value > maxSteps) {
            return "expected a whole number from 1 to " + std::to_string(maxSteps) + ", got '" +
                   text + "'";
        }
        return {};
    },
    "N");

}  // namespace

int main(int argc, char** argv) {
    long steps = 400;
    std::string plot;
    CLI::App app{
        "Runs the braking model for a number of steps and writes every traced signal as "
        "CSV to standard output.",
        program};
    app.add_option("--steps", steps, "Number of steps to run, 1 to 100000000 (default 400)")
        ->check(stepCount)
        ->option_text("N");
    app.add_option("--plot", plot, "Also write an SVG chart of the run to FILE")
        ->option_text("FILE");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for usage.\n", program, error.what(),
                     program);
        return 2;
    }

    Tarvel_topLevel model;
    model.initialize();
    NoLines lines;
    Events events;
    {
        LineWriter out(STDOUT_FILENO, program);
        char* header = out.reserve(std::strlen(traceHeader));
        out.commit(header + std::strlen(std::strcpy(header, traceHeader)));
        for (long step = 1; step <= steps; ++step) {
            model.step(lines);
            const TracedPorts ports = tracedPorts(model);
            events.see(step, ports);
            out.commit(formatRow(step, ports, out.reserve(maxRowLength)));
        }
    }
    if (!plot.empty()) {
        std::string reason;
        if (!writeAtomically(plot, renderSvg(collectChart(steps, events)), reason)) {
            std::fprintf(stderr, "%s: cannot write %s: %s\n", program, plot.c_str(),
                         reason.c_str());
            return 1;
        }
    }
    return 0;
}
