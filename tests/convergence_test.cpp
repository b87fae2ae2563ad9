// Convergence: with the pressure lag kept at its time constant, the stopping
// distance converges at first order as the step shrinks, on every shipped
// table and friction curve, towards the limit of an independent double-precision model of the
// same equations (tools/check/quarter_car.py, extrapolated from its runs at
// 0.0002 and 0.0001 s: 2 d(h / 2) - d(h)).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "sim/Run.hpp"
#include "sim/Scenario.hpp"

using namespace sim;

namespace {

// The distance at standstill, target 0.2 from 88 ft/s, or 0 without one.
float stoppingDistance(const std::string& surface, const char* step,
                       std::initializer_list<const char*> settings = {}) {
    Scenario scenario;
    applySetting(scenario, "surface", surface, "surface");
    applySetting(scenario, "integrator_step", step, "integrator_step");
    for (const char* setting : settings) applySetting(scenario, setting);
    finishScenario(scenario);
    Run run(scenario.parameters);
    run.advance(
        100000000,
        [](long, const TracedPorts& ports) { return ports[column("vehicle_speed")] != 0; },
        [](long) { return true; });
    return run.summary().stopped() ? run.summary().stoppingDistance : 0.0f;
}

TEST(Convergence, StoppingDistanceConvergesAtFirstOrderOnEverySurface) {
    struct Case {
        const char* surface;
        double limit;  // ft
    };
    const Case cases[] = {
        {"default", 720.74}, {"dry", 695.38}, {"wet", 853.78}, {"snow", 2887.58}, {"ice", 9948.27}};
    const char* steps[] = {"0.002", "0.001", "0.0005"};
    for (const Case& c : cases) {
        double error[3];
        for (int k = 0; k < 3; ++k) {
            const float distance = stoppingDistance(c.surface, steps[k]);
            ASSERT_GT(distance, 0.0f) << c.surface << " at " << steps[k] << " s: no standstill";
            error[k] = distance - c.limit;
        }
        // a first-order error halves with the step: 0.5, where a second-order
        // one would give 0.25 and none 1; single-precision sums spread it
        for (int k = 0; k < 2; ++k) {
            const double ratio = error[k + 1] / error[k];
            EXPECT_GT(ratio, 0.3) << c.surface << " from " << steps[k] << " s";
            EXPECT_LT(ratio, 0.7) << c.surface << " from " << steps[k] << " s";
        }
        // and at 0.5 ms the distance is within 0.2% of the limit
        EXPECT_LT(error[2] / c.limit, 2e-3) << c.surface;
        EXPECT_GT(error[2] / c.limit, -2e-3) << c.surface;
    }
}

// The friction curves under the study preset's choices (states clamped,
// plain braking below 9.1 ft/s, which the stiff ice curve needs to stop at
// these steps), against the double-precision model's limit under the same
// choices (tools/check/quarter_car.py --limits state --cutoff 9.1, 2 d(h /
// 2) - d(h) from 0.1 and 0.05 ms). A study keeps its states in double, so
// that ice, whose step error is a few feet in ten thousand, resolves too.
TEST(Convergence, FrictionCurvesConvergeAtFirstOrder) {
    struct Case {
        const char* surface;
        double limit;  // ft
    };
    const Case cases[] = {{"burckhardt-dry", 789.47},   {"burckhardt-wet", 1072.35},
                          {"burckhardt-snow", 3073.88}, {"burckhardt-ice", 10386.41},
                          {"magic-dry", 773.13},        {"magic-wet", 948.90},
                          {"magic-snow", 3450.83},      {"magic-ice", 15785.48}};
    const char* steps[] = {"0.002", "0.001", "0.0005"};
    for (const Case& c : cases) {
        double error[3];
        for (int k = 0; k < 3; ++k) {
            const float distance = stoppingDistance(
                c.surface, steps[k], {"integrator_limits=state", "abs_cutoff_speed=9.1"});
            ASSERT_GT(distance, 0.0f) << c.surface << " at " << steps[k] << " s: no standstill";
            error[k] = distance - c.limit;
        }
        for (int k = 0; k < 2; ++k) {
            const double ratio = error[k + 1] / error[k];
            EXPECT_GT(ratio, 0.3) << c.surface << " from " << steps[k] << " s";
            EXPECT_LT(ratio, 0.7) << c.surface << " from " << steps[k] << " s";
        }
        EXPECT_LT(error[2] / c.limit, 1e-3) << c.surface;
        EXPECT_GT(error[2] / c.limit, -1e-3) << c.surface;
    }
}

}  // namespace
