// Scenarios: the default is the model bit for bit, files and settings land
// where they should, derived values follow, and every bad input is refused
// with its place and key.
#include "sim/Scenario.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bits.hpp"
#include "cli/LineWriter.hpp"
#include "model/StudyStep.hpp"
#include "sim/Design.hpp"
#include "sim/Figures.hpp"
#include "sim/NumberText.hpp"
#include "sim/Run.hpp"
#include "sim/Text.hpp"

using namespace sim;
using namespace cli;

namespace {

void expectSameRecord(const ModelParameters& a, const ModelParameters& b) {
    for (const Parameter& name : parameters)
        EXPECT_EQ(bits(a.*name.field), bits(b.*name.field)) << name.key;
    EXPECT_EQ(a.friction.count, b.friction.count);
    for (int i = 0; i < velkorLib::arrayCapacity; ++i) {
        EXPECT_EQ(bits(a.friction.slip[i]), bits(b.friction.slip[i])) << i;
        EXPECT_EQ(bits(a.friction.friction[i]), bits(b.friction.friction[i])) << i;
    }
}

Scenario parsed(const std::string& text) {
    Scenario scenario;
    parseScenario(scenario, text, "s.toml");
    finishScenario(scenario);
    return scenario;
}

TEST(Scenario, DefaultIsTheModelsRecord) {
    Scenario none;
    finishScenario(none);
    expectSameRecord(none.parameters, ModelParameters{});
    EXPECT_EQ(none.name, "default");
    // the shipped default surface and an empty file change nothing either
    expectSameRecord(parsed("surface = \"default\"\n").parameters, ModelParameters{});
    expectSameRecord(parsed("").parameters, ModelParameters{});
}

// The example with every parameter written out as a decimal is the model:
// the same record, and the golden lines through the model it sets up.
TEST(Scenario, WrittenOutDefaultsGiveTheGoldenOutput) {
    Scenario s;
    loadScenario(s, "../tools/scenario/examples/default.toml");
    finishScenario(s);
    for (std::size_t i = 0; i < parameterCount; ++i)
        EXPECT_FALSE(s.origin[i].empty()) << parameters[i].key << " not in the example";
    expectSameRecord(s.parameters, ModelParameters{});

    Tarvel_topLevel model;
    initializeModel(model, s);
    struct Lines {
        std::vector<std::string> lines;
        void line(float value) {
            char text[maxLineLength];
            lines.emplace_back(text, formatLine(value, text) - 1);
        }
    } output;
    for (int k = 0; k < 400; ++k) model.step(output);
    std::ifstream golden("data/tarvel_first_400_lines.txt");
    std::size_t n = 0;
    for (std::string line; std::getline(golden, line); ++n) {
        ASSERT_LT(n, output.lines.size());
        ASSERT_EQ(output.lines[n], line) << "line " << n + 1;
    }
    EXPECT_EQ(n, 400u);

    Scenario wet;
    loadScenario(wet, "../tools/scenario/examples/wet-road.toml");
    finishScenario(wet);
    EXPECT_EQ(wet.name, "wet road, slip target 0.12");
    EXPECT_EQ(bits(wet.parameters.initialWheelSpeed), bits(80.0f));
}

TEST(Scenario, ShippedSurfacesAreSampledAtTheModelsSlipPoints) {
    const ModelParameters model;
    EXPECT_EQ(surfaceNames(),
              (std::vector<std::string>{"burckhardt-dry", "burckhardt-ice", "burckhardt-snow",
                                        "burckhardt-wet", "default", "dry", "ice", "magic-dry",
                                        "magic-ice", "magic-snow", "magic-wet", "snow", "wet"}));
    for (const char* name : {"default", "dry", "ice", "snow", "wet"}) {
        const FrictionTable table = surfaceTable(name);
        ASSERT_EQ(table.count, 21) << name;
        for (int i = 0; i < velkorLib::arrayCapacity; ++i)
            EXPECT_EQ(bits(table.slip[i]), bits(model.friction.slip[i])) << name << " " << i;
        EXPECT_EQ(bits(table.friction[0]), 0u) << name;
        EXPECT_EQ(bits(table.friction[21]), 0u) << name;
    }
    EXPECT_EQ(bits(surfaceTable("dry").friction[3]), bits(1.1671f));
    EXPECT_EQ(bits(surfaceTable("ice").friction[20]), bits(0.05f));
}

TEST(Scenario, FileSetsNamedParametersAndDerivedOnesFollow) {
    const Scenario s = parsed(
        "name = \"fast\"\n"
        "initial_vehicle_speed = 100\n"
        "pressure_lag_pole = 0.01\n"
        "surface = \"wet\"\n");
    EXPECT_EQ(s.name, "fast");
    EXPECT_EQ(s.surface, "wet");
    EXPECT_EQ(bits(s.parameters.initialVehicleSpeed), bits(100.0f));
    EXPECT_EQ(bits(s.parameters.initialWheelSpeed), bits(80.0f));  // 100 x 0.8: rolling start
    EXPECT_EQ(bits(s.parameters.pressureLagPole), bits(0.01f));
    EXPECT_EQ(s.origin[0], "s.toml:2");
    EXPECT_EQ(bits(s.parameters.friction.friction[1]), bits(0.6817f));

    const Scenario radius = parsed("wheel_radius = 2\ninitial_vehicle_speed = 30\n");
    EXPECT_EQ(bits(radius.parameters.inverseRadius), bits(0.5f));
    EXPECT_EQ(bits(radius.parameters.initialWheelSpeed), bits(15.0f));

    // a derived value that is set stays as set
    const Scenario set = parsed("initial_wheel_speed = 60\ninitial_vehicle_speed = 100\n");
    EXPECT_EQ(bits(set.parameters.initialWheelSpeed), bits(60.0f));
}

// The pressure lag keeps its time constant and steady gain at any step: at
// half the model's step its pole is the square root of the model's, at
// twice the step its square; its gain K (1 - pole) then is 99.33 / (1 +
// sqrt(pole)) and 99.33 (1 + pole). A coefficient that is set stays.
TEST(Scenario, PressureLagKeepsItsDynamicsAtAnyStep) {
    const double pole = 0.006738f, gain = 99.33f, half = std::sqrt(pole);
    struct Case {
        const char* text;
        float pole, gain;
    };
    const Case cases[] = {
        {"", 0.006738f, 99.33f},
        {"integrator_step = 0.05\n", 0.006738f, 99.33f},
        {"integrator_step = 0.025\n", float(half), float(gain / (1 + half))},
        {"integrator_step = 0.1\n", float(pole * pole), float(gain * (1 + pole))},
        {"pressure_lag_time_constant = 0.020000031\n", float(half), float(gain / (1 + half))},
        {"integrator_step = 0.025\npressure_lag_steady_gain = 200.00766\n", float(half),
         float(2 * gain / (1 + half))},
        {"integrator_step = 0.025\npressure_lag_pole = 0.5\n", 0.5f, float(gain / (1 + half))},
        {"integrator_step = 0.025\npressure_lag_gain = 50\n", float(half), 50.0f},
    };
    for (const Case& c : cases) {
        const Scenario s = parsed(c.text);
        EXPECT_EQ(bits(s.parameters.pressureLagPole), bits(c.pole)) << c.text;
        EXPECT_EQ(bits(s.parameters.pressureLagGain), bits(c.gain)) << c.text;
    }
}

// With the model's choices, single-precision states in the blocks among
// them, the study's way is the model's, bit for bit,
// on every surface, through the stop and the range after it.
TEST(StudySchedule, WithTheModelsChoicesItIsTheModel) {
    for (const std::string& surface : surfaceNames()) {
        Scenario s;
        applySetting(s, "surface", surface, "surface");
        finishScenario(s);
        study::State state;  // of the model's choices: the blocks keep the states
        Tarvel_topLevel model, study;
        initializeModel(model, s);
        initializeModel(study, s);
        struct {
            void line(float) {}
        } none;
        for (int k = 1; k <= 6000; ++k) {
            model.step(none);
            studyStep(study, StudyChoices{}, state, k, none);
            const TracedPorts a = tracedPorts(model), b = tracedPorts(study);
            for (std::size_t i = 0; i < columnCount; ++i)
                ASSERT_EQ(bits(a[i]), bits(b[i]))
                    << surface << " step " << k << " " << columns[i].name;
        }
    }
}

// Every parameter of the table is read by the run it belongs to: a value
// other than its default changes the trajectory. A study's parameter that
// the schedule never reads, or one left off the study's rows (so that the
// model's own schedule runs it), fails here. A parameter is tried at 1.25
// times its default (10 for 0, the next name for a choice), or as below
// where that changes nothing by design, each in its setting.
TEST(Parameters, EveryOneChangesTheRun) {
    struct Probe {
        const char* key;
        const char* context;  // settings first, or ""
        const char* value;
    };
    const Probe probes[] = {
        {"pressure_max", "", "200"},  // the brake on dry asphalt stays below 1500
        {"pressure_min", "initial_pressure=20", "10"},
        // a wheel that starts slow spins up to the vehicle's speed
        {"wheel_speed_max", "initial_wheel_speed=60", "65"},
        {"controller_period", "", "0.1"},  // two of the model's steps
        // read where drag or load transfer is taken
        {"air_density", "drag_area=5", "0.003"},
        {"wheelbase", "cg_height=2", "9"},
        {"axle", "cg_height=2", "rear"},
        {"noise_seed", "wheel_speed_noise=0.5", "1"},
        {"rule_acceleration_high", "", "50"},  // a wheel that spins up past it
        {"rule_pulse_build", "", "0.005"},     // more whole periods
    };
    const auto bitsOf = [](const Scenario& s) {
        std::vector<std::uint32_t> seen;
        sim::Run run(s.parameters);
        run.advance(
            2000,
            [&](long, const TracedPorts& ports) {
                for (const float port : ports) seen.push_back(bits(port));
                return true;
            },
            [](long) { return true; });
        return seen;
    };
    for (const Parameter& row : parameters) {
        const std::string key = row.key;
        Scenario s;
        if (key.rfind("burckhardt_", 0) == 0) applySetting(s, "friction_curve=burckhardt");
        if (key.rfind("magic_", 0) == 0) applySetting(s, "friction_curve=magic_formula");
        // the controllers' thresholds and gains on a real wheel and brake,
        // at a step their derivatives see
        const bool rule = key.rfind("rule_", 0) == 0, pi = key.rfind("pi_", 0) == 0;
        if (rule || pi) {
            for (const char* setting :
                 {"wheel_inertia=0.8", "pressure_lag_steady_gain=5000", "integrator_step=0.001"})
                applySetting(s, setting);
            applySetting(s, rule ? "controller=rule_based" : "controller=pi");
        }
        const float value = ModelParameters{}.*row.field;
        std::string probe = row.choices != nullptr
                                ? std::string(choiceName(row, 1.0f))
                                : shortestDecimal(value == 0.0f ? 10.0f : value * 1.25f);
        for (const Probe& p : probes) {
            if (key != p.key) continue;
            if (*p.context != '\0') applySetting(s, p.context);
            probe = p.value;
        }
        Scenario context = s;
        finishScenario(context);
        applySetting(s, key + "=" + probe);
        finishScenario(s);
        EXPECT_NE(bitsOf(s), bitsOf(context)) << key << "=" << probe << " changes nothing";
    }
}

// Each choice does what it says, seen on dry asphalt at the model's step,
// where the model's own ways make the speed circle: the brake's and the
// wheel's states stay within their limits, no friction below the table's
// first point, friction of the other sign for negative slip, no release of
// the brake below the cut-off.
TEST(StudySchedule, EachChoiceHoldsItsRule) {
    const FrictionTable dry = surfaceTable("dry");
    struct Case {
        const char* setting;
        bool (*holds)(const Tarvel_topLevel&, const FrictionTable&);
    };
    const Case cases[] = {
        {"integrator_limits=state",
         [](const Tarvel_topLevel& m, const FrictionTable&) {
             return m.brakePressureIntegrator.out >= 0.0f && m.wheelSpeedIntegrator.out >= -70.4f;
         }},
        {"friction_extension=held",
         [](const Tarvel_topLevel& m, const FrictionTable&) { return m.muSlipTable.out >= 0.0f; }},
        {"friction_extension=mirrored",
         [](const Tarvel_topLevel& m, const FrictionTable& t) {
             const float s = m.slipOut.value;
             return !(s < 0.0f) || bits(m.muSlipTable.out) ==
                                       bits(-velkorLib::lookup(t.count, t.slip, t.friction, -s));
         }},
        {"abs_cutoff_speed=20",
         [](const Tarvel_topLevel& m, const FrictionTable&) {
             return !(m.vehicleSpeedLimit.out < 20.0f) || m.bangBang.out >= 0.0f;
         }},
    };
    for (const Case& c : cases) {
        Scenario s;
        applySetting(s, "surface=dry");
        applySetting(s, std::string(c.setting));
        finishScenario(s);
        sim::Run run(s.parameters);
        long broken = 0;
        run.advance(
            4000,
            [&](long step, const TracedPorts& ports) {
                if (!c.holds(run.model(), dry)) broken = step;
                return broken == 0 && ports[column("vehicle_speed")] != 0.0f;
            },
            [](long) { return true; });
        EXPECT_EQ(broken, 0) << c.setting;
    }
    // and the model's own ways break the first two
    Scenario s;
    applySetting(s, "surface=dry");
    finishScenario(s);
    sim::Run model(s.parameters);
    bool wound = false, negative = false;
    model.advance(
        4000,
        [&](long, const TracedPorts&) {
            wound |= model.model().brakePressureIntegrator.out < 0.0f;
            negative |= model.model().muSlipTable.out < 0.0f;
            return true;
        },
        [](long) { return true; });
    EXPECT_TRUE(wound && negative);
}

// A friction curve is evaluated at each step's slip and vehicle speed: the
// friction the study schedule takes is the curve's formula (with the C
// library's exp, atan and sin, in double, rounded once), through a stop at
// the model's step, whose swings take the slip below 0 where the curve is
// odd. Burckhardt's speed term, of the sliding speed, is seen falling away
// as the car slows.
TEST(StudySchedule, FrictionCurvesAreTheirFormulasAtEachStep) {
    struct Case {
        const char* surface;
        double (*mu)(const ModelParameters&, double s, double v);
    };
    const Case cases[] = {
        {"burckhardt-wet",
         [](const ModelParameters& p, double s, double v) {
             const double c1 = p.burckhardtC1, c2 = p.burckhardtC2, c3 = p.burckhardtC3,
                          c4 = p.burckhardtC4;
             const double a = std::min(std::fabs(s), 1.0);
             const double mu = (c1 * (1 - std::exp(-c2 * a)) - c3 * a) * std::exp(-c4 * a * v);
             return s < 0 ? -mu : mu;
         }},
        {"magic-ice",
         [](const ModelParameters& p, double s, double) {
             const double b = p.magicB, c = p.magicC, d = p.magicD;
             const double x = b * std::max(-1.0, s);
             return d * std::sin(c * std::atan(x - p.magicE * (x - std::atan(x))));
         }},
    };
    for (const Case& c : cases) {
        Scenario s;
        applySetting(s, "surface", c.surface, "surface");
        finishScenario(s);
        sim::Run run(s.parameters);
        long negative = 0, slow = 0;
        run.advance(
            6000,
            [&](long step, const TracedPorts& ports) {
                const double slip = ports[column("slip")], v = ports[column("vehicle_speed")];
                EXPECT_EQ(bits(ports[column("friction")]),
                          bits(static_cast<float>(c.mu(s.parameters, slip, v))))
                    << c.surface << " step " << step << " slip " << slip;
                negative += slip < 0, slow += v < 20;
                return !::testing::Test::HasFailure();
            },
            [](long) { return true; });
        EXPECT_GT(negative, 0) << c.surface;
        if (s.parameters.burckhardtC4 > 0 && s.parameters.frictionCurve == 1.0f) {
            EXPECT_GT(slow, 0) << c.surface;  // where exp(-c4 v) is near 1
        }
    }
}

// Under a controller period of five steps the command and the lag's rate
// change only on the first step of a period, the lag at the period's
// coefficients; the integrators move on every step.
TEST(StudySchedule, ControllerPeriodHoldsTheCommandBetweenItsSteps) {
    Scenario s;
    applySetting(s, "integrator_step=0.01");
    applySetting(s, "controller_period=0.05");
    finishScenario(s);
    EXPECT_EQ(bits(s.parameters.pressureLagPole), bits(0.006738f));  // the model's, at 0.05 s
    sim::Run run(s.parameters);
    float command = 0, rate = 0, pressure = -1;
    long changes = 0;
    run.advance(
        1500,
        [&](long step, const TracedPorts& ports) {
            const Tarvel_topLevel& m = run.model();
            if ((step - 1) % 5 != 0) {
                EXPECT_EQ(bits(m.bangBang.out), bits(command)) << step;
                EXPECT_EQ(bits(m.pressureLag.out), bits(rate)) << step;
            }
            changes += ports[column("brake_pressure")] != pressure;
            command = m.bangBang.out, rate = m.pressureLag.out;
            pressure = ports[column("brake_pressure")];
            return ports[column("vehicle_speed")] != 0.0f;
        },
        [](long) { return true; });
    EXPECT_EQ(run.summary().outcome(), Outcome::stopped);
    EXPECT_GT(changes, run.steps() / 2);
}

// The actuator: the pressure's rate into its integrator within its limits,
// which it meets; the command reaching the lag as it was given a whole
// number of the controller's samples before (0 before the first), a dead
// time rounded to that with a word.
TEST(StudySchedule, TheActuatorsRatesAndDeadTime) {
    struct Case {
        const char* settings;
        long every, delay;  // steps of a controller sample; samples of the dead time
    };
    const Case cases[] = {
        {"pressure_build_rate=60 pressure_dump_rate=40", 1, 0},
        {"valve_delay=0.15", 1, 3},
        {"controller_period=0.1 valve_delay=0.2 pressure_build_rate=90", 2, 2},
    };
    for (const Case& c : cases) {
        Scenario s;
        for (std::stringstream words(c.settings); !words.eof();) {
            std::string setting;
            words >> setting;
            applySetting(s, setting);
        }
        finishScenario(s);
        const float build = s.parameters.pressureBuildRate, dump = s.parameters.pressureDumpRate;
        sim::Run run(s.parameters);
        std::vector<float> commands;  // of the controller's samples
        bool built = false, dumped = false;
        run.advance(
            1000,
            [&](long step, const TracedPorts& ports) {
                const Tarvel_topLevel& m = run.model();
                const float rate = m.brakePressureIntegrator.in;
                if (build > 0) {
                    EXPECT_LE(rate, build) << c.settings << " step " << step;
                }
                if (dump > 0) {
                    EXPECT_GE(rate, -dump) << c.settings << " step " << step;
                }
                built |= build > 0 && bits(rate) == bits(build);
                dumped |= dump > 0 && bits(rate) == bits(-dump);
                if ((step - 1) % c.every == 0) {
                    commands.push_back(m.bangBang.out);
                    const std::size_t n = commands.size();
                    const float given = n > static_cast<std::size_t>(c.delay)
                                            ? commands[n - 1 - static_cast<std::size_t>(c.delay)]
                                            : 0.0f;
                    EXPECT_EQ(bits(m.pressureLag.in), bits(given)) << c.settings << " " << step;
                }
                return ports[column("vehicle_speed")] != 0.0f;
            },
            [](long) { return true; });
        EXPECT_EQ(built, build > 0) << c.settings;
        EXPECT_EQ(dumped, dump > 0) << c.settings;
    }
    ModelParameters p;
    p.valveDelay = 0.12f;
    EXPECT_EQ(stepWarning(p, true),
              "valve_delay 0.12 s is not a whole number of the integrator's steps of 0.05 s: taken "
              "as 2 of them, 0.1 s");
    p.controllerPeriod = 0.1f, p.valveDelay = 0.27f;
    EXPECT_EQ(stepWarning(p, true),
              "valve_delay 0.27 s is not a whole number of the controller's periods of 0.1 s: "
              "taken as 3 of them, 0.3 s");
    p.valveDelay = 0.3f;
    EXPECT_EQ(stepWarning(p, true), "");
}

// Before its first step a run's ports hold zeros, not what the memory it
// was made in held (the Python Model shows them as they are); the wheel
// load, a gain's, is its parameter's from the start.
TEST(StudySchedule, PortsBeforeTheFirstStepAreZeroWhateverTheMemoryHeld) {
    for (const char* setting : {"surface=default", "integrator_limits=state"}) {
        Scenario s;
        applySetting(s, setting);
        finishScenario(s);
        alignas(sim::Run) unsigned char memory[sizeof(sim::Run)];
        std::fill(std::begin(memory), std::end(memory), 0xa5);
        sim::Run* run = new (memory) sim::Run(s.parameters);
        const TracedPorts ports = tracedPorts(run->model());
        for (std::size_t i = 0; i < ports.size(); ++i)
            EXPECT_EQ(bits(ports[i]), i == column("wheel_load") ? bits(s.parameters.wheelLoad) : 0u)
                << setting << ", " << columns[i].name;
        std::destroy_at(run);
    }
}

TEST(Scenario, ChoicesAreSetByName) {
    EXPECT_EQ(parsed("integrator_limits = \"state\"\n").parameters.integratorLimits, 1.0f);
    EXPECT_EQ(parsed("friction_extension = \"mirrored\"\n").parameters.frictionExtension, 2.0f);
    const std::pair<std::string, std::string> refused[] = {
        {"integrator_limits = 1\n", "s.toml:1: integrator_limits: expected a string, got a number"},
        {"friction_extension = \"flat\"\n",
         "s.toml:1: friction_extension: expected one of: linear held mirrored; got 'flat'"},
    };
    for (const auto& [text, message] : refused) {
        try {
            parsed(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const ScenarioError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(Scenario, NumbersAreTheSingleNearestTheDecimalAsWritten) {
    // the double nearest this decimal is the midpoint 1 + 2^-24, which a
    // conversion through double would round down to 1
    const Scenario s = parsed(
        "slip_gain = 1.00000005960464477550\n"
        "wheel_load = 4_02.25\n"
        "brake_gain = +2\n"
        "epsilon = 2.2204e-16\n");
    EXPECT_EQ(bits(s.parameters.slipGain), 0x3f800001u);
    EXPECT_EQ(bits(s.parameters.wheelLoad), bits(402.25f));
    EXPECT_EQ(bits(s.parameters.brakeGain), bits(2.0f));
    EXPECT_EQ(bits(s.parameters.epsilon), 0x257ffea4u);
}

// A curve surface sets the curve and its coefficients; what a file or a
// setting sets itself wins, before the surface or after it; a later surface
// sets what an earlier one did, and a table surface brings the table back.
TEST(Scenario, CurveSurfacesSetTheirCoefficients) {
    const Scenario ice = parsed("surface = \"magic-ice\"\n");
    EXPECT_EQ(ice.parameters.frictionCurve, 2.0f);
    EXPECT_EQ(bits(ice.parameters.magicB), bits(185.7f));
    EXPECT_EQ(bits(ice.parameters.magicD), bits(0.05f));
    EXPECT_EQ(ice.origin[static_cast<std::size_t>(parameterIndex("magic_b"))], "s.toml:1");

    const Scenario own = parsed("burckhardt_c4 = 0\nsurface = \"burckhardt-snow\"\n");
    EXPECT_EQ(own.parameters.frictionCurve, 1.0f);
    EXPECT_EQ(bits(own.parameters.burckhardtC1), bits(0.1946f));
    EXPECT_EQ(bits(own.parameters.burckhardtC4), bits(0.0f));

    Scenario settings;
    for (const char* setting : {"magic_d=0.07", "surface=magic-ice", "surface=magic-wet"})
        applySetting(settings, setting);
    finishScenario(settings);
    EXPECT_EQ(bits(settings.parameters.magicD), bits(0.07f));
    EXPECT_EQ(bits(settings.parameters.magicB), bits(21.66f));

    Scenario later = own;
    applySetting(later, "surface=dry");
    finishScenario(later);
    EXPECT_EQ(later.parameters.frictionCurve, 0.0f);
    EXPECT_EQ(bits(later.parameters.friction.friction[3]), bits(1.1671f));
    EXPECT_FALSE(takesStudyWay(later.parameters));
    applySetting(later, "friction_curve=burckhardt");
    finishScenario(later);
    EXPECT_TRUE(takesStudyWay(later.parameters));
}

// Numbers in SI units, from a file that names them or from settings after
// units are chosen, land as the model's own where they are its values; a
// surface's numbers stay in the model's units; what is not a unit's number
// is refused with the reason, in the units it was given in.
TEST(Scenario, SiUnitsIn) {
    const Scenario file = parsed(
        "units = \"si\"\ninitial_vehicle_speed = 26.8224\nmass = 729.695\nwheel_load = 1789.3\n"
        "wheel_inertia = 6.779\n");
    EXPECT_EQ(bits(file.parameters.initialVehicleSpeed), bits(88.0f));
    EXPECT_EQ(bits(file.parameters.initialWheelSpeed), bits(70.4f));  // rolling, as it follows
    EXPECT_EQ(bits(file.parameters.mass),
              bits(static_cast<float>(729.695 / (4.4482216152605 / 0.3048))));
    EXPECT_EQ(bits(file.parameters.wheelLoad), bits(static_cast<float>(1789.3 / 4.4482216152605)));
    EXPECT_EQ(bits(file.parameters.desiredSlip), bits(0.2f));

    Scenario settings;
    settings.units = Units::si;
    applySetting(settings, "initial_vehicle_speed=26.8224");
    applySetting(settings, "integrator_step=0.001");  // seconds in both
    applySetting(settings, "surface=burckhardt-dry");
    finishScenario(settings);
    Scenario own;
    applySetting(own, "surface=burckhardt-dry");
    finishScenario(own);
    EXPECT_EQ(bits(settings.parameters.initialVehicleSpeed), bits(88.0f));
    EXPECT_EQ(bits(settings.parameters.integratorStep), bits(0.001f));
    EXPECT_EQ(bits(settings.parameters.burckhardtC4), bits(own.parameters.burckhardtC4));

    const std::pair<std::string, std::string> refused[] = {
        {"units = \"metric\"\n",
         "s.toml:1: units: expected \"model\" (ft, s, slug, lbf) or \"si\" (m, s, kg, N)"},
        {"units = \"si\"\ninitial_vehicle_speed = 2e38\n",
         "s.toml:2: initial_vehicle_speed: 2e38 m/s: inf ft/s in the model's units, out of the "
         "range of a single"},
        {"units = \"si\"\nmass = -1\n",
         "s.toml:2: mass: -1: must be above 0, inverse_mass divides by it"},
    };
    for (const auto& [text, message] : refused) {
        try {
            parsed(text);
            ADD_FAILURE() << text << " taken";
        } catch (const ScenarioError& error) {
            EXPECT_EQ(error.what(), message) << text;
        }
    }
}

TEST(Scenario, ByteOrderMarkAndCrlfLineEnds) {
    const std::string bom = "\xEF\xBB\xBF", lf = "desired_slip = 0.3\nwheel_load = 50.5\n",
                      crlf = "desired_slip = 0.3\r\nwheel_load = 50.5\r\n";
    for (const std::string& text : {bom + lf, crlf, bom + crlf}) {
        const Scenario s = parsed(text);
        EXPECT_EQ(bits(s.parameters.desiredSlip), bits(0.3f)) << text;
        EXPECT_EQ(bits(s.parameters.wheelLoad), bits(50.5f)) << text;
    }
}

TEST(Scenario, TableOfItsOwn) {
    const Scenario s = parsed(
        "[friction]\n"
        "slip = [0.0, 0.1, 1]\n"
        "coefficient = [0, 0.9, 0.6]\n");
    EXPECT_EQ(s.surface, "custom");
    EXPECT_EQ(s.parameters.friction.count, 3);
    EXPECT_EQ(bits(s.parameters.friction.slip[1]), bits(0.1f));
    EXPECT_EQ(bits(s.parameters.friction.friction[2]), bits(0.6f));
    for (int i = 3; i < velkorLib::arrayCapacity; ++i) {
        EXPECT_EQ(bits(s.parameters.friction.slip[i]), 0u);
        EXPECT_EQ(bits(s.parameters.friction.friction[i]), 0u);
    }
}

std::string points(int n) {
    std::string slip = "slip = [", coefficient = "coefficient = [";
    for (int i = 0; i < n; ++i) {
        slip += (i ? ", " : "") + std::to_string(i);
        coefficient += (i ? ", " : "") + std::string("0.5");
    }
    return slip + "]\n" + coefficient + "]\n";
}

TEST(Scenario, BadFilesAreRefusedWithPlaceAndKey) {
    const std::pair<std::string, std::string> cases[] = {
        {"# x\ndesird_slip = 0.2\n",
         "s.toml:2: desird_slip: unknown key; did you mean desired_slip?"},
        {"desired_slip = \"0.2\"\n", "s.toml:1: desired_slip: expected a number, got a string"},
        {"desired_slip = [0.2]\n", "s.toml:1: desired_slip: expected a number, got an array"},
        {"name = 3\n", "s.toml:1: name: expected a string, got a number"},
        {"epsilon = nan\n", "s.toml:1: epsilon: not a finite number"},
        {"wheel_load = -inf\n", "s.toml:1: wheel_load: not a finite number"},
        {"wheel_load = 1e39\n", "s.toml:1: wheel_load: out of the range of a single"},
        {"\n[friction]\n" + points(25), "s.toml:3: friction.slip: 25 points; a table has 2 to 24"},
        {"[friction]\n" + points(1), "s.toml:2: friction.slip: 1 points; a table has 2 to 24"},
        {"[friction]\nslip = [0, 0.2, 0.2]\ncoefficient = [0, 1, 1]\n",
         "s.toml:2: friction.slip[2]: 0.2 is not above the point before, 0.2: slip points must "
         "increase"},
        {"[friction]\nslip = [0, 1]\ncoefficient = [0, 1, 1]\n",
         "s.toml:3: friction.coefficient: 3 values for 2 slip points"},
        {"[friction]\nslip = [0, 1]\n", "s.toml:1: friction: no coefficient"},
        {"[friction]\nslip = [0, 1]\ncoefficient = [0, 1]\nmu = 2\n",
         "s.toml:4: friction.mu: unknown key"},
        {"surface = \"dry\"\n[friction]\n" + points(3),
         "s.toml:2: friction: a scenario gives surface or [friction], not both"},
        {"friction_curve = \"burckhardt\"\n[friction]\n" + points(3),
         "s.toml:2: friction: a scenario gives [friction] or another friction_curve than table, "
         "not both"},
        {"friction_curve = \"pacejka\"\n",
         "s.toml:1: friction_curve: expected one of: table burckhardt magic_formula; got "
         "'pacejka'"},
        {"burckhardt_c4 = -0.01\n", "s.toml:1: burckhardt_c4: -0.01: must not be negative"},
        {"surface = \"mud\"\n",
         "s.toml:1: surface: unknown surface 'mud'; known: burckhardt-dry burckhardt-ice "
         "burckhardt-snow burckhardt-wet default dry ice magic-dry magic-ice magic-snow "
         "magic-wet snow wet"},
        {"desired_slip = \n", "s.toml:1:16: "},
        {"desired_slip = 0.2\ndesired_slip = 0.3\n", "s.toml:2:"},
        // values out of the model's sense
        {"wheel_radius = 0\n",
         "s.toml:1: wheel_radius: 0: must be above 0, the model divides by it"},
        {"epsilon = 0.0\n",
         "s.toml:1: epsilon: 0: must be above 0, it keeps the slip's divisor from 0"},
        {"integrator_step = -0.05\n", "s.toml:1: integrator_step: -0.05: must be above 0"},
        {"integrator_step = 1e-20\ncontroller_period = 1\n",
         "s.toml:2: controller_period: controller_period 1 is more than 10^8 steps of "
         "integrator_step 1e-20"},
        {"integrator_step = 0.01\ncontroller_period = 0.025\n",
         "s.toml:2: controller_period: controller_period 0.025 is not a whole multiple of "
         "integrator_step 0.01"},
        {"valve_delay = 51.3\n",
         "s.toml:1: valve_delay: valve_delay 51.3 s is more than 1024 of the controller's "
         "samples of 0.05 s"},
        {"pressure_lag_time_constant = 0\n",
         "s.toml:1: pressure_lag_time_constant: 0: must be above 0, the pole divides by it"},
        {"integrator_step = 1e9\n",
         "s.toml:1: integrator_step: 1e+09: must be from 1e-30 to below 1e9"},
        {"integrator_step = 9e-31\n",
         "s.toml:1: integrator_step: 9e-31: must be from 1e-30 to below 1e9"},
        {"initial_vehicle_speed = -5\n",
         "s.toml:1: initial_vehicle_speed: -5: must not be negative"},
        {"\ninitial_wheel_speed = -1\n", "s.toml:2: initial_wheel_speed: -1: must not be negative"},
        {"pressure_min = -1\n", "s.toml:1: pressure_min: -1: must not be negative"},
        {"pressure_max = 10\npressure_min = 20\n",
         "s.toml:1: pressure_max: pressure_min 20 is above pressure_max 10"},
        {"initial_vehicle_speed = 1200\n",
         "s.toml:1: initial_vehicle_speed: initial_vehicle_speed 1200 is outside 0 to 1000 "
         "(vehicle_speed_min, vehicle_speed_max)"},
        {"vehicle_speed_max = 50\n",
         "s.toml:1: vehicle_speed_max: initial_vehicle_speed 88 is outside 0 to 50 "
         "(vehicle_speed_min, vehicle_speed_max)"},
        {"desired_slip = 1.5\n", "s.toml:1: desired_slip: 1.5: must be within 0 to 1"},
    };
    for (const auto& [text, message] : cases) {
        try {
            parsed(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const ScenarioError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, message.size()), message) << text;
        }
    }
}

TEST(Scenario, SettingsApplyAfterTheFileAndAreCheckedAlike) {
    Scenario s;
    parseScenario(s, "desired_slip = 0.1\nsurface = \"dry\"\n", "s.toml");
    applySetting(s, "desired_slip=0.3");
    applySetting(s, "surface=ice");
    applySetting(s, "name=icy");
    finishScenario(s);
    EXPECT_EQ(bits(s.parameters.desiredSlip), bits(0.3f));
    EXPECT_EQ(s.surface, "ice");
    EXPECT_EQ(s.name, "icy");

    const std::pair<const char*, std::string> cases[] = {
        {"desired_slip", "--set desired_slip: expected NAME=VALUE"},
        {"=3", "--set =3: expected NAME=VALUE"},
        {"desired_slip=abc",
         "--set desired_slip=abc: desired_slip: expected a finite number, got 'abc'"},
        {"desired_slip=nan", "--set desired_slip=nan: desired_slip: expected a finite number"},
        {"desired_slip=inf", "--set desired_slip=inf: desired_slip: expected a finite number"},
        {"desired_slip=0.2x", "--set desired_slip=0.2x: desired_slip: expected a finite number"},
        // finite numbers, which no single holds
        {"wheel_load=1e39",
         "--set wheel_load=1e39: wheel_load: 1e39: out of the range of a single"},
        {"initial_pressure=-1e-50",
         "--set initial_pressure=-1e-50: initial_pressure: -1e-50: out of the range of a single"},
        {"slip=0.2", "--set slip=0.2: slip: unknown parameter"},
        {"surface=mud", "--set surface=mud: surface: unknown surface 'mud'"},
        {"friction=1", "--set friction=1: friction: a table"},
        {"wheel_radius=0", "--set wheel_radius=0: wheel_radius: 0: must be above 0"},
    };
    for (const auto& [setting, message] : cases) {
        try {
            Scenario scenario;
            applySetting(scenario, setting);
            finishScenario(scenario);
            ADD_FAILURE() << "accepted: " << setting;
        } catch (const ScenarioError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, message.size()), message);
        }
    }
}

// A mistyped key gets the nearest names wherever a key is read: a setting,
// a file, a surface's entry, a grid's axis, a sample's parameter.
TEST(Scenario, MistypedNamesGetTheNearest) {
    const std::vector<std::string_view> words = {"desired_slip", "magic_b", "magic_c", "mass"};
    const std::pair<std::string_view, std::string> nearest[] = {
        {"desred_slip", "; did you mean desired_slip?"},   // one dropped
        {"desried_slip", "; did you mean desired_slip?"},  // two swapped
        {"DESIRED_SLIP", "; did you mean desired_slip?"},  // case aside
        {"magic_x", "; did you mean magic_b or magic_c?"},
        {"mas", "; did you mean mass?"},
        {"slip", ""},  // too far from any
        {"desired_slip", ""},
        {"", ""},
    };
    for (const auto& [name, said] : nearest) EXPECT_EQ(didYouMean(name, words), said) << name;

    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] {
             Scenario s;
             applySetting(s, "sufrace=dry");
         },
         "--set sufrace=dry: sufrace: unknown parameter; did you mean surface?"},
        {[] {
             Scenario s;
             parseScenario(s, "wheel_raduis = 1\n", "s.toml");
         },
         "s.toml:1: wheel_raduis: unknown key; did you mean wheel_radius?"},
        {[] {
             Scenario s;
             parseScenario(s, "unit = \"si\"\n", "s.toml");
         },
         "s.toml:1: unit: unknown key; did you mean units?"},
        {[] {
             Scenario s;
             parseScenario(s, "[friction]\nslip = [0, 1]\ncoefficients = [0, 1]\n", "s.toml");
         },
         "s.toml:3: friction.coefficients: unknown key; did you mean coefficient?"},
        {[] { parseAxis("initial_vehicle_sped=1,2"); },
         "--grid initial_vehicle_sped=1,2: initial_vehicle_sped: unknown parameter; did you mean "
         "initial_vehicle_speed?"},
        {[] { parseVaried("surfaces=choice(dry)"); },
         "--vary surfaces=choice(dry): surfaces: unknown parameter; did you mean surface?"},
    };
    for (const auto& [make, message] : cases) {
        try {
            make();
            ADD_FAILURE() << "accepted: " << message;
        } catch (const ScenarioError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(Scenario, FilesThatCannotBeReadAreRefused) {
    char folder[] = "/tmp/tarvel-scenario-test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder, file = dir + "/wet-road.toml";
    std::ofstream(file) << "desired_slip = 0.15\n";
    Scenario s;
    loadScenario(s, file);
    EXPECT_EQ(s.name, "wet-road");  // the stem, unless the file names it
    EXPECT_EQ(s.origin[3], file + ":1");

    const std::pair<std::string, std::string> cases[] = {
        {dir + "/missing.toml", dir + "/missing.toml: cannot open: No such file or directory"},
        {dir, dir + ": cannot read: not a regular file"},
    };
    for (const auto& [path, message] : cases) {
        try {
            Scenario scenario;
            loadScenario(scenario, path);
            ADD_FAILURE() << "accepted: " << path;
        } catch (const ScenarioError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
    if (geteuid() != 0) {  // root reads anything
        chmod(file.c_str(), 0);
        try {
            Scenario scenario;
            loadScenario(scenario, file);
            ADD_FAILURE() << "read an unreadable file";
        } catch (const ScenarioError& error) {
            EXPECT_EQ(error.what(), file + ": cannot open: Permission denied");
        }
    }
    std::filesystem::remove_all(dir);
}

// Runs f on a thread with a stack of 1 MiB, as small as a sweep's worker
// may have.
template <typename F>
void onSmallStack(F f) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1 << 20);
    pthread_t thread;
    auto run = [](void* f) -> void* {
        (*static_cast<F*>(f))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &f), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

std::string repeated(const std::string& part, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part;
    return text;
}

// Text that drove the TOML reader into recursion that overflows the stack,
// or to undefined behaviour and failed assertions, is refused before it
// reads it, with the place of the first byte at fault.
TEST(Scenario, HostileTextIsRefusedBeforeTheTomlReader) {
    const std::string deep = "keys, tables and arrays nested more than 32 deep";
    const std::string keyCharacters = "a key takes letters, digits, '_' and '-', or quotes";
    auto control = [](const std::string& code) {
        return "a control character U+" + code + ", which TOML takes only escaped in a string";
    };
    const std::pair<std::string, std::string> cases[] = {
        // about 600 KB each, under the reader's 1 MiB
        {"a" + repeated(".a", 300000) + "=1\n", "s.toml:1:65: " + deep},
        {"[a" + repeated(".a", 300000) + "]\n", "s.toml:1:66: " + deep},
        {"[[a" + repeated(".a", 300000) + "]]\n", "s.toml:1:65: " + deep},
        {"a = {b" + repeated(".b", 300000) + " = 1}\n", "s.toml:1:66: " + deep},
        {repeated("\"a\".", 150000) + "a = 1\n", "s.toml:1:129: " + deep},
        {"a = " + repeated("{b = ", 100000) + "1" + repeated("}", 100000) + "\n",
         "s.toml:1:81: " + deep},
        {"a = " + repeated("[", 300000) + repeated("]", 300000) + "\n", "s.toml:1:36: " + deep},
        {"x = [" + repeated("{a = [", 60000) + repeated("]}", 60000) + "]\n",
         "s.toml:1:66: " + deep},
        // a string that ends in quotes does not hide what follows it
        {"x = [\"\"\"a\"\"\"\", " + repeated("[", 300000) + repeated("]", 300000) + "]\n",
         "s.toml:1:46: " + deep},
        {"desired_slip\xc2\xa1= 0.1\n", "s.toml:1:13: " + keyCharacters},
        {"\n[+1, 2]\n", "s.toml:2:2: " + keyCharacters},
        {"desired_slip = 0.1 \xc3\xa4\n",
         "s.toml:1:20: a character outside ASCII, outside a string"},
        {"name = \"x\"\n\n\xff = 1\n", "s.toml:3:1: not UTF-8 text"},
        {"name = \"caf\xc3\"\n", "s.toml:1:12: not UTF-8 text"},
        // control characters, which toml++ asserts on where a value ends
        // before one, wherever they are
        {"desired_slip = 1979-05-27 4\v", "s.toml:1:28: " + control("000B")},
        {std::string("name = \"a\0b\"\n", 13), "s.toml:1:10: " + control("0000")},
        {"# caf\xc3\xa9 \x7f\n", "s.toml:1:8: " + control("007F")},
        {"name = '''a\nb\x1b'''\n", "s.toml:2:2: " + control("001B")},
        {"a = 1\r\r\nb = 2\n", "s.toml:1:6: a carriage return not before a line feed"},
        // a date, its T and no time, which toml++ asserts it reads there
        {"x = [1979-05-27T$0:32:00.999-07:00]\n",
         "s.toml:1:17: a date's T is not followed by a time"},
        {"x = 1979-05-27t", "s.toml:1:16: a date's T is not followed by a time"},
    };
    for (const auto& [text, message] : cases) {
        onSmallStack([&, &text = text, &message = message] {
            try {
                parsed(text);
                ADD_FAILURE() << "accepted: " << text.substr(0, 40);
            } catch (const ScenarioError& error) {
                EXPECT_EQ(error.what(), message) << text.substr(0, 40);
            }
        });
    }
}

// What the check lets through: dotted and quoted keys, inline tables,
// strings and comments of any text, nesting up to the limit.
TEST(Scenario, CheckedTextStillReadsAsTomlDoes) {
    const Scenario dotted = parsed(
        "name = \"\"\"wet \"road\" # \xc3\xa4\"\"\"\"\n"
        "friction.slip = [0, 0.5, # a comment \xc3\xa4\n  1]\n"
        "\"friction\" . 'coefficient' = [0, 1, 0.5]\n");
    EXPECT_EQ(dotted.name, "wet \"road\" # \xc3\xa4\"");
    EXPECT_EQ(dotted.parameters.friction.count, 3);
    EXPECT_EQ(bits(dotted.parameters.friction.friction[2]), bits(0.5f));
    const Scenario inlined = parsed("friction = {slip = [0, 1], 'coefficient' = [0, 1]}\n");
    EXPECT_EQ(inlined.surface, "custom");
    const Scenario tabs = parsed("\tdesired_slip\t=\t0.25\t# a tab\t\r\nname = 'a\tb'\n");
    EXPECT_EQ(bits(tabs.parameters.desiredSlip), bits(0.25f));
    EXPECT_EQ(tabs.name, "a\tb");
    // 32 levels are read (and refused as a key no scenario has), 33 are not
    for (const auto& [levels, message] :
         {std::pair<int, std::string>{32, "s.toml:1: a: unknown key"},
          {33, "s.toml:1:65: keys, tables and arrays nested more than 32 deep"}}) {
        try {
            parsed("a" + repeated(".a", levels - 1) + " = 1\n");
            ADD_FAILURE() << levels;
        } catch (const ScenarioError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

// A derived value that is not finite is blamed on the setting that made it
// so, whatever the order of the settings; a key in a message is cut short.
TEST(Scenario, DerivedValuesAreFiniteAndBlamedOnTheirSetting) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"wheel_radius=1e-39", "initial_vehicle_speed=0"},
         "--set wheel_radius=1e-39: wheel_radius: 1e-39: gives inverse_radius inf, not a finite "
         "number"},
        {{"initial_vehicle_speed=0", "wheel_radius=1e-39"},
         "--set wheel_radius=1e-39: wheel_radius: 1e-39: gives inverse_radius inf, not a finite "
         "number"},
        {{"wheel_radius=1e-38"},
         "--set wheel_radius=1e-38: wheel_radius: 1e-38: gives initial_wheel_speed inf, not a "
         "finite number"},
        {{"inverse_radius=1e38"},
         "--set inverse_radius=1e38: inverse_radius: 1e+38: gives initial_wheel_speed inf, not a "
         "finite number"},
    };
    for (const auto& [settings, message] : cases) {
        try {
            Scenario scenario;
            for (const std::string& setting : settings) applySetting(scenario, setting);
            finishScenario(scenario);
            ADD_FAILURE() << "accepted: " << settings[0];
        } catch (const ScenarioError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
    try {
        parsed(std::string(1000000, 'k') + " = 1\n");
        ADD_FAILURE() << "accepted a key of 1 MB";
    } catch (const ScenarioError& error) {
        EXPECT_EQ(error.what(), "s.toml:1: " + std::string(80, 'k') + "...: unknown key");
    }
}

// A file of the system that says it is empty is read to its end all the same.
TEST(Scenario, AFileIsReadToItsEndWhateverSizeItReports) {
    struct stat status {};
    ASSERT_EQ(stat("/proc/self/status", &status), 0);
    ASSERT_EQ(status.st_size, 0);
    Scenario scenario;
    try {
        loadScenario(scenario, "/proc/self/status");
        ADD_FAILURE() << "read as empty";
    } catch (const ScenarioError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("/proc/self/status:1:", 0), 0u) << error.what();
    }
}

TEST(Scenario, ParseSingleAcceptsTomlDecimalsOnly) {
    float value = 0;
    const std::pair<const char*, std::uint32_t> good[] = {
        {"0.05", 0x3d4ccccd},     {"+1", 0x3f800000},         {"-0", 0x80000000},
        {"1_000", bits(1000.0f)}, {"2.2204e-16", 0x257ffea4}, {"1E2", bits(100.0f)}};
    for (const auto& [text, expected] : good) {
        ASSERT_TRUE(parseSingle(text, value)) << text;
        EXPECT_EQ(bits(value), expected) << text;
    }
    for (const char* text :
         {"", "nan", "inf", "-inf", "1e39", "0x10", "1__0", "_1", "1_", "1.5f", "++1", "+-1", " 1"})
        EXPECT_FALSE(parseSingle(text, value)) << text;
}

}  // namespace
