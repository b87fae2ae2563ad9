// Sweeps: the default scenario stops as today's model does, grids expand
// exactly, the rows do not depend on the number of jobs, and tarvel-sweep
// refuses every bad input with status 2 before it runs anything.
#include "sim/Sweep.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bits.hpp"
#include "chart_check.hpp"
#include "process.hpp"
#include "sim/NumberText.hpp"
#include "sim/Trace.hpp"

using namespace sim;

namespace {

std::vector<std::string> valuesOf(const GridAxis& axis) {
    std::vector<std::string> values;
    for (std::size_t k = 0; k < axis.size(); ++k) values.push_back(axis.value(k));
    return values;
}

void expectSameRow(const SweepRow& a, const SweepRow& b) {
    EXPECT_EQ(a.stopStep, b.stopStep);
    EXPECT_EQ(a.summary.steps, b.summary.steps);
    EXPECT_EQ(a.summary.wheelLockStep, b.summary.wheelLockStep);
    EXPECT_EQ(a.summary.vehicleStopStep, b.summary.vehicleStopStep);
    EXPECT_EQ(bits(a.summary.stoppingDistance), bits(b.summary.stoppingDistance));
    EXPECT_EQ(bits(a.summary.peakSlip), bits(b.summary.peakSlip));
}

TEST(Sweep, DefaultScenarioStopsAsTheModel) {
    // today's run: initialize(), stepped until the vehicle stops
    Tarvel_topLevel model;
    model.initialize();
    NoLines lines;
    StopSummary today;
    for (long step = 1; !today.stopped(); ++step) {
        ASSERT_LT(step, 1000);
        model.step(lines);
        today.see(step, tracedPorts(model));
    }
    Scenario scenario;
    finishScenario(scenario);
    const SweepRow row = runScenario(scenario.parameters, 100000);
    expectSameRow(row, {today, today.vehicleStopStep});

    // the wheel locks on the first golden line that reads 0.000000
    std::ifstream golden("data/tarvel_first_400_lines.txt");
    long first = 0;
    std::string line;
    for (long n = 1; first == 0 && std::getline(golden, line); ++n)
        if (line == "0.000000") first = n;
    EXPECT_EQ(row.summary.wheelLockStep, first);
    EXPECT_EQ(first, 249);
}

TEST(Sweep, RangesAreExactDecimals) {
    const GridAxis slip = parseAxis("desired_slip=0.05:0.40:0.01");
    ASSERT_EQ(slip.size(), 36u);
    EXPECT_EQ(slip.value(0), "0.05");
    EXPECT_EQ(slip.value(25), "0.3");  // not 0.30000001, as 0.05 + 25 x 0.01 in singles
    EXPECT_EQ(slip.value(35), "0.4");
    EXPECT_EQ(parseAxis("initial_vehicle_speed=40:120:10").size(), 9u);
    EXPECT_EQ(valuesOf(parseAxis("initial_vehicle_speed=1:2:0.3")),
              (std::vector<std::string>{"1", "1.3", "1.6", "1.9"}));
    EXPECT_EQ(valuesOf(parseAxis("epsilon=1e-3:3e-3:1e-3")),
              (std::vector<std::string>{"0.001", "0.002", "0.003"}));
    EXPECT_EQ(valuesOf(parseAxis("wheel_load=-1:1:1")), (std::vector<std::string>{"-1", "0", "1"}));
    EXPECT_EQ(valuesOf(parseAxis("surface=dry,ice")), (std::vector<std::string>{"dry", "ice"}));
    EXPECT_EQ(valuesOf(parseAxis("desired_slip=0.10,0.2")),
              (std::vector<std::string>{"0.1", "0.2"}));
    // a range of 10^8 values is its ends and step, not its values
    const GridAxis wide = parseAxis("wheel_load=1:100000000:1");
    EXPECT_EQ(wide.size(), 100000000u);
    EXPECT_TRUE(wide.values.empty());
    EXPECT_EQ(wide.value(99999999), "1e+08");
}

// In SI units a value whose unit converts is shown as given and runs as a
// setting of it does: the double nearest it over the unit's factor, rounded
// to single once (14.030927 m/s runs 46.033226 ft/s, where its single would
// give 46.033222); one whose unit does not convert is as in the model's.
TEST(Sweep, SiAxesShowTheValuesAsGivenAndRunThemAsSettings) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"initial_vehicle_speed=14.030927,26.8224,1e1", {"14.030927", "26.8224", "10"}},
        {"initial_vehicle_speed=0.1:0.3:0.1", {"0.1", "0.2", "0.3"}},
        {"wheel_radius=0.3048:0.6096:0.1524", {"0.3048", "0.4572", "0.6096"}},
        {"desired_slip=0.10,0.123456789", {"0.1", "0.12345679"}},
        {"integrator_step=0.05:0.15:0.05", {"0.05", "0.1", "0.15"}},
    };
    for (const auto& [text, values] : cases) {
        Design design;
        design.base.units = Units::si;
        addAxis(design, parseAxis(text, Units::si));
        const GridAxis& axis = design.axes[0];
        EXPECT_EQ(valuesOf(axis), values) << text;
        const auto field = parameters[static_cast<std::size_t>(parameterIndex(axis.name))].field;
        const DesignPoints points(design);
        DesignPoint point;
        for (std::size_t k = 0; k < axis.size(); ++k) {
            Scenario set;
            set.units = Units::si;
            applySetting(set, axis.name, values[k], "--set");
            points.make(k, point);
            EXPECT_EQ(point.values[0], values[k]);
            EXPECT_EQ(bits(point.parameters.*field), bits(set.parameters.*field)) << text << k;
        }
    }
    Design design;
    design.base.units = Units::si;
    addAxis(design, parseAxis("initial_vehicle_speed=14.030927", Units::si));
    EXPECT_EQ(bits(designPoint(design, 0).parameters.initialVehicleSpeed), bits(46.033226f));
}

TEST(Sweep, GridOrderHasTheFirstAxisSlowest) {
    Design grid;
    addAxis(grid, parseAxis("desired_slip=0.1,0.2"));
    addAxis(grid, parseAxis("surface=dry,wet,ice"));
    ASSERT_EQ(scenarioCount(grid), 6u);
    EXPECT_EQ(coordinates(grid, 4), (std::vector<std::size_t>{1, 1}));
    const DesignPoint point = designPoint(grid, 4);
    EXPECT_EQ(point.values, (std::vector<std::string>{"0.2", "wet"}));
    EXPECT_EQ(bits(point.parameters.desiredSlip), bits(0.2f));
    EXPECT_EQ(bits(point.parameters.friction.friction[1]), bits(0.6817f));  // wet
}

// The failure reported is the first in grid order, whatever the threads:
// alone (a radius of 0 before one of -1) and together (a top speed of 50
// of 999 with a start at 1000, past the first run of scenarios a thread
// takes).
TEST(Sweep, CheckFindsTheFirstBadScenarioOnAnyThreads) {
    std::string radii = "wheel_radius=1";
    for (int i = 1; i < 10000; ++i) radii += i == 5000 ? ",0" : i == 9000 ? ",-1" : ",1";
    Design alone;
    addAxis(alone, parseAxis(radii));
    Design together;
    addAxis(together, parseAxis("initial_vehicle_speed=1:1000:1"));
    addAxis(together, parseAxis("vehicle_speed_max=1000,999"));
    for (const unsigned jobs : {1u, 3u, 8u}) {
        for (const auto& [grid, message] :
             {std::pair<const Design&, std::string>{
                  alone,
                  "--grid wheel_radius=0: wheel_radius: 0: must be above 0, the model "
                  "divides by it"},
              {together,
               "--grid initial_vehicle_speed=1000: initial_vehicle_speed: initial_vehicle_speed "
               "1000 is "
               "outside 0 to 999 (vehicle_speed_min, vehicle_speed_max)"}}) {
            try {
                checkDesign(grid, jobs);
                ADD_FAILURE() << message;
            } catch (const ScenarioError& error) {
                EXPECT_EQ(error.what(), message) << jobs;
            }
        }
    }
}

TEST(Sweep, ShardsAdjoinAndCoverTheWhole) {
    for (const std::size_t total : {0ul, 1ul, 5ul, 1296ul, 100000000ul}) {
        for (const std::size_t parts : {1ul, 3ul, 7ul, 1000000ul}) {
            std::size_t end = 0, smallest = total, largest = 0;
            for (std::size_t k = 1; k <= parts; ++k) {
                const Shard shard = shardOf(total, k, parts);
                ASSERT_EQ(shard.first, end) << total << " " << k << "/" << parts;
                ASSERT_LE(shard.first, shard.last);
                smallest = std::min(smallest, shard.last - shard.first);
                largest = std::max(largest, shard.last - shard.first);
                end = shard.last;
            }
            EXPECT_EQ(end, total);
            EXPECT_LE(largest - smallest, 1u);  // as even as whole scenarios allow
        }
    }
}

