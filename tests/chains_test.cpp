// The library's rules chained as the model's schedule chains them: the
// model's own step, built as the programs build it, against the same step
// on velkorLib's literal build, every traced port of every step by its bits.
// The rule tests call one rule at a time; a chain is where a compiler folds
// a NaN correction into the next operation, or where an invalid operation
// inside one statement meets a NaN operand. Values near the top of the
// range make infinities, and from them NaNs, all through the schedule.
// Every NaN the model makes is the default one, ffc00000, so every bit
// must agree, on every target.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "lanes_literal.hpp"
#include "process.hpp"
#include "sim/Run.hpp"
#include "sim/Scenario.hpp"

namespace {

std::string hex(std::uint32_t b) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", b);
    return text;
}

// The traced ports of steps steps of the model's own step.
std::vector<sim::TracedPorts> fastPorts(const ModelParameters& parameters, long steps) {
    std::vector<sim::TracedPorts> ports;
    sim::Run run(parameters);
    run.advance(
        steps,
        [&ports](long, const sim::TracedPorts& p) {
            ports.push_back(p);
            return true;
        },
        [](long) { return true; });
    return ports;
}

// Whether the scenario's ports agree with the literal build's on every
// step; counts the scenario in nanRuns where a port turned NaN.
::testing::AssertionResult sameChains(const ModelParameters& parameters, long steps, int& nanRuns) {
    const std::vector<sim::TracedPorts> fast = fastPorts(parameters, steps);
    const std::vector<sim::TracedPorts> literal = literalColumns(parameters, steps);
    bool sawNaN = false;
    for (long k = 0; k < steps; ++k) {
        for (std::size_t c = 0; c < sim::columnCount; ++c) {
            const std::uint32_t f = bits(fast[k][c]), l = bits(literal[k][c]);
            sawNaN = sawNaN || isNaNBits(f);
            if (f != l)
                return ::testing::AssertionFailure()
                       << "step " << k + 1 << " " << sim::columns[c].name << ": " << hex(f)
                       << ", the literal build " << hex(l);
        }
    }
    nanRuns += sawNaN;
    return ::testing::AssertionSuccess();
}

// The record of settings, or false where the checks refuse them or they
// take a study's way.
bool scenarioOf(const std::vector<std::string>& settings, ModelParameters& parameters) {
    sim::Scenario scenario;
    try {
        for (const std::string& setting : settings) sim::applySetting(scenario, setting);
        sim::finishScenario(scenario);
    } catch (const sim::ScenarioError&) {
        return false;
    }
    parameters = scenario.parameters;
    return !sim::takesStudyWay(parameters);
}

// The runs that first showed each fault: an infinite tyre and brake torque
// meet in the torque sum, and the integrators' zero coefficients meet the
// infinite histories (0 x inf) while a NaN comes in after them.
TEST(ModelChains, OverflowingRunsEqualTheLiteralBuild) {
    const std::vector<std::string> runs[] = {
        {"wheel_load=3e38", "brake_gain=3e38"},
        {"inverse_inertia=1e38", "brake_gain=1e38"},
        {"wheel_load=3e38"},
        {"initial_vehicle_speed=3e38", "vehicle_speed_max=3.4e38", "wheel_speed_max=3.4e38"},
    };
    int nanRuns = 0;
    for (const std::vector<std::string>& settings : runs) {
        ModelParameters parameters;
        ASSERT_TRUE(scenarioOf(settings, parameters)) << settings[0];
        EXPECT_TRUE(sameChains(parameters, 40, nanRuns)) << settings[0];
    }
    EXPECT_GE(nanRuns, 2);
}

// Two or three parameters at a time set to values at the edges of the
// range, of either sign, or to zero; each run 30 steps.
TEST(ModelChains, EdgeValuesEqualTheLiteralBuild) {
    std::vector<const char*> keys;
    for (const sim::Parameter& row : sim::parameters)
        if (!row.study && row.choices == nullptr) keys.push_back(row.key);
    const char* const values[] = {"3.4e38", "3e38",  "1e38", "-3e38", "1e30", "-1e20",
                                  "1e-38",  "1e-45", "0",    "-0",    "2",    "1000"};
    std::mt19937 random(11);
    int runs = 0, nanRuns = 0;
    for (int k = 0; k < 4000; ++k) {
        std::vector<std::string> settings;
        for (int n = 2 + static_cast<int>(random() % 2); n > 0; --n) {
            settings.push_back(std::string(keys[random() % keys.size()]) + "=" +
                               values[random() % std::size(values)]);
        }
        ModelParameters parameters;
        if (!scenarioOf(settings, parameters)) continue;
        ++runs;
        std::string shown;
        for (const std::string& setting : settings) shown += " " + setting;
        ASSERT_TRUE(sameChains(parameters, 30, nanRuns)) << shown;
    }
    EXPECT_GT(runs, 1000);
    EXPECT_GT(nanRuns, 100);  // the chains saw NaNs, not only numbers
}

// The program prints the default NaN's sign on every target.
TEST(ModelChains, TracePrintsTheDefaultNaN) {
    const Finished run = runToEnd(
        TRACE_EXECUTABLE, {"--set", "wheel_load=3e38", "--set", "brake_gain=3e38", "--steps", "6"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("\n6,0.25,-nan,0,0,-nan,0,10.033847,inf,0,17.6\n"), std::string::npos)
        << run.out;
}

}  // namespace
