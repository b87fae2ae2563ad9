// Scenarios per second of the sweep engine, on one core and on all of them,
// against the bare cost of the steps the scenarios take.
//
// The grid is the README's: 36 slip targets x 4 surfaces x 9 starting
// speeds, run to standstill or 20000 steps (most scenarios on dry and wet
// asphalt, snow and ice reach the cap). Targets: one
// core at least 1 / (1.2 x steps x one step's cost), that is the engine adds
// at most 20% to the bare steps; all cores at least 0.8 x cores x one core.
// Rounds alternate and the best of each is kept, as the machine is shared.
//
//   tarvel_sweep_bench [SCENARIO [MAX_STEPS]]
//
// runs the grid from a scenario file instead (the study preset:
// tools/scenario/examples/study.toml 1000000), to standstill or MAX_STEPS;
// TARVEL_BENCH_THREADS caps the threads of "all cores".
// First the peak resident memory of tarvel-sweep over 10^6 scenarios of one
// step each, its rows into /dev/null: the rows stream, so it does not grow
// with the scenarios. Then the scenarios per second of the whole program
// over the grid with --jobs 1, --lanes 1 against the default lanes, to
// standstill and to a stop speed of 15 ft/s.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "model/StudyStep.hpp"
#include "sim/Lanes.hpp"
#include "sim/Sweep.hpp"
#include "sim/Trace.hpp"

#ifdef TARVEL_BENCH_TBB
#include <tbb/parallel_for.h>
#endif

using namespace sim;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The same scenarios as bare steps: initialize and step, nothing observed;
// scenarios first, first + stride, ...
float bareSteps(const std::vector<ModelParameters>& scenarios, const std::vector<long>& steps,
                std::size_t first = 0, std::size_t stride = 1) {
    float sink = 0;
    NoLines lines;
    for (std::size_t i = first; i < scenarios.size(); i += stride) {
        Tarvel_topLevel model;
        model.initialize(scenarios[i]);
        const StudyChoices choices = studyChoices(scenarios[i]);
        if (!takesStudyWay(scenarios[i])) {
            for (long k = 0; k < steps[i]; ++k) model.step(lines);
        } else {
            study::State state;
            for (long k = 0; k < steps[i]; ++k) studyStep(model, choices, state, k + 1, lines);
        }
        sink += model.stoppingDistanceIntegrator.out;
    }
    return sink;
}

// Runs tarvel-sweep with args, its output and messages into /dev/null; its peak resident
// memory in KiB and wall time, or -1 when it failed.
std::pair<long, double> sweepProgram(const std::vector<const char*>& args) {
#ifdef SWEEP_EXECUTABLE
    std::vector<char*> argv{const_cast<char*>(SWEEP_EXECUTABLE)};
    for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {-1, 0};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, 0};
    return {usage.ru_maxrss, seconds(start)};
#else
    (void)args;
    return {-1, 0};
#endif
}

}  // namespace