TEST(Sweep, RowsDoNotDependOnJobsOrWindowAndCancelStopsEarly) {
    Design grid;
    addAxis(grid, parseAxis("desired_slip=0.05:0.4:0.05"));
    addAxis(grid, parseAxis("surface=default,dry,wet,snow,ice"));
    const std::size_t total = scenarioCount(grid);
    SweepOptions options;
    options.maxSteps = 3000;
    options.stopSpeed = 5.0f;
    const SweepResult one = runSweep(grid, options);
    ASSERT_FALSE(one.cancelled);
    ASSERT_EQ(one.rows.size(), total);
    for (const std::size_t window : {std::size_t{1}, std::size_t{3}, std::size_t{0}}) {
        options.jobs = 7;
        options.window = window;
        // no scenario is done more than the window ahead of the rows handed on
        std::size_t handed = 0, lastDone = 0, calls = 0, ahead = 0;
        options.progress = [&](std::size_t done, std::size_t all) {
            EXPECT_EQ(all, total);
            EXPECT_GE(done, lastDone);
            ahead = std::max(ahead, done - std::min(done, handed));
            lastDone = done;
            ++calls;
        };
        std::vector<SweepRow> rows;
        ASSERT_TRUE(
            streamSweep(grid, {0, total}, options,
                        [&](std::size_t index, const DesignPoint& point, const SweepRow& row) {
                            EXPECT_EQ(index, handed);
                            EXPECT_EQ(point.values, one.values[index]);
                            rows.push_back(row);
                            ++handed;
                        }));
        ASSERT_EQ(rows.size(), total);
        for (std::size_t i = 0; i < total; ++i) expectSameRow(one.rows[i], rows[i]);
        EXPECT_EQ(lastDone, total);
        EXPECT_GE(calls, 1u);
        if (window != 0) {
            EXPECT_LE(ahead, window);
        }
    }

    // a sink that throws stops the workers and the exception comes out
    options.progress = [](std::size_t, std::size_t) {};
    EXPECT_THROW(streamSweep(grid, {0, total}, options,
                             [](std::size_t index, const DesignPoint&, const SweepRow&) {
                                 if (index == 3) throw std::runtime_error("full");
                             }),
                 std::runtime_error);

    const std::atomic<bool> cancel{true};
    options.cancel = &cancel;
    options.progress = nullptr;
    const SweepResult cancelled = runSweep(grid, options);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.rows.empty());
}

TEST(Sweep, StopSpeedEndsTheRunEarlierThanStandstill) {
    const ModelParameters model;
    const SweepRow standstill = runScenario(model, 100000);
    const SweepRow early = runScenario(model, 100000, 40.0f);
    ASSERT_TRUE(standstill.stopped() && early.stopped());
    EXPECT_LT(early.stopStep, standstill.stopStep);
    EXPECT_EQ(early.summary.steps, early.stopStep);
    EXPECT_LT(early.summary.stoppingDistance, standstill.summary.stoppingDistance);
    // the cap: not stopped, the summary of the steps run
    const SweepRow capped = runScenario(model, 100);
    EXPECT_FALSE(capped.stopped());
    EXPECT_EQ(capped.summary.steps, 100);
}

// The draws of each distribution have its mean and spread (statistics of
// 20000 draws, so within a few hundredths), stay in their range, and the
// logarithm and exponential behind them agree with the C library's to
// within a few units in the last place.
TEST(Sample, DrawsFollowTheirDistributions) {
    const auto parsed = [](const char* text) { return parseVaried(text).distribution; };
    constexpr int n = 20000;
    struct Case {
        Distribution distribution;
        double mean, spread;  // of the value, or for lognormal of its logarithm
    };
    const Case cases[] = {
        {parsed("wheel_load=normal(3,2)"), 3, 2},
        {parsed("wheel_load=uniform(2,4)"), 3, 2 / std::sqrt(12.0)},
        {parsed("wheel_load=lognormal(1,0.5)"), 1, 0.5},
        {parsed("wheel_load=choice(1,2,3)"), 1, std::sqrt(2.0 / 3.0)},  // the places 0, 1, 2
    };
    for (const Case& c : cases) {
        double sum = 0, squares = 0, low = 1e300, high = -1e300;
        for (int i = 0; i < n; ++i) {
            double value = drawValue(c.distribution, 42, static_cast<std::uint64_t>(i), 0, 0);
            low = std::min(low, value);
            high = std::max(high, value);
            if (c.distribution.kind == Distribution::lognormal) value = std::log(value);
            sum += value;
            squares += value * value;
        }
        const double mean = sum / n, spread = std::sqrt(squares / n - mean * mean);
        EXPECT_NEAR(mean, c.mean, 0.05 * c.spread) << c.distribution.kind;
        EXPECT_NEAR(spread, c.spread, 0.03 * c.spread) << c.distribution.kind;
        if (c.distribution.kind == Distribution::uniform) {
            EXPECT_TRUE(low >= 2 && high < 4);
        }
        if (c.distribution.kind == Distribution::choice) {
            EXPECT_TRUE(low == 0 && high == 2);
        }
    }
    // another seed, index, parameter or attempt: other bits
    const std::uint64_t base = randomBits(1, 2, 3, 4, 5);
    for (const std::uint64_t other :
         {randomBits(0, 2, 3, 4, 5), randomBits(1, 3, 3, 4, 5), randomBits(1, 2, 4, 4, 5),
          randomBits(1, 2, 3, 5, 5), randomBits(1, 2, 3, 4, 6)})
        EXPECT_NE(other, base);
    for (const double x : {1e-300, 0.001, 0.5, 0.7071, 1.0, 1.5, 2.0, 10.0, 1e300}) {
        EXPECT_NEAR(logarithm(x), std::log(x), 4e-16 * std::max(1.0, std::fabs(std::log(x)))) << x;
    }
    for (const double x : {-700.0, -20.0, -1.0, -1e-9, 0.0, 0.3, 1.0, 5.0, 700.0}) {
        EXPECT_NEAR(exponential(x), std::exp(x), 4e-16 * std::exp(x)) << x;
    }
}

// tarvel-sweep as a user runs it

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) out.push_back(line);
    return out;
}

// The reference figures: the analytic ones as worked by hand (g_eff = 0.02 x
// 402.25 ft/s^2; the pressure rises at 99.33 / (1 - 0.006738) per second,
// the deceleration at 0.016 of that), within a run's rounding; and on every
// surface at a 2 ms step the stop respects them: no shorter than the
// ramp-limited ideal, which is no shorter than the peak bound, adhesion
// used at most the peak.
TEST(Sweep, ReferenceFiguresBoundTheStop) {
    struct Hand {
        std::vector<std::string> settings;
        double peakBound, rampLimited;
    };
    const Hand hands[] = {
        {{}, 481.29273, 694.04766},
        {{"surface=dry"}, 412.38345, 657.10830},
        {{"initial_vehicle_speed=10"}, 6.2150, 23.569775},  // stops within the ramp
        {{"initial_pressure=300"}, 481.29273, 515.73434},
    };
    for (const Hand& hand : hands) {
        Scenario s;
        for (const std::string& setting : hand.settings) applySetting(s, setting);
        finishScenario(s);
        const StopSummary none;
        const StopFigures f = stopFigures(s.parameters, none, 1);
        EXPECT_NEAR(f.peakBound / hand.peakBound, 1, 1e-4) << f.peakBound;
        EXPECT_NEAR(f.rampIdeal / hand.rampLimited, 1, 1e-6) << f.rampIdeal;
    }
    // the curves at 1 ms, where magic-ice stops; relative to a peak they
    // reach only at some slip and (Burckhardt's) at standstill, they use less
    for (const std::string& surface : surfaceNames()) {
        Scenario s;
        applySetting(s, "surface=" + surface);
        const bool table = s.parameters.frictionCurve == 0.0f;
        applySetting(s, table ? "integrator_step=0.002" : "integrator_step=0.001");
        finishScenario(s);
        const SweepRow row = runScenario(s.parameters, 1000000, 0.0f, nullptr, true);
        ASSERT_EQ(row.outcome(), Outcome::stopped) << surface;
        const StopFigures& f = row.figures;
        EXPECT_GT(row.summary.stoppingDistance, f.rampIdeal) << surface;
        EXPECT_GT(f.lockedDistance, f.rampIdeal) << surface;
        EXPECT_GE(f.rampIdeal, f.peakBound) << surface;
        EXPECT_GT(f.adhesionUtilisation, table ? 0.8 : 0.5) << surface;
        EXPECT_LT(f.adhesionUtilisation, 1.0) << surface;
    }
}

