// The lane engine against the model's own step: every port of every step
// and every row, on scenarios that take each way through the lanes (refills,
// steps by the rules, the lookup by the rule, the study schedule on its
// own), on random and hostile parameters; and the lanes' operations
// against the library's rules, over the float range.
#include "sim/Lanes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "LaneGroup.hpp"
#include "bits.hpp"
#include "model/FrictionCurves.hpp"
#include "operands.hpp"
#include "sim/Run.hpp"
#include "velkorLib/velkorLib.hpp"

namespace sim {
namespace lanes {
namespace tested {
#include "LaneKernels.inc"
}  // namespace tested
}  // namespace lanes
}  // namespace sim

using namespace sim;

namespace {

using Ports = std::vector<TracedPorts>;

// The ports of every step of runScenario's run, by the model's own step.
Ports modelPorts(const ModelParameters& parameters, long maxSteps, float stopSpeed) {
    Run run(parameters, maxSteps);
    SweepRow row;
    Ports ports;
    run.advance(
        maxSteps,
        [&](long step, const TracedPorts& p) {
            ports.push_back(p);
            if (run.summary().outOfRange() || run.summary().cycleStep != 0 ||
                run.summary().runaway())
                return false;
            if (p[column("vehicle_speed")] <= stopSpeed) row.stopStep = step;
            return !row.stopped();
        },
        [](long) { return true; });
    return ports;
}

struct LaneRun {
    std::map<std::size_t, SweepRow> rows;
    std::map<std::size_t, Ports> ports;  // when watched
};

// Every scenario through one engine, a lane taking the next as it frees.
LaneRun laneRun(const std::vector<ModelParameters>& scenarios, unsigned lanes, long maxSteps,
                float stopSpeed, bool watch, bool base) {
    LaneEngine engine(lanes, maxSteps, stopSpeed, false, nullptr, base);
    LaneRun run;
    if (watch) {
        engine.watch([&](std::size_t tag, long step, const TracedPorts& p) {
            Ports& ports = run.ports[tag];
            EXPECT_EQ(static_cast<long>(ports.size()) + 1, step);
            ports.push_back(p);
        });
    }
    for (std::size_t next = 0; next < scenarios.size() || !engine.idle();) {
        for (; next < scenarios.size() && !engine.full(); ++next)
            engine.start(next, scenarios[next]);
        if (!engine.idle()) {
            EXPECT_TRUE(engine.step());
        }
        for (auto& [tag, row] : engine.takeFinished()) {
            EXPECT_EQ(run.rows.count(tag), 0u);
            run.rows[tag] = row;
        }
    }
    return run;
}

// Bit for bit, NaNs too: the lanes take each operation's operands in the
// rule's order, so that where two NaNs meet they keep the one the rule
// keeps.
bool samePorts(const TracedPorts& a, const TracedPorts& b) {
    for (std::size_t i = 0; i < columnCount; ++i)
        if (bits(a[i]) != bits(b[i])) return false;
    return true;
}

void expectSameSummary(const StopSummary& a, const StopSummary& b, std::size_t tag) {
    SCOPED_TRACE("scenario " + std::to_string(tag));
    EXPECT_EQ(a.steps, b.steps);
    EXPECT_EQ(a.wheelLockStep, b.wheelLockStep);
    EXPECT_EQ(a.vehicleStopStep, b.vehicleStopStep);
    EXPECT_TRUE(sameResult(a.stoppingDistance, b.stoppingDistance));
    EXPECT_TRUE(sameResult(a.peakSlip, b.peakSlip));
    EXPECT_EQ(a.outOfRangeStep, b.outOfRangeStep);
    EXPECT_EQ(a.outOfRangeColumn, b.outOfRangeColumn);
    EXPECT_EQ(a.cycleStep, b.cycleStep);
    EXPECT_EQ(bits(a.cycleSpeed), bits(b.cycleSpeed));
    EXPECT_EQ(a.runawayStep, b.runawayStep);
    EXPECT_EQ(a.fastMark.step, b.fastMark.step);
    EXPECT_EQ(bits(a.fastMark.distance), bits(b.fastMark.distance));
    EXPECT_EQ(a.slowMark.step, b.slowMark.step);
    EXPECT_EQ(bits(a.slowMark.distance), bits(b.slowMark.distance));
    EXPECT_EQ(a.windowLeft, b.windowLeft);
    EXPECT_EQ(bits(a.windowSpeed), bits(b.windowSpeed));
    EXPECT_EQ(a.windowSum, b.windowSum);
    EXPECT_EQ(a.brakeStep, b.brakeStep);
}

// Each scenario, in lanes (watched and not, both instruction sets, several
// lane counts), gives the ports and the row of the model's own run.
void expectAsTheModel(const std::vector<ModelParameters>& scenarios, long maxSteps,
                      float stopSpeed = 0.0f) {
    std::vector<Ports> expected;
    std::vector<SweepRow> rows;
    for (const ModelParameters& p : scenarios) {
        expected.push_back(modelPorts(p, maxSteps, stopSpeed));
        rows.push_back(runScenario(p, maxSteps, stopSpeed));
    }
    for (const bool base : {false, true}) {
        for (const unsigned lanes : {1u, 3u, 8u, 13u}) {
            SCOPED_TRACE(std::to_string(lanes) + " lanes" + (base ? ", base set" : ""));
            const LaneRun watched = laneRun(scenarios, lanes, maxSteps, stopSpeed, true, base);
            const LaneRun plain = laneRun(scenarios, lanes, maxSteps, stopSpeed, false, base);
            ASSERT_EQ(plain.rows.size(), scenarios.size());
            for (std::size_t i = 0; i < scenarios.size(); ++i) {
                expectSameSummary(plain.rows.at(i).summary, rows[i].summary, i);
                expectSameSummary(watched.rows.at(i).summary, rows[i].summary, i);
                EXPECT_EQ(plain.rows.at(i).stopStep, rows[i].stopStep) << "scenario " << i;
                const Ports& ports = watched.ports.at(i);
                ASSERT_EQ(ports.size(), expected[i].size()) << "scenario " << i;
                for (std::size_t k = 0; k < ports.size(); ++k)
                    ASSERT_TRUE(samePorts(ports[k], expected[i][k]))
                        << "scenario " << i << ", step " << k + 1;
            }
        }
    }
}

// A table of its own.
FrictionTable table(std::vector<float> slip, std::vector<float> friction) {
    FrictionTable t;
    t.count = static_cast<std::int32_t>(slip.size());
    for (int i = 0; i < velkorLib::arrayCapacity; ++i) {
        t.slip[i] = i < t.count ? slip[static_cast<std::size_t>(i)] : 0.0f;
        t.friction[i] = i < t.count ? friction[static_cast<std::size_t>(i)] : 0.0f;
    }
    return t;
}

TEST(Lanes, ScenariosOfEveryKindStepAsTheModel) {
    auto with = [](auto change) {
        ModelParameters p;
        change(p);
        return p;
    };
    const std::vector<ModelParameters> scenarios = {
        ModelParameters{},
        with([](ModelParameters& p) { p.desiredSlip = 0.1f, p.initialVehicleSpeed = 40.0f; }),
        with([](ModelParameters& p) { p.initialVehicleSpeed = 120.0f, p.desiredSlip = 0.35f; }),
        // repeated breakpoints, and a table below zero: the lookup by the rule
        with([](ModelParameters& p) {
            p.friction = table({0.0f, 0.2f, 0.2f, 0.6f, 1.0f}, {0.0f, 0.9f, 1.0f, 0.7f, 0.6f});
        }),
        with([](ModelParameters& p) {
            p.friction = table({-1.0f, 0.0f, 0.0f, 1.0f}, {-0.8f, 0.0f, 0.1f, 0.8f});
        }),
        with([](ModelParameters& p) {
            p.friction = table({0.0f, 1.0f}, {0.0f, 0.9f});
        }),
        // a lag whose pole is 1 (den[1] = -1) or 0
        with([](ModelParameters& p) { p.pressureLagPole = 1.0f; }),
        with([](ModelParameters& p) { p.pressureLagPole = 0.0f, p.pressureLagGain = 100.0f; }),
        // out of range: an infinite load, a NaN gain
        with([](ModelParameters& p) { p.wheelLoad = inf; }),
        with([](ModelParameters& p) { p.inverseInertia = quietNaN(); }),
        // standing start: the epsilon correction from step 1; a zero epsilon
        with([](ModelParameters& p) { p.initialVehicleSpeed = 0.0f, p.initialWheelSpeed = 0.0f; }),
        with([](ModelParameters& p) {
            p.initialVehicleSpeed = 0.0f, p.initialWheelSpeed = 3.0f, p.epsilon = 0.0f;
        }),
        // subnormal steps and gains, signed zero limits
        with([](ModelParameters& p) { p.integratorStep = fromBits(0x00000005u); }),
        with([](ModelParameters& p) { p.inverseMass = -fromBits(0x00400000u); }),
        with([](ModelParameters& p) { p.vehicleSpeedMin = -0.0f, p.wheelSpeedMin = -0.0f; }),
        // the study schedule: each choice, the preset's together, friction
        // curves (Burckhardt's in lanes, up to arguments whose exp leaves
        // the normal range; the magic formula by the rule); controller
        // periods, which lanes of other phases wait out
        with([](ModelParameters& p) { p.integratorLimits = 1.0f; }),
        with([](ModelParameters& p) { p.frictionExtension = 2.0f; }),
        with([](ModelParameters& p) {
            p.frictionExtension = 1.0f;
            p.friction = table({0.05f, 0.2f, 1.0f}, {0.3f, 0.9f, 0.7f});
        }),
        with([](ModelParameters& p) { p.absCutoffSpeed = 30.0f, p.initialVehicleSpeed = 40.0f; }),
        with([](ModelParameters& p) {
            p.integratorStep = 0.001f, p.integratorLimits = 1.0f, p.absCutoffSpeed = 9.1f;
            p.frictionExtension = 1.0f, p.pressureLagPole = 0.9048374f, p.pressureLagGain = 9.52f;
        }),
        with([](ModelParameters& p) { p.frictionCurve = 1.0f; }),
        with([](ModelParameters& p) { p.frictionCurve = 1.0f, p.frictionExtension = 1.0f; }),
        with([](ModelParameters& p) { p.frictionCurve = 1.0f, p.burckhardtC4 = 9.0f; }),
        with([](ModelParameters& p) { p.frictionCurve = 1.0f, p.burckhardtC2 = quietNaN(); }),
        with([](ModelParameters& p) { p.frictionCurve = 2.0f; }),
        with([](ModelParameters& p) { p.controllerPeriod = 0.1f; }),
        with([](ModelParameters& p) { p.controllerPeriod = 0.15f, p.frictionCurve = 1.0f; }),
        // the plant: drag and rolling resistance; grades up and down, one
        // steeper than the friction (a runaway); load transfer on either
        // axle, the rear wheel lifting, the magic formula's peak following
        // it by the rule; the actuator's rates and dead time, in steps and in
        // controller periods
        with([](ModelParameters& p) { p.dragArea = 5.0f, p.rollingResistance = 0.02f; }),
        with([](ModelParameters& p) { p.roadGrade = 0.1f, p.frictionCurve = 1.0f; }),
        with([](ModelParameters& p) { p.roadGrade = -1.5f, p.integratorLimits = 1.0f; }),
        with([](ModelParameters& p) { p.cgHeight = 2.0f, p.frictionCurve = 2.0f; }),
        with([](ModelParameters& p) { p.cgHeight = 2.0f, p.axle = 1.0f, p.roadGrade = -0.2f; }),
        with([](ModelParameters& p) { p.cgHeight = 20.0f, p.axle = 1.0f; }),
        with([](ModelParameters& p) { p.pressureBuildRate = 60.0f, p.pressureDumpRate = 40.0f; }),
        with([](ModelParameters& p) { p.valveDelay = 0.15f, p.frictionCurve = 1.0f; }),
        with([](ModelParameters& p) {
            p.controllerPeriod = 0.1f, p.valveDelay = 0.2f, p.pressureDumpRate = 80.0f;
            p.dragArea = 5.0f;
        }),
    };
    // the controllers and the sensor on a real wheel and brake at 1 ms: the
    // rule-based controller's phases and pulses, the PI's, teeth and noise,
    // controller periods whose lanes wait, a hand-over to plain braking
    const auto car = [&](auto change) {
        return with([&](ModelParameters& p) {
            p.integratorStep = 0.001f, p.wheelInertia = 0.8f, p.inverseInertia = 1.25f;
            p.pressureLagSteadyGain = 5000.0f, p.pressureLagPole = 0.9048374f;
            p.pressureLagGain = 475.8f;
            change(p);
        });
    };
    std::vector<ModelParameters> controlled = scenarios;
    for (const ModelParameters& p : {
             car([](ModelParameters& p) { p.controller = 1.0f; }),
             car([](ModelParameters& p) {
                 p.controller = 1.0f, p.wheelSpeedTeeth = 48.0f, p.wheelSpeedNoise = 0.3f;
                 p.noiseSeed = 3.0f, p.controllerPeriod = 0.005f;
             }),
             car([](ModelParameters& p) { p.controller = 2.0f; }),
             car([](ModelParameters& p) {
                 p.controller = 2.0f, p.wheelSpeedNoise = 0.5f, p.noiseSeed = 1.0f;
                 p.controllerPeriod = 0.002f;
             }),
             car([](ModelParameters& p) { p.wheelSpeedTeeth = 60.0f; }),
             car([](ModelParameters& p) { p.controller = 1.0f, p.absCutoffSpeed = 80.0f; }),
             // with the plant: a delayed, rate-limited valve, load transfer, drag
             car([](ModelParameters& p) {
                 p.controller = 1.0f, p.wheelSpeedTeeth = 48.0f, p.valveDelay = 0.004f;
                 p.pressureBuildRate = 4000.0f, p.cgHeight = 1.8f, p.dragArea = 1.78f;
             }),
             car([](ModelParameters& p) {
                 p.controller = 2.0f, p.wheelSpeedNoise = 0.2f, p.roadGrade = -0.03f;
                 p.controllerPeriod = 0.003f, p.valveDelay = 0.006f;
             }),
         })
        controlled.push_back(p);
    expectAsTheModel(controlled, 1500);
    expectAsTheModel(controlled, 1500, 5.0f);
    expectAsTheModel(controlled, 1);
}

// Parameters near the model's, each now and then a hard operand.
std::vector<ModelParameters> randomScenarios(unsigned seed, std::size_t count) {
    Operands operands(seed);
    std::uniform_real_distribution<float> factor(0.5f, 2.0f);
    float ModelParameters::*const fields[] = {&ModelParameters::initialVehicleSpeed,
                                              &ModelParameters::initialWheelSpeed,
                                              &ModelParameters::initialPressure,
                                              &ModelParameters::desiredSlip,
                                              &ModelParameters::slipGain,
                                              &ModelParameters::pressureLagGain,
                                              &ModelParameters::pressureLagPole,
                                              &ModelParameters::brakeGain,
                                              &ModelParameters::wheelRadius,
                                              &ModelParameters::inverseRadius,
                                              &ModelParameters::wheelLoad,
                                              &ModelParameters::inverseMass,
                                              &ModelParameters::inverseInertia,
                                              &ModelParameters::pressureMax,
                                              &ModelParameters::pressureMin,
                                              &ModelParameters::wheelSpeedMax,
                                              &ModelParameters::vehicleSpeedMax,
                                              &ModelParameters::integratorStep,
                                              &ModelParameters::epsilon};
    std::vector<ModelParameters> scenarios(count);
    for (ModelParameters& p : scenarios) {
        for (float ModelParameters::*field : fields) {
            switch (operands.random() % 24) {
                case 0:
                    p.*field = operands.any();
                    break;
                case 1:
                    p.*field = operands.tiny();
                    break;
                case 2:
                    p.*field = operands.signedZero();
                    break;
                default:
                    p.*field *= factor(operands.random);
            }
        }
        // a table of its own, rising, from time to time
        if (operands.random() % 4 == 0) {
            std::vector<float> slip, friction;
            float x = operands.random() % 2 ? 0.0f : -0.5f;
            for (int i = 0; i < 3 + static_cast<int>(operands.random() % 20); ++i) {
                slip.push_back(x);
                friction.push_back(factor(operands.random) - 0.5f);
                x += factor(operands.random) * 0.05f;
            }
            p.friction = table(slip, friction);
        }
    }
    return scenarios;
}

TEST(Lanes, RandomAndHostileScenariosStepAsTheModel) {
    expectAsTheModel(randomScenarios(21, 60), 2000);
    expectAsTheModel(randomScenarios(22, 40), 400, 10.0f);
    // a stop speed below 0, which no speed reaches: both run to the cap
    expectAsTheModel(randomScenarios(23, 16), 300, -1.0f);
}

// The lanes' lookup gives the rule's bits wherever it says it does, and
// says so for nearly every slip inside a table.
TEST(Lanes, LookupIsTheRuleWhereItTakesTheLane) {
    Operands operands(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const auto& kernels : {
             lanes::baseKernels()
#if defined(__x86_64__)
                 ,
                 lanes::avx2Kernels()
#endif
         }) {
#if defined(__x86_64__)
        if (std::string(kernels.name) == "avx2" && !__builtin_cpu_supports("avx2")) continue;
#endif
        long taken = 0, ordinary = 0;
        for (int round = 0; round < 20000; ++round) {
            lanes::LaneGroup g{};
            float slips[lanes::width], friction[lanes::width];
            velkorLib::LookupTable tables[lanes::width];
            for (int l = 0; l < lanes::width; ++l) {
                velkorLib::LookupTable& t = tables[l];
                t.count = 2 + static_cast<int>(operands.random() % (lanes::tablePoints - 1));
                const int scale = static_cast<int>(operands.random() % 40) - 30;
                float x = operands.random() % 3 == 0 ? operands.near(scale) : 0.0f;
                for (int i = 0; i < t.count; ++i) {
                    t.x[i] = x;
                    t.y[i] = operands.random() % 8 == 0 ? operands.tiny()
                                                        : operands.near(scale + 2 - round % 5);
                    x = std::nextafter(x + std::ldexp(unit(operands.random), scale), inf);
                }
                lanes::placeTable(g, l, t.count, t.x, t.y);
                // inside the table mostly; else beyond an end, on a point or hostile
                const float span = t.x[t.count - 1] - t.x[0];
                float in = t.x[0] + unit(operands.random) * span;
                switch (operands.random() % 8) {
                    case 0:
                        in = t.x[operands.random() % static_cast<unsigned>(t.count)];
                        break;
                    case 1:
                        in = t.x[0] - unit(operands.random) * 4 * span;
                        break;
                    case 2:
                        in = t.x[t.count - 1] + unit(operands.random) * 4 * span;
                        break;
                    case 3:
                        in = operands.any();
                        break;
                    default:
                        ++ordinary;
                }
                slips[l] = in;
            }
            const unsigned byRule = kernels.lookup(g, slips, friction);
            for (int l = 0; l < lanes::width; ++l) {
                if (byRule >> l & 1u) continue;
                const velkorLib::LookupTable& t = tables[l];
                ASSERT_EQ(bits(friction[l]), bits(velkorLib::lookup(t.count, t.x, t.y, slips[l])))
                    << kernels.name << ": slip " << slips[l];
                ++taken;
            }
        }
        EXPECT_GT(taken, ordinary * 99 / 100) << kernels.name;

        // segments whose value lies just off the midpoint between two
        // singles, where the double alone rounds the other way: x = 0, w and
        // y = 1, 1 + k 2^-23, at slips near w 2^-24 / (k 2^-23)
        long wrongInDouble = 0;
        for (const int w : {3, 5, 7}) {
            for (int k = 1; k < 4000; ++k) {
                lanes::LaneGroup g{};
                float slips[lanes::width], friction[lanes::width];
                velkorLib::LookupTable t{};
                t.count = 2;
                t.x[0] = 0.0f, t.x[1] = static_cast<float>(w);
                t.y[0] = 1.0f, t.y[1] = 1.0f + std::ldexp(static_cast<float>(k), -23);
                const float near = static_cast<float>(w * std::ldexp(1.0, -24) / (t.y[1] - 1.0));
                float slip = std::nextafter(std::nextafter(near, 0.0f), 0.0f);
                for (int l = 0; l < lanes::width; ++l, slip = std::nextafter(slip, inf)) {
                    lanes::placeTable(g, l, t.count, t.x, t.y);
                    slips[l] = slip;
                }
                const unsigned byRule = kernels.lookup(g, slips, friction);
                for (int l = 0; l < lanes::width; ++l) {
                    const double inDouble = 1.0 + (static_cast<double>(slips[l]) / w) *
                                                      (static_cast<double>(t.y[1]) - 1.0);
                    const float rule = velkorLib::lookup(t.count, t.x, t.y, slips[l]);
                    wrongInDouble += static_cast<float>(inDouble) != rule;
                    if (byRule >> l & 1u) continue;
                    ASSERT_EQ(bits(friction[l]), bits(rule))
                        << kernels.name << ": w " << w << ", k " << k << ", slip " << slips[l];
                }
            }
        }
        EXPECT_GT(wrongInDouble, 10);
    }
}

// The lanes' forms of the one-operation rules and the tolerance tests
// against the library's, over the float range: every 127th pattern, every
// pattern near the tolerance, hard operands.
TEST(Lanes, OperationsAreTheRulesOverTheFloatRange) {
    using namespace lanes::tested;
    auto check = [](const float(&in)[width]) {
        const V v = load(in), s = sign(v), z = nearZero(v);
        for (int l = 0; l < width; ++l) {
            velkorLib::Sign block{in[l], 0.0f};
            velkorLib::compute(block);
            velkorLib::ZeroComparison zero{1, in[l], 0.0f};
            velkorLib::compute(zero);
            ASSERT_EQ(bits(s[l]), bits(block.out)) << in[l];
            ASSERT_EQ(bits(z[l]), bits(zero.out)) << in[l];
        }
    };
    float in[width];
    int at = 0;
    auto take = [&](std::uint32_t pattern) {
        in[at++] = fromBits(pattern);
        if (at == width) check(in), at = 0;
    };
    for (std::uint64_t p = 0; p < (std::uint64_t{1} << 32); p += 127)
        take(static_cast<std::uint32_t>(p));
    for (const std::uint32_t edge : {0x38d1b717u, 0xb8d1b717u})
        for (std::uint32_t p = edge - 4096; p < edge + 4096; ++p) take(p);

    Operands operands(9);
    for (int round = 0; round < 200000; ++round) {
        float a[width], b[width];
        for (int l = 0; l < width; ++l) {
            a[l] = round % 3 == 0 ? operands.tiny() : operands.any();
            b[l] = round % 5 == 0 ? operands.near(static_cast<int>(operands.exponentOf(a[l])))
                                  : operands.any();
        }
        const V x = load(a), y = load(b);
        const V sum = add(x, y), difference = sub(x, y), product = mul(x, y), quotient = div(x, y);
        for (int l = 0; l < width; ++l) {
            ASSERT_TRUE(sameResult(sum[l], velkorLib::detail::add(a[l], b[l])));
            ASSERT_TRUE(sameResult(difference[l], velkorLib::detail::sub(a[l], b[l])));
            ASSERT_TRUE(sameResult(product[l], velkorLib::detail::mul(a[l], b[l])));
            ASSERT_TRUE(sameResult(quotient[l], velkorLib::detail::div(a[l], b[l])));
        }
    }
}

// One transfer-function sample in lanes is transferIO's where the lanes
// take it: the result and every history entry.
TEST(Lanes, TransferSampleIsTransferIOWhereItTakesTheLane) {
    using namespace lanes::tested;
    Operands operands(13);
    long taken = 0, plain = 0;
    for (int round = 0; round < 100000; ++round) {
        TransferFunction lanesBlock{};
        auto put = [&](Lane& field, int l, float value) { std::memcpy(&field.lane[l], &value, 4); };
        auto got = [](const Lane& field, int l) {
            float value;
            std::memcpy(&value, &field.lane[l], 4);
            return value;
        };
        velkorLib::TransferFunction blocks[width];
        float inputs[width];
        const bool hostile = round % 2 == 0;
        auto value = [&](float usual) {
            if (!hostile) return usual;
            switch (operands.random() % 6) {
                case 0:
                    return operands.any();
                case 1:
                    return operands.tiny();
                case 2:
                    return operands.signedZero();
                default:
                    return operands.near(static_cast<int>(operands.random() % 60) - 30);
            }
        };
        for (int l = 0; l < width; ++l) {
            velkorLib::TransferFunction& b = blocks[l];
            float den1 = operands.random() % 3 == 0 ? -1.0f : value(-0.006738f);
            float num1 = value(99.33f), out = value(operands.near(3)), in = value(0.0f);
            if (round < 2 && l < 2) {
                // 1 - 4097 2^-36 x -16773121 2^-24 = 1 + 2^-24 + 2^-60, which
                // rounds up, but in double to the midpoint 1 + 2^-24, which
                // does not; and a sum below the normal range
                num1 = 1.0f, in = l == 0 ? 1.0f : std::ldexp(1.0f, -140);
                out = std::ldexp(4097.0f, l == 0 ? -36 : -140);
                den1 = -std::ldexp(16773121.0f, -24);
            }
            const float den[] = {1.0f, den1, 0.0f, operands.signedZero(), 0.0f};
            const float num[] = {0.0f, num1, 0.0f, 0.0f, operands.signedZero()};
            for (int i = 0; i < velkorLib::transferOrder; ++i) b.den[i] = den[i], b.num[i] = num[i];
            const float history[] = {0.0f, 0.0f, value(1.0f), value(-2.0f), value(0.5f)};
            for (int i = 0; i < velkorLib::transferOrder; ++i) {
                b.inputHistory[i] = history[i];
                b.outputHistory[i] = i < 2 ? out : value(operands.near(2));
            }
            inputs[l] = round < 2 && l < 2
                            ? in
                            : value(operands.random() % 3 == 0 ? 0.0f : operands.near(0));
            for (int i = 0; i < velkorLib::transferOrder; ++i) {
                put(lanesBlock.den[i], l, b.den[i]), put(lanesBlock.num[i], l, b.num[i]);
                put(lanesBlock.inputHistory[i], l, b.inputHistory[i]);
                put(lanesBlock.outputHistory[i], l, b.outputHistory[i]);
            }
            put(lanesBlock.in, l, inputs[l]);
            put(lanesBlock.out, l, out);
        }
        // the lanes whose den1 is 1 or -1, as the engine marks them
        unsigned unitLanes = 0;
        for (int l = 0; l < width; ++l)
            if (bits(blocks[l].den[1]) << 1 == 0x7f000000u) unitLanes |= 1u << l;
        unsigned redo = 0;
        firstOrder(lanesBlock, unitLanes, I{}, [&](unsigned lanesSet) { redo = lanesSet; });
        if (round < 2) {
            EXPECT_TRUE((redo & 3u) == 3u) << "the double is not the rule";
        }
        for (int l = 0; l < width; ++l) {
            if (!hostile) ++plain;
            if (redo >> l & 1u) continue;
            ++taken;
            velkorLib::TransferFunction& b = blocks[l];
            const float expected = velkorLib::transferIO(velkorLib::transferOrder, b.outputHistory,
                                                         b.inputHistory, b.den, b.num, inputs[l]);
            ASSERT_TRUE(sameResult(got(lanesBlock.out, l), expected)) << round << " lane " << l;
            for (int i = 0; i < velkorLib::transferOrder; ++i) {
                ASSERT_EQ(bits(got(lanesBlock.inputHistory[i], l)), bits(b.inputHistory[i]))
                    << round << " lane " << l << " input " << i;
                ASSERT_TRUE(sameResult(got(lanesBlock.outputHistory[i], l), b.outputHistory[i]))
                    << round << " lane " << l << " output " << i;
            }
        }
    }
    EXPECT_GT(taken, plain * 99 / 100);
}

}  // namespace