int main(int argc, char** argv) {
    unsigned cores = defaultJobs();
    if (const char* cap = std::getenv("TARVEL_BENCH_THREADS"))
        cores = std::clamp(static_cast<unsigned>(std::atoi(cap)), 1u, cores);
    // first, while this process is small: a child's peak counts what it
    // held before its exec, a copy of this process
    const std::string allCores = std::to_string(cores);
    for (const char* jobs : {"1", allCores.c_str()}) {
        const std::vector<const char*> args = {
            "--grid", "wheel_load=1:1000000:1", "--max-steps", "1", "--jobs", jobs};
        const auto [kib, time] = sweepProgram(args);
        if (kib < 0) {
            std::printf("tarvel-sweep over 10^6 scenarios: not run\n");
            continue;
        }
        std::printf(
            "tarvel-sweep, 10^6 scenarios of 1 step, %s %s: %.1f MiB peak resident, %.2f s\n", jobs,
            std::string(jobs) == "1" ? "job" : "jobs", static_cast<double>(kib) / 1024.0, time);
    }
    // the whole process on one core, the grid below: --lanes 1 against the
    // default lanes, in turns, the best of each
    const std::string maxSteps = argc > 2 ? argv[2] : "20000";
    for (const char* stopSpeed : {"0", "15"}) {
        std::vector<const char*> args = {"--grid",       "desired_slip=0.05:0.40:0.01",
                                         "--grid",       "surface=dry,wet,snow,ice",
                                         "--grid",       "initial_vehicle_speed=40:120:10",
                                         "--max-steps",  maxSteps.c_str(),
                                         "--stop-speed", stopSpeed,
                                         "--jobs",       "1"};
        if (argc > 1) args.insert(args.end(), {"--scenario", argv[1]});
        double best[2] = {1e300, 1e300};  // --lanes 1, the default
        for (int round = 0; round < 11; ++round) {
            for (int lanes = 0; lanes < 2; ++lanes) {
                std::vector<const char*> run = args;
                if (lanes == 0) run.insert(run.end(), {"--lanes", "1"});
                const auto [kib, time] = sweepProgram(run);
                best[lanes] = kib < 0 ? -1 : std::min(best[lanes], time);
            }
        }
        if (best[0] < 0 || best[1] < 0) {
            std::printf("tarvel-sweep over the grid: not run\n");
            break;
        }
        std::printf(
            "tarvel-sweep, the grid to a stop speed of %s, --jobs 1, whole process, best of 11: "
            "--lanes 1 %.0f scenarios/s (%.3f s), default lanes %.0f scenarios/s (%.3f s), "
            "%.2f x\n",
            stopSpeed, 1296 / best[0], best[0], 1296 / best[1], best[1], best[0] / best[1]);
    }

    Design grid;
    if (argc > 1) loadScenario(grid.base, argv[1]);
    for (const char* axis : {"desired_slip=0.05:0.40:0.01", "surface=dry,wet,snow,ice",
                             "initial_vehicle_speed=40:120:10"})
        addAxis(grid, parseAxis(axis));
    std::vector<ModelParameters> scenarios;
    for (std::size_t i = 0; i < scenarioCount(grid); ++i)
        scenarios.push_back(designPoint(grid, i).parameters);

    SweepOptions options;
    options.maxSteps = argc > 2 ? std::atol(argv[2]) : 20000;
    options.lanes = 1;
    const unsigned lanes = defaultLanes();

    std::vector<long> steps;
    long totalSteps = 0;
    for (const SweepRow& row : runSweep(grid, options).rows) {
        steps.push_back(row.summary.steps);
        totalSteps += row.summary.steps;
    }

    constexpr int rounds = 5;
    // threads: 2, 4, 8, ... below the processors, then all of them
    std::vector<unsigned> threadCounts;
    for (unsigned t = 2; t < cores; t *= 2) threadCounts.push_back(t);
    threadCounts.push_back(cores);
    std::vector<double> many(threadCounts.size(), 1e300);
    double bare = 1e300, bareAll = 1e300, one = 1e300;
    double oneLanes = 1e300, allLanes = 1e300;  // with the default lanes
#ifdef TARVEL_BENCH_TBB
    double oneTbb = 1e300;
#endif
    float sink = 0;
    for (int round = 0; round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        sink += bareSteps(scenarios, steps);
        bare = std::min(bare, seconds(start));

        options.jobs = 1;
        start = Clock::now();
        sink += runSweep(grid, options).rows.back().summary.stoppingDistance;
        one = std::min(one, seconds(start));

        // what the machine gives at the moment: the bare steps split over
        // threads that share nothing
        start = Clock::now();
        {
            std::vector<std::thread> threads;
            std::vector<float> sinks(cores);
            for (unsigned t = 0; t < cores; ++t)
                threads.emplace_back([&, t] { sinks[t] = bareSteps(scenarios, steps, t, cores); });
            for (std::thread& thread : threads) thread.join();
            for (float value : sinks) sink += value;
        }
        bareAll = std::min(bareAll, seconds(start));

        for (std::size_t t = 0; t < threadCounts.size(); ++t) {
            options.jobs = threadCounts[t];
            start = Clock::now();
            sink += runSweep(grid, options).rows.back().summary.stoppingDistance;
            many[t] = std::min(many[t], seconds(start));
        }

        // the default lanes, one core and all, after the same with lanes 1
        options.lanes = lanes;
        for (double* best : {&oneLanes, &allLanes}) {
            options.jobs = best == &oneLanes ? 1 : cores;
            start = Clock::now();
            sink += runSweep(grid, options).rows.back().summary.stoppingDistance;
            *best = std::min(*best, seconds(start));
        }
        options.lanes = 1;

#ifdef TARVEL_BENCH_TBB
        std::vector<SweepRow> rows(scenarios.size());
        start = Clock::now();
        tbb::parallel_for(std::size_t(0), scenarios.size(), [&](std::size_t i) {
            rows[i] = runScenario(scenarios[i], options.maxSteps, options.stopSpeed);
        });
        oneTbb = std::min(oneTbb, seconds(start));
        sink += rows.back().summary.stoppingDistance;
#endif
    }

    const double n = static_cast<double>(scenarios.size());
    const double meanSteps = static_cast<double>(totalSteps) / n;
    const double stepCost = bare / static_cast<double>(totalSteps);
    const double oneTarget = 1.0 / (1.2 * meanSteps * stepCost);
    std::printf("%zu scenarios, %.0f steps each on average, best of %d rounds (sink %g)\n",
                scenarios.size(), meanSteps, rounds, static_cast<double>(sink));
    std::printf("one step, bare:           %.1f ns\n", stepCost * 1e9);
    std::printf("one core:   %10.0f scenarios/s  target %10.0f  (%.2f x the bare steps' time)\n",
                n / one, oneTarget, one / bare);
    std::printf("one core:   %10.3g scenario-steps/s\n", static_cast<double>(totalSteps) / one);
    for (std::size_t t = 0; t < threadCounts.size(); ++t) {
        std::printf("%2u threads: %10.0f scenarios/s  target %10.0f  (%.2f x one core)\n",
                    threadCounts[t], n / many[t], 0.8 * threadCounts[t] * n / one, one / many[t]);
    }
    std::printf("%2u threads: %10.3g scenario-steps/s\n", threadCounts.back(),
                static_cast<double>(totalSteps) / many.back());
    std::printf("bare steps on %u threads sharing nothing: %.2f x one core\n", cores,
                bare / bareAll);
    const double all = many.back(), stepsDone = static_cast<double>(totalSteps);
    std::printf("lanes 1:    %10.3g scenario-steps/s one core, %10.3g on %u threads\n",
                stepsDone / one, stepsDone / all, cores);
    std::printf("lanes %-4u  %10.3g scenario-steps/s one core, %10.3g on %u threads (%s)\n", lanes,
                stepsDone / oneLanes, stepsDone / allLanes, cores, laneInstructions());
    std::printf(
        "lanes %u against lanes 1: %.2f x on one core (target 4), %.2f x on %u threads; "
        "%u threads %.2f x one core\n",
        lanes, one / oneLanes, all / allLanes, cores, cores, oneLanes / allLanes);
#ifdef TARVEL_BENCH_TBB
    std::printf("oneTBB:     %10.0f scenarios/s                     (%.2f x one core)\n",
                n / oneTbb, one / oneTbb);
#endif
    return 0;
}