// Each controller stops the passenger car on the four published surfaces;
// on dry asphalt the rule-based and the PI controllers stop between the
// friction's bound (and the brake's ramp) and 1.3 times the bang-bang's
// stop, on the true wheel speed and on a toothed wheel with noise under a
// 5 ms controller period.
TEST(Sweep, ControllersStopThePassengerCarWithinTheBounds) {
    const auto car = [](std::vector<std::string> settings) {
        Scenario s;
        loadScenario(s, "../tools/scenario/examples/passenger-car.toml");
        for (const std::string& setting : settings) applySetting(s, setting);
        finishScenario(s);
        return s.parameters;
    };
    const std::vector<std::string> sensed = {"wheel_speed_teeth=48", "wheel_speed_noise=0.1",
                                             "noise_seed=5", "controller_period=0.005"};
    const StopFigures bounds = stopFigures(car({}), StopSummary(), 1);
    ASSERT_NEAR(bounds.peakBound * 0.3048, 33.7, 0.05);
    double bangBang[2] = {0, 0};
    for (const std::string controller : {"bang_bang", "rule_based", "pi"}) {
        for (const std::string surface : {"dry", "wet", "snow", "ice"}) {
            const SweepRow row =
                runScenario(car({"controller=" + controller, "surface=" + surface}), 500000);
            ASSERT_EQ(row.outcome(), Outcome::stopped) << controller << " on " << surface;
        }
        for (const bool sensor : {false, true}) {
            std::vector<std::string> settings = sensor ? sensed : std::vector<std::string>{};
            settings.push_back("controller=" + controller);
            const SweepRow row = runScenario(car(settings), 500000);
            ASSERT_EQ(row.outcome(), Outcome::stopped) << controller << (sensor ? ", sensed" : "");
            const double distance = row.summary.stoppingDistance;
            EXPECT_GT(distance, bounds.rampIdeal) << controller;
            if (controller == "bang_bang") {
                bangBang[sensor] = distance;
            } else {
                EXPECT_LT(distance, 1.3 * bangBang[sensor]) << controller;
            }
        }
    }
}

// A cancel ends the locked-wheel run of the figures too, as it ends the
// scenario's own run: at 0.1 ms the locked wheel stops long after the
// first look at the cancel, 65536 steps in.
TEST(Sweep, CancelEndsTheLockedWheelRunToo) {
    Scenario s;
    applySetting(s, "integrator_step=0.0001");
    finishScenario(s);
    std::atomic<bool> cancel{false};
    const SweepRow whole = runScenario(s.parameters, 1000000, 0.0f, &cancel, true);
    ASSERT_GT(whole.figures.lockedDistance, 0.0);
    cancel = true;
    const SweepRow cut = runScenario(s.parameters, 1000000, 0.0f, &cancel, true);
    EXPECT_TRUE(std::isnan(cut.figures.lockedDistance));
    EXPECT_TRUE(std::isnan(
        stopFigures(s.parameters, whole.summary, 1000000, [] { return false; }).lockedDistance));
}

TEST(SweepProgram, DefaultRowAndGridOutputIdenticalForAnyJobs) {
    const Finished single = runToEnd(SWEEP_EXECUTABLE, {});
    ASSERT_EQ(single.exitStatus, 0) << single.err;
    EXPECT_EQ(single.out,
              "stopped,stop_step,stop_time,stopping_distance,end_distance,wheel_lock_step,"
              "peak_slip,outcome,speed_rose,cycle_speed\n"
              "true,301,15,743.4875,743.4875,249,1,stopped,,\n");

    // the README's grid, 36 x 4 x 9 scenarios
    const std::vector<std::string> grid = {"--grid",       "desired_slip=0.05:0.40:0.01",
                                           "--grid",       "surface=dry,wet,snow,ice",
                                           "--grid",       "initial_vehicle_speed=40:120:10",
                                           "--max-steps",  "20000",
                                           "--stop-speed", "15"};
    std::vector<std::string> oneJob = grid, allJobs = grid;
    oneJob.insert(oneJob.end(), {"--jobs", "1"});
    const Finished one = runToEnd(SWEEP_EXECUTABLE, oneJob);
    const Finished all = runToEnd(SWEEP_EXECUTABLE, allJobs);
    ASSERT_EQ(one.exitStatus, 0) << one.err;
    ASSERT_EQ(all.exitStatus, 0) << all.err;
    EXPECT_EQ(one.out, all.out);
    const std::vector<std::string> rows = lines(one.out);
    ASSERT_EQ(rows.size(), 1u + 36 * 4 * 9);
    EXPECT_EQ(rows[0],
              "desired_slip,surface,initial_vehicle_speed,stopped,stop_step,stop_time,"
              "stopping_distance,end_distance,wheel_lock_step,peak_slip,outcome,speed_rose,"
              "cycle_speed");
    EXPECT_EQ(rows[1].substr(0, 12), "0.05,dry,40,");
}

// Each row names how its run ended. On dry asphalt at the model's step the
// slip swings below 0 near standstill and the table's extension pushes the
// car on. At target 0.17 from 60 the speed leaps from 0.35 back to 35 at
// step 210 and then stops: a stop, but one after the speed rose, which
// speed_rose says. At 0.2 from 88 the speed swings about 13.7 and never
// stops: a cycle. A stop speed above the cycle's speed is reached before it.
TEST(SweepProgram, OutcomesAreNamed) {
    const std::vector<std::string> grid = {"--grid", "desired_slip=0.17,0.2",
                                           "--grid", "surface=dry",
                                           "--grid", "initial_vehicle_speed=60,88"};
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> outcomes;  // outcome, speed_rose and cycle_speed of each row
    };
    const Case cases[] = {
        {{"--max-steps", "20000"},
         {"stopped,34.90391,", "stopped,,", "stopped,,", "cycle,3.5506592,13.684697"}},
        {{"--max-steps", "20000", "--stop-speed", "30"},
         {"stopped,,", "stopped,,", "stopped,,", "stopped,,"}},
        {{"--max-steps", "200"}, {"cap,0.17394257,", "cap,,", "cap,,", "cap,,"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = grid;
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Finished run = runToEnd(SWEEP_EXECUTABLE, arguments);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::vector<std::string> rows = lines(run.out);
        ASSERT_EQ(rows.size(), 5u);
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string& row = rows[i + 1];
            std::size_t at = row.size();
            for (int k = 0; k < 3; ++k) at = row.rfind(',', at - 1);
            EXPECT_EQ(row.substr(at + 1), c.outcomes[i]) << row;
            EXPECT_EQ(row.find(",true,") != std::string::npos,
                      c.outcomes[i].rfind("stopped,", 0) == 0)
                << row;
        }
    }
}

