// Costs of one model step (no output), one formatted line, one lookup and one
// transfer-function sample. Debian's library is built without NDEBUG and says
// so at the start; its checks run outside the timed loops, which are the
// header's, built here (braking's pauses aside, nanoseconds against 20 us).
#include <benchmark/benchmark.h>

#include "cli/LineWriter.hpp"
#include "model/Tarvel_topLevel.hpp"

using namespace cli;

namespace {

struct Discard {
    void line(float value) { benchmark::DoNotOptimize(value); }
};

// A step of the long stop that follows the braking, as almost every step is.
void modelStep(benchmark::State& state) {
    static Tarvel_topLevel model;
    model.initialize();
    Discard output;
    for (int k = 0; k < 1000; ++k) model.step(output);
    for (auto _ : state) {
        model.step(output);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(modelStep);

// The 300 steps of the braking phase.
void braking(benchmark::State& state) {
    static Tarvel_topLevel model;
    Discard output;
    for (auto _ : state) {
        state.PauseTiming();
        model.initialize();
        state.ResumeTiming();
        for (int k = 0; k < 300; ++k) model.step(output);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(braking);

void formattedLine(benchmark::State& state) {
    const float values[] = {70.400002f, 70.350334f, 1.04319f,  0.0f,
                            12.5f,      999.99f,    0.000705f, 3.25f};
    char text[maxLineLength];
    unsigned k = 0;
    for (auto _ : state) {
        char* end = formatLine(values[k++ & 7u], text);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(formattedLine);

void lookupCall(benchmark::State& state) {
    Tarvel_topLevel model;
    model.initialize();
    velkorLib::initialiseBlock(model.muSlipTable);
    const velkorLib::LookupTable& table = model.muSlipTable;
    const float inputs[] = {0.0f, 0.125f, 0.2f, 0.61f, 0.975f, 1.0f, -4.7e15f, 0.33f};
    unsigned k = 0;
    for (auto _ : state) {
        float in = inputs[k++ & 7u];
        benchmark::DoNotOptimize(in);
        benchmark::DoNotOptimize(velkorLib::lookup(table.count, table.x, table.y, in));
    }
}
BENCHMARK(lookupCall);

void transferIOCall(benchmark::State& state) {
    Tarvel_topLevel model;
    model.initialize();
    velkorLib::TransferFunction& lag = model.pressureLag;
    velkorLib::initialiseBlock(lag);
    const float inputs[] = {1.0f, 1.0f, 0.0f, -1.0f};
    unsigned k = 0;
    for (auto _ : state) {
        float in = inputs[k++ & 3u];
        benchmark::DoNotOptimize(in);
        benchmark::DoNotOptimize(velkorLib::transferIO(velkorLib::transferOrder, lag.outputHistory,
                                                       lag.inputHistory, lag.den, lag.num, in));
    }
}
BENCHMARK(transferIOCall);

}  // namespace

BENCHMARK_MAIN();