// Burckhardt's curve in lanes is the curve of one double, bit for bit,
// where it takes the lane: over slips and speeds of every kind, and
// coefficients that carry exp's argument through the range where its
// result leaves the normal range.
TEST(Lanes, BurckhardtCurveIsTheCurveOfOneDouble) {
    using namespace lanes::tested;
    Operands operands(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    long taken = 0, plain = 0;
    for (int round = 0; round < 40000; ++round) {
        const bool hostile = round % 4 == 0;
        float coefficients[4][width], slip[width], speed[width];
        std::int32_t heldLanes[width];
        for (int l = 0; l < width; ++l) {
            const float usual[] = {1.2801f, 23.99f, 0.52f, 0.006096f};
            for (int i = 0; i < 4; ++i)
                coefficients[i][l] = hostile && operands.random() % 3 == 0
                                         ? operands.any()
                                         : usual[i] * (0.5f + unit(operands.random) * 2.0f);
            // exp(-c4 s v) near 2^-1022 to 2^-1075: -c4 s v from -708 to -746
            if (round % 8 == 1)
                coefficients[3][l] = (708.0f + 40.0f * unit(operands.random)) / 88.0f;
            slip[l] = hostile ? operands.any() : unit(operands.random) * 2.6f - 1.3f;
            speed[l] = round % 8 == 1 ? 88.0f
                       : hostile      ? operands.any()
                                      : 120.0f * unit(operands.random);
            heldLanes[l] = operands.random() % 2 == 0 ? -1 : 0;
            if (round % 8 == 1) slip[l] = 1.0f;
        }
        I held, other = I{};
        std::memcpy(&held, heldLanes, sizeof held);
        const V value = curveFriction(coefficients, load(slip), load(speed), held, other);
        for (int l = 0; l < width; ++l) {
            plain += !hostile && round % 8 != 1;
            if (other[l] != 0) continue;
            FrictionCurve curve;
            curve.kind = FrictionCurveKind::burckhardt;
            for (int i = 0; i < 4; ++i) curve.k[i] = coefficients[i][l];
            const float expected = ::curveFriction(curve, slip[l], speed[l], heldLanes[l] != 0);
            // where two NaNs may meet, which one an operation keeps is the
            // compiler's choice of operand order: any NaN then
            bool finite = std::isfinite(slip[l]) && std::isfinite(speed[l]);
            for (int i = 0; i < 4; ++i) finite = finite && std::isfinite(coefficients[i][l]);
            if (finite) {
                ASSERT_EQ(bits(value[l]), bits(expected))
                    << "slip " << slip[l] << ", speed " << speed[l] << ", c4 "
                    << coefficients[3][l];
            } else {
                ASSERT_TRUE(sameResult(value[l], expected)) << "slip " << slip[l];
            }
            taken += !hostile && round % 8 != 1;
        }
    }
    EXPECT_EQ(taken, plain);
}