// The study preset brings every scenario of the README's grid to a
// standstill with the default caps (at 1 ms the longest run is 310531
// steps, beyond the 100000 of the model's step).
TEST(SweepProgram, StudyPresetStopsTheWholeGrid) {
    const Finished run = runToEnd(
        SWEEP_EXECUTABLE, {"--scenario", "../tools/scenario/examples/study.toml", "--grid",
                           "desired_slip=0.05:0.40:0.01", "--grid", "surface=dry,wet,snow,ice",
                           "--grid", "initial_vehicle_speed=40:120:10"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> rows = lines(run.out);
    ASSERT_EQ(rows.size(), 1u + 36 * 4 * 9);
    for (std::size_t i = 1; i < rows.size(); ++i)
        ASSERT_NE(rows[i].find(",stopped,"), std::string::npos) << rows[i];
    EXPECT_EQ(run.err, "");
}

// --units si: the model's own row in SI units, its reference figures those
// of tarvel-trace --units si --summary=json --figures (each converted from
// its double); and a design given in SI units runs the scenarios of that
// design in the model's units, each value converted to the same single,
// its figures those of the model's units converted once from the single
// and rounded to single (by 0.3048 m/ft for lengths and speeds), each
// column named with its unit.
TEST(SweepProgram, SiUnitsInAndOut) {
    const Finished own = runToEnd(
        SWEEP_EXECUTABLE, {"--units", "si", "--set", "initial_vehicle_speed=26.8224", "--figures"});
    EXPECT_EQ(own.out,
              "stopped,stop_step,stop_time_s,stopping_distance_m,end_distance_m,wheel_lock_step,"
              "peak_slip,outcome,speed_rose_m_s,cycle_speed_m_s,locked_distance_m,abs_gain,"
              "peak_bound_m,ramp_limited_m,mean_deceleration_m_s2,adhesion_utilisation,"
              "pressure_cycles_1_s\n"
              "true,301,15,226.61499,226.61499,249,1,stopped,,,247.94489,0.08602677,146.69803,"
              "211.54573,1.78816,0.94066143,0.2\n");
    struct Case {
        std::vector<std::string> si, model;
        std::size_t swept;  // the design's columns
        std::string header;
    };
    const Case cases[] = {
        {{"--grid", "initial_vehicle_speed=12.192,26.8224,36.576", "--grid", "surface=dry,ice",
          "--grid", "wheel_radius=0.3048:0.6096:0.1524", "--stop-speed", "4.572", "--figures",
          "--max-steps", "20000"},
         {"--grid", "initial_vehicle_speed=40,88,120", "--grid", "surface=dry,ice", "--grid",
          "wheel_radius=1:2:0.5", "--stop-speed", "15", "--figures", "--max-steps", "20000"},
         3,
         "initial_vehicle_speed_m_s,surface,wheel_radius_m,stopped,stop_step,stop_time_s,"
         "stopping_distance_m,end_distance_m,wheel_lock_step,peak_slip,outcome,speed_rose_m_s,"
         "cycle_speed_m_s,locked_distance_m,abs_gain,peak_bound_m,ramp_limited_m,"
         "mean_deceleration_m_s2,adhesion_utilisation,pressure_cycles_1_s"},
        {{"--sample", "20", "--vary", "initial_vehicle_speed=choice(12.192,36.576)", "--vary",
          "desired_slip=uniform(0.1,0.3)", "--max-steps", "5000"},
         {"--sample", "20", "--vary", "initial_vehicle_speed=choice(40,120)", "--vary",
          "desired_slip=uniform(0.1,0.3)", "--max-steps", "5000"},
         2,
         "initial_vehicle_speed_m_s,desired_slip,stopped,stop_step,stop_time_s,"
         "stopping_distance_m,end_distance_m,wheel_lock_step,peak_slip,outcome,speed_rose_m_s,"
         "cycle_speed_m_s"},
    };
    auto cellsOf = [](const std::string& row) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (std::size_t comma; (comma = row.find(',', start)) != std::string::npos;
             start = comma + 1)
            cells.push_back(row.substr(start, comma - start));
        cells.push_back(row.substr(start));
        return cells;
    };
    for (const Case& c : cases) {
        std::vector<std::string> si = c.si;
        si.insert(si.begin(), {"--units", "si"});
        const Finished a = runToEnd(SWEEP_EXECUTABLE, si), b = runToEnd(SWEEP_EXECUTABLE, c.model);
        ASSERT_EQ(a.exitStatus, 0) << a.err;
        const std::vector<std::string> inSi = lines(a.out), inModel = lines(b.out);
        ASSERT_EQ(inSi.size(), inModel.size());
        EXPECT_EQ(inSi[0], c.header);
        const std::vector<std::string> names = cellsOf(c.header);
        std::size_t stopped = 0;
        for (std::size_t r = 1; r < inSi.size(); ++r) {
            const std::vector<std::string> x = cellsOf(inSi[r]), y = cellsOf(inModel[r]);
            ASSERT_EQ(x.size(), names.size());
            stopped += x[c.swept] == "true";
            for (std::size_t k = 0; k < names.size(); ++k) {
                const std::string& name = names[k];
                const bool metres = name.size() > 2 && (name.substr(name.size() - 2) == "_m" ||
                                                        name.find("_m_s") != std::string::npos);
                if (k >= c.swept + 10 && metres) continue;  // a reference figure's double
                if (!metres || y[k].empty()) {
                    EXPECT_EQ(x[k], y[k]) << inSi[r] << " " << name;
                } else if (k < c.swept) {  // given in SI, run in the model's units
                    EXPECT_EQ(bits(static_cast<float>(std::strtod(x[k].c_str(), nullptr) / 0.3048)),
                              bits(std::strtof(y[k].c_str(), nullptr)))
                        << inSi[r] << " " << name;
                } else {
                    const double model = std::strtof(y[k].c_str(), nullptr);
                    EXPECT_EQ(bits(std::strtof(x[k].c_str(), nullptr)),
                              bits(static_cast<float>(model * 0.3048)))
                        << inSi[r] << " " << name;
                }
            }
        }
        EXPECT_GT(stopped, 0u);
    }
    // a value that makes no sense is refused as given
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--grid", "initial_vehicle_speed=-5"},
         "--grid initial_vehicle_speed=-5: initial_vehicle_speed: -5: must not be negative"},
        {{"--grid", "initial_vehicle_speed=10:1e40:10"},
         "--grid initial_vehicle_speed=10:1e40:10: too many digits"},
        {{"--grid", "wheel_load=1,1e-45"},
         "--grid wheel_load=1,1e-45: wheel_load: 1e-45 N: 0 lbf in the model's units, out of the "
         "range of a single"},
        {{"--grid", "vehicle_speed_max=300,15", "--grid", "initial_vehicle_speed=12.192,26.8224"},
         "--grid vehicle_speed_max=15: vehicle_speed_max: initial_vehicle_speed 26.8224 is "
         "outside 0 to 15 (vehicle_speed_min, vehicle_speed_max)"},
        {{"--sample", "3", "--vary", "wheel_radius=choice(0.3,-0.3)", "--seed", "1"},
         "--sample: scenario 1 draws wheel_radius=-0.3: --vary wheel_radius=-0.3: wheel_radius: "
         "-0.3: must be above 0, the model divides by it"},
        {{"--stop-speed", "3e38"},
         "--stop-speed: 3e38 m/s: inf ft/s in the model's units, out of the range of a single\n"
         "Run 'tarvel-sweep --help' for usage."},
    };
    for (const auto& [args, message] : refused) {
        std::vector<std::string> si = args;
        si.insert(si.begin(), {"--units", "si"});
        const Finished run = runToEnd(SWEEP_EXECUTABLE, si);
        EXPECT_EQ(run.exitStatus, 2) << message;
        EXPECT_EQ(run.err, "tarvel-sweep: " + message + "\n");
    }
}

TEST(SweepProgram, StepCapIsReported) {
    const Finished run = runToEnd(SWEEP_EXECUTABLE, {"--max-steps", "100"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(lines(run.out).at(1).substr(0, 8), "false,,,");
    EXPECT_EQ(run.err,
              "tarvel-sweep: 1 of 1 scenarios reached the step cap of 100 without stopping\n");
    // given alone, a step cap beyond the default time's share is the cap: a
    // car that never slows runs all of them; with --max-time the first wins
    const std::pair<std::vector<std::string>, std::string> caps[] = {
        {{"--max-steps", "150000"}, "150000"},
        {{"--max-steps", "150000", "--max-time", "1000"}, "20000"},
    };
    for (const auto& [options, cap] : caps) {
        std::vector<std::string> arguments = {"--set", "inverse_mass=0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const Finished capped = runToEnd(SWEEP_EXECUTABLE, arguments);
        ASSERT_EQ(capped.exitStatus, 0) << capped.err;
        EXPECT_EQ(capped.err, "tarvel-sweep: 1 of 1 scenarios reached the step cap of " + cap +
                                  " without stopping\n");
    }
}

// Each scenario's step cap is its own step's share of --max-time (default
// 5000 s), round(T / integrator_step), and --max-steps a cap too, whichever
// comes first: each row is that of its scenario alone under its cap, one at
// a time or in lanes, and standard error says which caps were reached.
TEST(SweepProgram, StepCapsAreEachScenariosShareOfTheMaxTime) {
    struct Case {
        std::vector<std::string> options;
        std::vector<long> caps;  // of each row
        std::string err;
    };
    const Case cases[] = {
        {{"--set", "inverse_mass=0"},  // a car that never stops, under the default caps
         {125000, 100000, 50000},
         "3 of 3 scenarios reached their step caps, of 50000 to 125000 steps, without stopping"},
        {{"--max-time", "10"},
         {250, 200, 100},
         "3 of 3 scenarios reached their step caps, of 100 to 250 steps, without stopping"},
        {{"--max-time", "10", "--max-steps", "150"},
         {150, 150, 100},
         "3 of 3 scenarios reached their step caps, of 100 to 150 steps, without stopping"},
        {{"--max-time", "10", "--max-steps", "90"},
         {90, 90, 90},
         "3 of 3 scenarios reached the step cap of 90 without stopping"},
        {{"--max-time", "1e-9"},
         {1, 1, 1},
         "3 of 3 scenarios reached the step cap of 1 without stopping"},
    };
    const char* steps[] = {"0.04", "0.05", "0.1"};
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--grid", "integrator_step=0.04,0.05,0.1"});
        std::string alone;  // each scenario under its cap (the default caps no fewer)
        for (std::size_t i = 0; i < 3; ++i) {
            std::vector<std::string> one = {"--grid", std::string("integrator_step=") + steps[i],
                                            "--max-steps", std::to_string(c.caps[i])};
            if (c.options[0] == "--set") one.insert(one.end(), c.options.begin(), c.options.end());
            const Finished run = runToEnd(SWEEP_EXECUTABLE, one);
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            alone += lines(run.out).at(1) + "\n";
        }
        for (const char* lanes : {"1", "8"}) {
            std::vector<std::string> swept = args;
            swept.insert(swept.end(), {"--lanes", lanes, "--jobs", "2"});
            const Finished run = runToEnd(SWEEP_EXECUTABLE, swept);
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), alone) << c.err << lanes;
            // after the remark on the step of 0.1 s, which the model cannot integrate
            const std::string said = "tarvel-sweep: " + c.err + "\n";
            EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), said.size())), said)
                << run.err;
        }
    }
}

