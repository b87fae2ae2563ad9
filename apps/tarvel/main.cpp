// tarvel: the braking model's own run, one line a step on standard output,
// for ever.
#include <unistd.h>

#include <cstring>

#include "cli/LineWriter.hpp"
#include "cli/RunLines.hpp"
#include "cli/Signals.hpp"
#include "model/PlannedStep.hpp"
#include "model/Tarvel_topLevel.hpp"

#ifndef TARVEL_VERSION
#define TARVEL_VERSION "unknown"
#endif

namespace {

constexpr const char* program = "tarvel";

constexpr const char* help =
    "Usage: tarvel\n"
    "\n"
    "Runs the anti-lock braking model for ever and writes, each step, the wheel's\n"
    "angular speed (rad/s) on standard output as \"%f\\n\" writes it: 70.400002\n"
    "three times, 70.350334, 70.279053, ...; from line 305 on every line reads\n"
    "0.000000. Pipe it into head -n N to read the first N lines.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 1 when a write fails, 2 for a usage error. SIGINT, SIGTERM or\n"
    "SIGHUP end the output after at most the line under way, by that signal.\n";

void writeText(const char* text) {
    if (const int error = cli::writeAll(STDOUT_FILENO, text, std::strlen(text)))
        cli::endByWriteError(program, error);
}

}  // namespace

// With GCC on x86-64 the loop is built twice, for the base instruction set
// and for AVX, and the loader picks the one the processor runs. The AVX build
// has the same single and double operations in their three-operand forms,
// some 8% fewer instructions, and the same bits. The first step, which
// initialises the blocks, takes the model's own way; then the kernels for
// the blocks are chosen (StepPlan), and every later step takes them: as
// constants where they are the ones the model's coefficients always give
// (ModelKernels), else as the plan holds them. From step 22,929,212 on the
// model's state repeats with period 2: the loop finds that and writes the
// two lines from a block of them from then on.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx", "default"), flatten))
#endif
void Tarvel_topLevel::run() {
    cli::LineWriter output(STDOUT_FILENO, program);
    step(output);
    StepPlan plan(*this);
    if (ModelKernels::fits(plan)) {
        ModelKernels kernels;
        cli::writeLinesForEver(
            *this, output, [&](auto& out) { step(out, PlannedWay<ModelKernels>(*this, kernels)); },
            1);
    }
    cli::writeLinesForEver(
        *this, output, [&](auto& out) { step(out, PlannedWay<StepPlan>(*this, plan)); }, 1);
}

int main(int argc, char** argv) {
    if (argc > 1) {
        const char* arg = argv[1];
        if (argc == 2 && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
            writeText(help);
            return 0;
        }
        if (argc == 2 && std::strcmp(arg, "--version") == 0) {
            writeText("tarvel " TARVEL_VERSION "\n");
            return 0;
        }
        cli::printMessage(program,
                          "takes no arguments but --help and --version\n"
                          "Run 'tarvel --help' for usage.");
        return 2;
    }
    cli::catchStopSignals();  // a stop signal ends the output after a whole line
    Tarvel_topLevel model{};  // every byte set: the state is compared byte for byte
    model.initialize();
    model.run();
}