TEST(SweepProgram, BadInputsExitTwoBeforeAnythingRuns) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--scenario", "/nonexistent/s.toml"},
         "/nonexistent/s.toml: cannot open: No such file or directory"},
        {{"--set", "desired_slip=abc"},
         "--set desired_slip=abc: desired_slip: expected a finite number, got 'abc'"},
        {{"--set", "slip=1"}, "--set slip=1: slip: unknown parameter"},
        {{"--set", "wheel_radius=0"},
         "--set wheel_radius=0: wheel_radius: 0: must be above 0, the model divides by it"},
        {{"--grid", "desired_slip"},
         "--grid desired_slip: expected NAME=FROM:TO:STEP or NAME=V1,V2,..."},
        {{"--grid", "desired_slip=0.4:0.1:0.1"},
         "--grid desired_slip=0.4:0.1:0.1: TO is below FROM"},
        {{"--grid", "desired_slip=0.1:0.4:0"},
         "--grid desired_slip=0.1:0.4:0: the step must be above 0"},
        {{"--grid", "desired_slip=0.1:0.4"}, "--grid desired_slip=0.1:0.4: expected FROM:TO:STEP"},
        {{"--grid", "desired_slip=0.1:0.2:5e+-2"},
         "--grid desired_slip=0.1:0.2:5e+-2: expected decimal numbers in FROM:TO:STEP, got "
         "'5e+-2'"},
        {{"--grid", "desired_slip=0.1,x"},
         "--grid desired_slip=0.1,x: desired_slip: expected a finite number, got 'x'"},
        {{"--grid", "desired_slip=0.1,1e-50"},
         "--grid desired_slip=0.1,1e-50: desired_slip: 1e-50: out of the range of a single"},
        {{"--grid", "tyre=1,2"}, "--grid tyre=1,2: tyre: unknown parameter"},
        {{"--grid", "tyre="}, "--grid tyre=: tyre: unknown parameter"},
        {{"--grid", "surface=dry,mud"},
         "--grid surface=dry,mud: surface: unknown surface 'mud'; known: burckhardt-dry "
         "burckhardt-ice burckhardt-snow burckhardt-wet default dry ice magic-dry magic-ice "
         "magic-snow magic-wet snow wet"},
        {{"--grid", "desired_slip=0.1,0.2", "--grid", "desired_slip=0.3"},
         "--grid desired_slip: swept twice"},
        {{"--grid", "initial_vehicle_speed=-10:10:10"},
         "--grid initial_vehicle_speed=-10: initial_vehicle_speed: -10: must not be negative"},
        {{"--grid", "desired_slip=0:1:0.000000001"},
         "--grid desired_slip=0:1:0.000000001: too many values"},
        {{"--grid", "desired_slip=0:1:0.001", "--grid", "wheel_load=1:100001:1"},
         "--grid: more than 100000000 scenarios"},
        {{"--grid", "desired_slip=0.1", "--grid", "surface=dry", "--grid", "wheel_load=1:17:1",
          "--plot", "/tmp/x.svg"},
         "--plot: the axes after the second make 17 panels, at most 16"},
        {{"--plot", "/tmp/x.svg"}, "--plot: needs at least one --grid"},
        {{"--sample", "3", "--vary", "wheel_load=normal(1,2)", "--plot", "x.svg"},
         "--plot: draws a grid, not a sample"},
        // axis values that make sense alone but not together, found before a row is written
        {{"--grid", "vehicle_speed_max=1000,50", "--grid", "initial_vehicle_speed=40,88"},
         "--grid vehicle_speed_max=50: vehicle_speed_max: initial_vehicle_speed 88 is outside 0 "
         "to 50 (vehicle_speed_min, vehicle_speed_max)"},
        {{"--grid", "wheel_load=1:1e40:1"}, "--grid wheel_load=1:1e40:1: too many digits"},
        {{"--sample", "5", "--vary", "wheel_radius=normal(-10,1)"},
         "--sample: scenario 1 draws wheel_radius=-10.306289: --vary wheel_radius=-10.306289: "
         "wheel_radius: -10.306289: must be above 0, the model divides by it"},
        {{"--sample", "5", "--vary", "wheel_radius=normal(-10,1)", "--redraw"},
         "--sample: scenario 1 draws wheel_radius=-9.610906: --vary wheel_radius=-9.610906: "
         "wheel_radius: -9.610906: must be above 0, the model divides by it (and so did each of "
         "100 draws)"},
        {{"--sample", "5", "--vary", "wheel_load=normal(3e38,1e38)"},
         "--sample: scenario 3 draws wheel_load=inf: wheel_load: the draw is beyond a single's "
         "range"},
        {{"--sample", "5", "--vary", "wheel_load=gamma(1,2)"},
         "--vary wheel_load=gamma(1,2): unknown distribution 'gamma'; known: normal uniform "
         "lognormal choice"},
        {{"--sample", "5", "--vary", "wheel_load=uniform(2,1)"},
         "--vary wheel_load=uniform(2,1): B must be above A"},
        {{"--sample", "5", "--vary", "wheel_load=normal(1,0)"},
         "--vary wheel_load=normal(1,0): SIGMA must be above 0"},
        {{"--sample", "5", "--vary", "wheel_load=normal(1)"},
         "--vary wheel_load=normal(1): normal takes two numbers"},
        {{"--sample", "5", "--vary", "wheel_load=normal(1,x)"},
         "--vary wheel_load=normal(1,x): expected a finite number, got 'x'"},
        {{"--sample", "5", "--vary", "wheel_load=normal(1,1e-400)"},
         "--vary wheel_load=normal(1,1e-400): 1e-400: out of the range of a double"},
        {{"--sample", "5", "--vary", "surface=choice(dry,mud)"},
         "--vary surface=choice(dry,mud): surface: unknown surface 'mud'; known: "
         "burckhardt-dry burckhardt-ice burckhardt-snow burckhardt-wet default dry ice "
         "magic-dry magic-ice magic-snow magic-wet snow wet"},
        {{"--sample", "5", "--vary", "surface=normal(1,2)"},
         "--vary surface=normal(1,2): surface: only choice(...) of surfaces"},
        {{"--sample", "5", "--vary", "integrator_limits=uniform(0,1)"},
         "--vary integrator_limits=uniform(0,1): integrator_limits: only choice(...) of its "
         "names"},
        {{"--sample", "5", "--vary", "friction_extension=choice(held,0)"},
         "--vary friction_extension=choice(held,0): friction_extension: expected one of: linear "
         "held mirrored; got '0'"},
        {{"--sample", "5", "--vary", "tyre=normal(1,2)"},
         "--vary tyre=normal(1,2): tyre: unknown parameter"},
        {{"--sample", "5", "--vary", "wheel_load"},
         "--vary wheel_load: expected NAME=normal(MU,SIGMA), uniform(A,B), lognormal(MU,SIGMA) or "
         "choice(V1,V2,...)"},
        {{"--sample", "5", "--vary", "wheel_load=uniform(1,2)", "--vary",
          "wheel_load=uniform(1,3)"},
         "--vary wheel_load: varied twice"},
        // what a user typed comes back quoted, with no escape sequence for the terminal
        {{"--grid", "\x1b[2Jx=1"}, "--grid $'\\x1b[2Jx=1': $'\\x1b[2Jx': unknown parameter"},
        {{"--grid", "desired_slip=0.1,\x1b[2J"},
         "--grid $'desired_slip=0.1,\\x1b[2J': desired_slip: expected a finite number, got "
         "$'\\x1b[2J'"},
        {{"--grid", "surface=dry,\x1b[2J"},
         "--grid $'surface=dry,\\x1b[2J': surface: unknown surface $'\\x1b[2J'; known: "
         "burckhardt-dry burckhardt-ice burckhardt-snow burckhardt-wet default dry ice "
         "magic-dry magic-ice magic-snow magic-wet snow wet"},
        {{"--set", "\x1b[2J=1"}, "--set $'\\x1b[2J=1': $'\\x1b[2J': unknown parameter"},
        {{"--set", "name x=1"},
         "--set 'name x=1': 'name x': unknown parameter; did you mean name?"},
    };
    for (const auto& [args, message] : cases) {
        const Finished run = runToEnd(SWEEP_EXECUTABLE, args);
        EXPECT_EQ(run.exitStatus, 2) << message;
        EXPECT_EQ(run.out, "") << message;
        EXPECT_EQ(run.err, "tarvel-sweep: " + message + "\n");
    }
}

TEST(SweepProgram, RefusesBadArgumentsWithStatusTwoAndAPlainSentence) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--jobs", "0"}, "--jobs takes a whole number from 1 to 1024, not '0'"},
        {{"--jobs", "abc"}, "--jobs takes a whole number from 1 to 1024, not 'abc'"},
        {{"--jobs=1025"}, "--jobs takes a whole number from 1 to 1024, not '1025'"},
        {{"--jobs"}, "--jobs needs a number of threads"},
        {{"--jobs", "2", "--jobs", "3"}, "--jobs is given twice"},
        {{"--max-steps", "1e3"}, "--max-steps takes a whole number from 1 to 100000000, not '1e3'"},
        {{"--max-steps", "0"}, "--max-steps takes a whole number from 1 to 100000000, not '0'"},
        {{"--max-time", "0"}, "--max-time takes a time above 0 in seconds, not '0'"},
        {{"--max-time", "1s"}, "--max-time takes a time above 0 in seconds, not '1s'"},
        {{"--units", "imperial"}, "--units takes model or si, not 'imperial'"},
        {{"--stop-speed", "-1"}, "--stop-speed takes a number of 0 or more, not '-1'"},
        // a value that is no single is worded as a setting's is
        {{"--stop-speed", "\x1b[2J"}, "--stop-speed: expected a finite number, got $'\\x1b[2J'"},
        {{"--stop-speed", "1e39"}, "--stop-speed: 1e39: out of the range of a single"},
        {{"--quantiles="}, "--quantiles takes no value or =json, not ''"},
        {{"--quantiles=text"}, "--quantiles takes no value or =json, not 'text'"},
        {{"--scenario", "a", "--scenario", "b"}, "--scenario is given twice"},
        {{"--scenario="}, "--scenario needs a file name, not an empty one"},
        {{"--plot", ""}, "--plot needs a file name, not an empty one"},
        {{"--plot"}, "--plot needs a file name"},
        {{"--grid"}, "--grid needs NAME=VALUES"},
        {{"--set"}, "--set needs NAME=VALUE"},
        {{"--version=2"}, "--version takes no value"},
        {{"--bogus"}, "there is no option '--bogus'"},
        {{"extra"}, "'extra' is not an option; tarvel-sweep takes options only"},
        {{"--shard", "0/3"},
         "--shard takes K/N, whole numbers with 1 <= K <= N <= 1000000, not '0/3'"},
        {{"--shard", "4/3"},
         "--shard takes K/N, whole numbers with 1 <= K <= N <= 1000000, not '4/3'"},
        {{"--shard", "1/"},
         "--shard takes K/N, whole numbers with 1 <= K <= N <= 1000000, not '1/'"},
        {{"--shard", "2/3", "--grid", "desired_slip=0.1,0.2", "--plot", "x.svg"},
         "--plot draws the whole sweep: not with --shard"},
        {{"--seed", "-1", "--sample", "3"},
         "--seed takes a whole number from 0 to 18446744073709551615, not '-1'"},
        {{"--sample", "3"}, "--sample needs at least one --vary"},
        {{"--sample", "3", "--vary", "wheel_load=normal(1,2)", "--grid", "desired_slip=0.1"},
         "--sample draws its scenarios: give --vary, not --grid"},
        {{"--vary", "wheel_load=normal(1,2)"}, "--vary, --seed and --redraw need --sample"},
        {{"--quantiles=csv"}, "--quantiles takes no value or =json, not 'csv'"},
    };
    for (const auto& [args, message] : cases) {
        const Finished run = runToEnd(SWEEP_EXECUTABLE, args);
        EXPECT_EQ(run.exitStatus, 2) << message;
        EXPECT_EQ(run.out, "") << message;
        EXPECT_EQ(run.err, "tarvel-sweep: " + message + "\nRun 'tarvel-sweep --help' for usage.\n");
    }
}

TEST(SweepProgram, HelpAndVersionAndTheirWriteErrors) {
    const Finished help = runToEnd(SWEEP_EXECUTABLE, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* text : {"--grid NAME=VALUES", "--jobs N", "--version", "Exit status"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    EXPECT_EQ(runToEnd(SWEEP_EXECUTABLE, {"-h"}).out, help.out);
    EXPECT_EQ(runToEnd(SWEEP_EXECUTABLE, {"--version"}).out.rfind("tarvel-sweep ", 0), 0u);
    // the parameters as tarvel-trace lists them (its test reads the list)
    const Finished listed = runToEnd(SWEEP_EXECUTABLE, {"--help", "parameters", "--units", "si"});
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_EQ(listed.out.rfind("Parameters, in SI units", 0), 0u);
    for (const Parameter& row : parameters) {
        const std::string entry = std::string("\n  ") + row.key;
        EXPECT_TRUE(listed.out.find(entry + " ") != std::string::npos ||
                    listed.out.find(entry + "\n") != std::string::npos)
            << row.key;
    }
    for (const char* option : {"--help", "--version"}) {
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        const Child child = start(SWEEP_EXECUTABLE, {option}, full);
        close(full);
        EXPECT_EQ(readAll(child.errorOutput),
                  "tarvel-sweep: write error: No space left on device\n");
        const int status = waitFor(child.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << option;
    }
}

// A stop signal ends a sweep soon, even in a scenario of many steps, by the
// signal: the rows written are the first rows of the table, whole.
TEST(SweepProgram, StopSignalsEndItSoonAndByTheSignal) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        // a step so small that the vehicle does not stop within the cap
        const Child child = start(SWEEP_EXECUTABLE,
                                  {"--set", "integrator_step=1e-7", "--max-steps", "100000000",
                                   "--grid", "desired_slip=0.1,0.2", "--jobs", "1"},
                                  out[1]);
        close(out[1]);
        usleep(1000000);  // started, under an emulator too
        kill(child.pid, signal);
        EXPECT_TRUE(endedBy(waitAtMost(child.pid, 3), signal)) << strsignal(signal);
        const std::string rows = readAll(out[0]);
        EXPECT_TRUE(rows.empty() || rows.rfind("desired_slip,", 0) == 0) << rows;
        EXPECT_EQ(readAll(child.errorOutput), "");
    }
}

// Rows are written while the sweep runs; a stop signal while the output is
// a full pipe ends it soon at the end of a row, and what was written is the
// start of the table.
TEST(SweepProgram, StopSignalIntoAFullPipeEndsAtARow) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const Child child =
        start(SWEEP_EXECUTABLE, {"--grid", "wheel_load=1:200000:1", "--max-steps", "1"}, out[1]);
    close(out[1]);
    pollfd first{out[0], POLLIN, 0};
    ASSERT_EQ(poll(&first, 1, 60000), 1);  // the first rows, after every scenario is checked
    usleep(500000);                        // and the pipe full
    kill(child.pid, SIGINT);
    usleep(200000);
    const std::string rows = readAll(out[0]);
    EXPECT_TRUE(endedBy(waitAtMost(child.pid, 3), SIGINT));
    const std::vector<std::string> written = lines(rows);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), '\n');
    ASSERT_GT(written.size(), 1u);
    EXPECT_LT(written.size(), 200001u);
    EXPECT_EQ(written[0].rfind("wheel_load,stopped,", 0), 0u);
    for (std::size_t i = 1; i < written.size(); ++i)
        ASSERT_EQ(written[i].substr(0, written[i].find(',')), std::to_string(i)) << i;
}

// A seed gives the same draws everywhere: these are the first scenarios of
// seed 7, rounded once to singles, in their shortest form.
TEST(SweepProgram, ASeededSampleIsTheSameEverywhere) {
    const Finished run =
        runToEnd(SWEEP_EXECUTABLE,
                 {"--sample", "4", "--seed", "7", "--vary", "desired_slip=uniform(0.1,0.3)",
                  "--vary", "surface=choice(dry,wet,ice)", "--vary", "wheel_load=normal(400,20)",
                  "--vary", "epsilon=lognormal(-7,0.5)", "--max-steps", "1", "--jobs", "3"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> values;
    for (const std::string& row : lines(run.out)) {
        std::size_t end = 0;
        for (int k = 0; k < 4; ++k) end = row.find(',', end + 1);
        values.push_back(row.substr(0, end));
    }
    EXPECT_EQ(values,
              (std::vector<std::string>{
                  "desired_slip,surface,wheel_load,epsilon", "0.2218789,dry,386.71423,0.000865083",
                  "0.1875512,wet,403.8542,0.0012593172", "0.20138702,dry,415.00778,0.00046750507",
                  "0.22195753,wet,384.43423,0.00077802595"}));
}

// A study choice is drawn by its names, as a grid lists them.
TEST(SweepProgram, AChoiceIsDrawnByItsNames) {
    const Finished run = runToEnd(
        SWEEP_EXECUTABLE,
        {"--sample", "20", "--vary", "integrator_limits=choice(output,state)", "--max-steps", "1"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::map<std::string, int> drawn;
    for (const std::string& row : lines(run.out)) ++drawn[row.substr(0, row.find(','))];
    EXPECT_EQ(drawn["integrator_limits"], 1);
    EXPECT_GT(drawn["output"], 0);
    EXPECT_GT(drawn["state"], 0);
    EXPECT_EQ(drawn["output"] + drawn["state"], 20);
}

// --quantiles: the nearest-rank percentiles of the rows' own figures, and
// the mean, over the scenarios that stopped, in the rows' units.
TEST(SweepProgram, QuantilesAreThoseOfTheRows) {
    const std::vector<std::string> design = {
        "--sample",     "300",
        "--vary",       "desired_slip=uniform(0.05,0.4)",
        "--vary",       "initial_vehicle_speed=uniform(40,120)",
        "--stop-speed", "15",
        "--max-steps",  "3000"};
    for (const std::string units : {"model", "si"}) {
        std::vector<std::string> json = design, text = design;
        json.insert(json.end(), {"--quantiles=json", "--units", units});
        text.insert(text.end(), {"--quantiles", "--units", units});
        const Finished asJson = runToEnd(SWEEP_EXECUTABLE, json);
        const Finished asText = runToEnd(SWEEP_EXECUTABLE, text);
        ASSERT_EQ(asJson.exitStatus, 0) << asJson.err;
        EXPECT_EQ(asText.out, asJson.out);
        // the rows' distance and time, as printed, of those that stopped
        std::vector<std::pair<double, std::string>> figures[2];
        const std::vector<std::string> rows = lines(asJson.out);
        for (std::size_t r = 1; r < rows.size(); ++r) {
            std::vector<std::string> cells;
            std::stringstream row(rows[r]);
            for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
            if (cells[2] != "true") continue;
            figures[0].emplace_back(std::stof(cells[5]), cells[5]);  // stopping_distance
            figures[1].emplace_back(std::stod(cells[4]), cells[4]);  // stop_time
        }
        ASSERT_GT(figures[0].size(), 100u);
        std::string expected =
            "{\"scenarios\": 300, \"stopped\": " + std::to_string(figures[0].size());
        const char* names[2] = {"stopping_distance", "stop_time"};
        for (int f = 0; f < 2; ++f) {
            std::sort(figures[f].begin(), figures[f].end());
            double sum = 0;
            for (const auto& figure : figures[f]) sum += figure.first;
            expected += std::string(", \"") + names[f] + "\": {";
            for (const int p : {5, 50, 95, 99}) {
                const std::size_t rank = (p * figures[f].size() + 99) / 100;  // ceil(p% of n)
                expected += "\"p" + std::to_string(p) + "\": " + figures[f][rank - 1].second + ", ";
            }
            expected +=
                "\"mean\": " + shortestDecimal(sum / static_cast<double>(figures[f].size())) + "}";
        }
        // on a line of its own, after any remark on the steps the model
        // cannot integrate (the model's own 0.05 s, from below 53.5 ft/s)
        const std::vector<std::string> said = lines(asJson.err);
        ASSERT_FALSE(said.empty());
        for (std::size_t i = 0; i + 1 < said.size(); ++i)
            EXPECT_NE(said[i].find(" scenarios take a step the model cannot integrate, "),
                      std::string::npos)
                << said[i];
        EXPECT_EQ(said.back(), expected + "}");
        EXPECT_NE(asText.err.find("scenarios stopped; over them:\n  stopping_distance (" +
                                  std::string(units == "si" ? "m" : "ft") + "): p5 "),
                  std::string::npos)
            << asText.err;
    }

    // they are what was asked for: lost to a full disk, the run failed
    for (const char* format : {"--quantiles", "--quantiles=json"}) {
        ChildSetup full;
        full.errorOutput = open("/dev/full", O_WRONLY);
        ASSERT_GE(full.errorOutput, 0);
        std::vector<std::string> args = design;
        args.push_back(format);
        const Finished run = runToEnd(SWEEP_EXECUTABLE, args, full);
        close(full.errorOutput);
        EXPECT_EQ(run.exitStatus, 1) << format;
    }
    // and the chart asked for beside them is not lost with them
    char folder[] = "/tmp/tarvel-sweep-test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string chart = std::string(folder) + "/sweep.svg";
    ChildSetup full;
    full.errorOutput = open("/dev/full", O_WRONLY);
    ASSERT_GE(full.errorOutput, 0);
    const Finished run = runToEnd(
        SWEEP_EXECUTABLE,
        {"--grid", "desired_slip=0.1,0.2", "--max-steps", "3000", "--quantiles", "--plot", chart},
        full);
    close(full.errorOutput);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(chart));
    std::filesystem::remove_all(folder);
}

TEST(SweepProgram, ShardsInOrderAreTheWholeSweep) {
    const std::vector<std::string> design[] = {
        {"--grid", "desired_slip=0.05:0.4:0.05", "--grid", "surface=dry,wet,ice", "--stop-speed",
         "15", "--max-steps", "5000"},
        {"--sample", "40", "--seed", "12345678901234567890", "--vary",
         "desired_slip=uniform(0.05,0.4)", "--vary", "surface=choice(dry,wet,snow)", "--vary",
         "wheel_load=normal(400,40)", "--stop-speed", "15", "--max-steps", "5000"},
    };
    for (const std::vector<std::string>& args : design) {
        const Finished whole = runToEnd(SWEEP_EXECUTABLE, args);
        ASSERT_EQ(whole.exitStatus, 0) << whole.err;
        for (const int parts : {1, 4, 50}) {  // 50: more parts than scenarios, some empty
            std::string joined;
            for (int k = 1; k <= parts; ++k) {
                std::vector<std::string> part = args;
                part.insert(part.end(), {"--shard", std::to_string(k) + "/" + std::to_string(parts),
                                         "--jobs", std::to_string(1 + k % 3)});
                if (k > 1) part.push_back("--no-header");
                const Finished run = runToEnd(SWEEP_EXECUTABLE, part);
                ASSERT_EQ(run.exitStatus, 0) << run.err;
                joined += run.out;
            }
            EXPECT_EQ(joined, whole.out) << parts;
        }
    }
}

// The rows of tarvel-sweep over args then extra, which must succeed.
std::string sweepRows(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
    std::vector<std::string> all = args;
    all.insert(all.end(), extra.begin(), extra.end());
    const Finished finished = runToEnd(SWEEP_EXECUTABLE, all);
    EXPECT_EQ(finished.exitStatus, 0) << finished.err;
    return finished.out;
}

// The rows in vector lanes are those of one scenario at a time, byte for
// byte, for any lanes, jobs and shards, on a grid whose runs stop, cycle,
// reach the cap and (with a huge inverse mass) leave the model's range.
TEST(SweepProgram, RowsAreTheSameForAnyLanesJobsAndShards) {
    const std::vector<std::string> grid = {"--grid",      "desired_slip=0.05:0.4:0.05",
                                           "--grid",      "surface=default,dry,wet,snow,ice",
                                           "--grid",      "initial_vehicle_speed=40,85,120",
                                           "--grid",      "inverse_mass=-0.02,-3e38",
                                           "--set",       "vehicle_speed_min=1e-30",
                                           "--max-steps", "1500"};
    const auto run = [&](const std::vector<std::string>& extra) { return sweepRows(grid, extra); };
    const std::string one = run({"--lanes", "1", "--jobs", "1"});
    for (const char* outcome : {",stopped,", ",cycle,", ",cap,", ",out_of_range,"})
        EXPECT_NE(one.find(outcome), std::string::npos) << outcome;
    EXPECT_EQ(run({}), one);
    for (const char* lanes : {"1", "5", "8", "16"}) {
        for (const char* jobs : {"1", "3"}) {
            EXPECT_EQ(run({"--lanes", lanes, "--jobs", jobs}), one) << lanes << " lanes, " << jobs;
        }
    }
    std::string joined;
    for (int k = 1; k <= 3; ++k) {
        std::vector<std::string> part = {"--lanes", "5", "--shard", std::to_string(k) + "/3"};
        if (k > 1) part.push_back("--no-header");
        joined += run(part);
    }
    EXPECT_EQ(joined, one);
}

// Cycles found from the run's state, which the lanes take from theirs: a
// state that repeats (ice, 0.18, 60 ft/s at the model's step), one that
// repeats but for the brake pressure wound further off (ice, 0.33, 50 ft/s
// at 20 ms), and a swing that is a cycle only once the brake has stayed
// released (wet, 0.21, 50 ft/s), found at the same steps in lanes as one at
// a time.
TEST(SweepProgram, CyclesFromTheRunsStateAreTheSameInLanes) {
    const std::vector<std::string> grid = {
        "--grid", "integrator_step=0.05,0.02",   "--grid", "surface=ice,wet",
        "--grid", "desired_slip=0.18,0.21,0.33", "--grid", "initial_vehicle_speed=50,60"};
    const auto run = [&](const std::vector<std::string>& extra) { return sweepRows(grid, extra); };
    const std::string one = run({"--lanes", "1", "--jobs", "1"});
    const std::vector<std::string> rows = lines(one);
    ASSERT_EQ(rows.size(), 25u);
    for (const std::size_t row : {2u, 9u, 17u})
        EXPECT_NE(rows[row].find(",cycle,"), std::string::npos) << rows[row];
    for (const char* lanes : {"3", "8"})
        EXPECT_EQ(run({"--lanes", lanes, "--jobs", "1"}), one) << lanes;
}

// The engine's rows in lanes, kept, cancelled and through the calling
// thread alone, are those of one scenario at a time; so with a cap in
// model time, each lane under its own step's (400, 320 or 200 steps here).
TEST(Sweep, RowsInLanesAreThoseOfOneAtATime) {
    for (const double maxTime : {0.0, 20.0}) {
        Design grid;
        addAxis(grid, parseAxis("desired_slip=0.05:0.4:0.05"));
        addAxis(grid, parseAxis("surface=default,dry,wet,snow,ice"));
        if (maxTime > 0) addAxis(grid, parseAxis("integrator_step=0.05,0.0625,0.1"));
        SweepOptions options;
        options.maxSteps = 3000;
        options.maxTime = maxTime;
        options.stopSpeed = 5.0f;
        options.figures = true;
        const SweepResult one = runSweep(grid, options);
        std::size_t capped = 0;
        for (const SweepRow& row : one.rows) capped += row.outcome() == Outcome::cap;
        EXPECT_GT(capped, 0u);
        for (const unsigned lanes : {0u, 3u, 9u}) {
            for (const unsigned jobs : {1u, 4u}) {
                options.lanes = lanes, options.jobs = jobs, options.window = jobs == 1 ? 7 : 0;
                const SweepResult inLanes = runSweep(grid, options);
                ASSERT_EQ(inLanes.rows.size(), one.rows.size());
                for (std::size_t i = 0; i < one.rows.size(); ++i) {
                    expectSameRow(inLanes.rows[i], one.rows[i]);
                    EXPECT_EQ(inLanes.values[i], one.values[i]);
                    EXPECT_EQ(bits(inLanes.rows[i].figures.absGain),
                              bits(one.rows[i].figures.absGain));
                }
            }
        }
        const std::atomic<bool> cancel{true};
        options.cancel = &cancel;
        EXPECT_TRUE(runSweep(grid, options).cancelled);
    }
}

// A scenario of the study schedule runs at once beside the lanes; a run of
// them longer than the window is handed on all the same, with or without
// scenarios in the lanes between them.
TEST(Sweep, StudyScenariosBesideTheLanesAreHandedOn) {
    Design grid;
    addAxis(grid, parseAxis("integrator_limits=output,state"));
    addAxis(grid, parseAxis("desired_slip=0.05:0.4:0.05"));
    addAxis(grid, parseAxis("surface=default,dry,wet,snow,ice"));
    SweepOptions options;
    options.maxSteps = 300;
    const SweepResult one = runSweep(grid, options);
    options.lanes = 8, options.window = 7;
    options.progress = [](std::size_t, std::size_t) {};
    for (const unsigned jobs : {1u, 3u}) {
        options.jobs = jobs;
        const SweepResult inLanes = runSweep(grid, options);
        ASSERT_EQ(inLanes.rows.size(), one.rows.size()) << jobs << " jobs";
        for (std::size_t i = 0; i < one.rows.size(); ++i)
            expectSameRow(inLanes.rows[i], one.rows[i]);
    }
}

// A scenario whose model leaves its range before it stops (the vehicle
// speed turns NaN at step 6, kept above 0 by its lower limit) has no
// figures at the stop, and standard error says so; the CSV holds no NaN.
TEST(SweepProgram, ARunThatLeavesTheModelsRangeHasNoFigures) {
    const Finished run =
        runToEnd(SWEEP_EXECUTABLE, {"--set", "vehicle_speed_min=1", "--grid",
                                    "inverse_mass=-0.02,-3e38", "--max-steps", "50"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> rows = lines(run.out);
    ASSERT_EQ(rows.size(), 3u);
    // no stop: no stopping distance; the distance at the cap, or before the
    // model left its range
    EXPECT_EQ(rows[1], "-0.02,false,,,,216.87083,,0.054398715,cap,,");
    EXPECT_EQ(rows[2], "-3e+38,false,,,,17.65,6,,out_of_range,,");
    EXPECT_EQ(run.err,
              "tarvel-sweep: 1 of 2 scenarios take a step the model cannot integrate, the first in "
              "row 2: integrator_step 0.05 s: below 2.4135e+40 ft/s the wheel's explicit step is "
              "unstable on this surface (h N k (R^2 / I + 1 / m) / 2), more than half the start "
              "speed of 88 ft/s: take a step below 9.11539e-41 s, as the study preset's 0.001 "
              "(tools/scenario/examples/study.toml)\n"
              "tarvel-sweep: 1 of 2 scenarios reached the step cap of 50 without stopping\n"
              "tarvel-sweep: 1 of 2 scenarios left the model's range before they stopped (a "
              "value turned infinite or NaN), the first in row 2: their stopping_distance and "
              "peak_slip are empty\n");
}

TEST(SweepProgram, HostileScenarioFileIsRefused) {
    char folder[] = "/tmp/tarvel-sweep-test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/d.toml";
    {
        std::string deep = "[a";
        for (int i = 0; i < 200000; ++i) deep += ".a";
        std::ofstream(path) << deep << "]\n";
    }
    const Finished run = runToEnd(SWEEP_EXECUTABLE, {"--scenario", path});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "tarvel-sweep: " + path +
                           ":1:66: keys, tables and arrays nested more than 32 deep\n");
    std::filesystem::remove_all(folder);
}

// The chart labels its values and distances in the sweep's units: in SI
// units no foot is left on it.
TEST(SweepProgram, ChartHasALinePerSecondAxisValueAndAPanelPerThird) {
    struct Case {
        std::vector<std::string> units;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {{"--grid", "initial_vehicle_speed=60,80", "--stop-speed", "15"},
         {">initial vehicle speed = 60 ft/s<", ">initial vehicle speed = 80 ft/s<",
          ">stopping distance (ft", "falls to 15 ft/s"}},
        {{"--units", "si", "--grid", "initial_vehicle_speed=18.288,24.384", "--stop-speed",
          "4.572"},
         {">initial vehicle speed = 18.288 m/s<", ">initial vehicle speed = 24.384 m/s<",
          ">stopping distance (m", "falls to 4.572 m/s"}},
    };
    for (const Case& c : cases) {
        char folder[] = "/tmp/tarvel-sweep-test.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const std::string chart = std::string(folder) + "/sweep.svg";
        std::vector<std::string> args = {
            "--grid", "desired_slip=0.1:0.3:0.1", "--grid", "surface=default,ice", "--plot", chart};
        args.insert(args.end(), c.units.begin(), c.units.end());
        const Finished run = runToEnd(SWEEP_EXECUTABLE, args);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        std::ifstream file(chart);
        const std::string svg((std::istreambuf_iterator<char>(file)), {});
        std::filesystem::remove_all(folder);
        EXPECT_EQ(tagsOf(svg, "path").size(), 4u);  // two panels, two lines each
        for (const std::string& text : c.texts)
            EXPECT_NE(svg.find(text), std::string::npos) << text;
        for (const char* text : {">surface:<", ">ice<", ">desired slip<"})
            EXPECT_NE(svg.find(text), std::string::npos) << text;
        if (c.units[0] == "--units") {
            EXPECT_EQ(svg.find("ft"), std::string::npos);
            EXPECT_EQ(svg.find("model units"), std::string::npos);
        }
    }
}

// The chart's file is checked before every scenario is, which a large
// design takes long over: here only the whole check would find the one
// scenario (initial_pressure 0 below pressure_min 5) that makes no sense.
TEST(SweepProgram, TheChartsFileIsCheckedBeforeTheScenarios) {
    const std::vector<std::string> design = {"--set",  "initial_pressure=10",
                                             "--grid", "initial_pressure=0,10",
                                             "--grid", "pressure_min=0,5"};
    EXPECT_EQ(runToEnd(SWEEP_EXECUTABLE, design).exitStatus, 2);
    for (const auto& [path, reason] :
         {std::pair<std::string, std::string>{"/nonexistent/sweep.svg",
                                              "there is no folder '/nonexistent'"},
          {"/dev/fd/9", "the descriptor it names is not open"}}) {
        std::vector<std::string> args = design;
        args.insert(args.end(), {"--plot", path});
        const Finished run = runToEnd(SWEEP_EXECUTABLE, args);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "tarvel-sweep: cannot write the chart to '" + path + "': " + reason + "\n");
    }
}

}  // namespace
