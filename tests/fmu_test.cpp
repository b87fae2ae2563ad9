// The FMU as an importer sees it: the archive unpacked, its description
// read, its library loaded with dlopen and driven through the standard's
// calls; its outputs against the model's run bit for bit, its refusals of
// calls out of order, its saved states and its instances side by side.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bits.hpp"
#include "fmu/Interface.hpp"
#include "fmu_importer.hpp"
#include "model/Tarvel_topLevel.hpp"
#include "process.hpp"
#include "sim/NumberText.hpp"
#include "sim/Run.hpp"
#include "sim/Scenario.hpp"
#include "sim/Trace.hpp"
#include "sim/Variables.hpp"

using namespace importer;

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;
using Rows = std::vector<sim::TracedPorts>;

// The archive, unpacked into a folder of its own for the test's process,
// which goes with it.
struct Unpacked {
    std::string folder;
    std::vector<std::string> entries;  // as the archive lists them
    // Pointers, because neither type can be built before the archive is unpacked; the constructor
    // fills them last.
    std::unique_ptr<Description> description;
    std::unique_ptr<Library> library;

    Unpacked() {
        // A writable array, as mkdtemp replaces the six X characters in place with the name it has
        // made.
        char name[] = "/tmp/tarvel-fmu-test.XXXXXX";
        if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder = name;
        const Finished listed = runToEnd(CMAKE_COMMAND, {"-E", "tar", "tf", TARVEL_FMU});
        std::stringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);) entries.push_back(line);
        // The tar command unpacks into the current folder, so chdir moves there first. The
        // archive's path is then resolved from that folder, which means it has to be absolute.
        const Finished unpacked = runToEnd(
            CMAKE_COMMAND, {"-E", "chdir", folder, CMAKE_COMMAND, "-E", "tar", "xf", TARVEL_FMU});
        // Checked after both commands have run, so the message carries the error output of listing
        // and unpacking together.
        if (listed.exitStatus != 0 || unpacked.exitStatus != 0)
            throw std::runtime_error("cannot unpack " TARVEL_FMU ": " + listed.err + unpacked.err);
        description = std::make_unique<Description>(folder + "/modelDescription.xml");
        library = std::make_unique<Library>(folder + "/binaries/" TARVEL_FMU_PLATFORM "/" +
                                            fmu::modelIdentifier + ".so");
    }
    ~Unpacked() {
        // Closes the library while its file still exists; left to the member's own destructor,
        // that would happen only after the folder is removed.
        library.reset();
        std::filesystem::remove_all(folder);
    }
};

// The static is built on the first call and shared by the tests of this process, so the archive is
// unpacked once. C++ guards the building of it, which matters when threads make the first call. If
// the constructor throws, the next call tries again.
Unpacked& fmu() {
    static Unpacked unpacked;
    return unpacked;
}

// The model's run of settings made as tarvel-trace --set makes them, after
// a scenario file where one is named.
Rows reference(const Settings& settings, long steps, const std::string& file = "") {
    sim::Scenario scenario;
    // The file goes in before the settings, so a setting replaces what the file says, the same
    // order the FMU is tested for.
    if (!file.empty()) sim::loadScenario(scenario, file);
    // Set after the file is loaded, so that no earlier choice of units lasts into the settings
    // applied next.
    scenario.units = sim::Units::model;
    for (const auto& [key, value] : settings)
        sim::applySetting(scenario, key, value, "--set " + key + "=" + value);
    // Comes after the last setting and before Run takes the parameters, since the run is built
    // from the finished scenario.
    sim::finishScenario(scenario);
    sim::Run run(scenario.parameters);
    Rows rows;
    run.advance(
        steps,
        [&](long, const sim::TracedPorts& ports) {
            // Rows are appended in step order, so rows[0] is step 1 and rows[n - 1] is step n, the
            // index the comparisons below use.
            rows.push_back(ports);
            return true;
        },
        [](long) { return true; });
    return rows;
}

// The outputs of the columns, read in one call as an importer reads them.
std::array<double, sim::columnCount> outputs(Instance& car) {
    std::array<Reference, sim::columnCount> references{};
    // Position i holds the reference of column i, so the values come back in column order and can
    // be compared with a TracedPorts by index.
    for (std::size_t i = 0; i < sim::columnCount; ++i) references[i] = car.ref(fmu::outputName(i));
    std::array<double, sim::columnCount> values{};
    EXPECT_EQ(fmu().library->f.getReal(car.c, references.data(), references.size(), values.data()),
              ok)
        << car.log.all();
    return values;
}

// Each output is a single, and the model's, to the bit.
void expectPorts(Instance& car, const sim::TracedPorts& expected, const std::string& where) {
    const auto values = outputs(car);
    for (std::size_t i = 0; i < sim::columnCount; ++i) {
        // FMI passes reals as double while the model computes in single precision. Widening 0.1f
        // and narrowing it again gives the same number and passes; the double 0.1 would change on
        // the way and fail the first check. The second check compares bit patterns and so also
        // tells -0 from 0, which an ordinary comparison takes as equal.
        const float single = static_cast<float>(values[i]);
        EXPECT_EQ(static_cast<double>(single), values[i]) << sim::columns[i].name << " " << where;
        EXPECT_EQ(bits(single), bits(expected[i])) << sim::columns[i].name << " " << where;
    }
}

// Sets each setting through the description: a number as a Real, a name as
// an item of its enumeration.
void apply(Instance& car, const Settings& settings) {
    const Description& d = *fmu().description;
    for (const auto& [key, value] : settings) {
        const Variable& v = d[key];
        // An enumeration is set as an Integer, with the item's number looked up in the description
        // under the variable's declared type. Anything else is parsed as a number, so "100" is set
        // as 100.0.
        const int status = v.type == "Enumeration"
                               ? car.setInteger(key, d.item(v.declaredType, value))
                               : car.setReal(key, std::strtod(value.c_str(), nullptr));
        // The first refusal ends this function but not the test that called it.
        ASSERT_EQ(status, ok) << key << "=" << value << "\n" << car.log.all();
    }
}

// What a tool that writes every start value does.
void writeEveryStart(Instance& car) {
    for (const Variable& v : fmu().description->variables) {
        // Inputs and outputs also stand in the list of variables; only parameters are written.
        if (v.causality != "parameter") continue;
        // Stays ok where none of the four types below matches, so such a variable is passed over
        // without a failure.
        int status = ok;
        if (v.type == "Real") status = car.setReal(v.name, std::strtod(v.start.c_str(), nullptr));
        if (v.type == "Enumeration") status = car.setInteger(v.name, std::stoi(v.start));
        if (v.type == "Boolean") status = car.setBoolean(v.name, v.start == "true");
        if (v.type == "String") status = car.setString(v.name, v.start.c_str());
        ASSERT_EQ(status, ok) << v.name << "\n" << car.log.all();
    }
}

// steps model steps in communication steps of size, from time 0, against
// the rows.
void expectRun(Instance& car, const Rows& rows, double size, long every) {
    // Before any doStep the outputs already show the first row, because both stand for the
    // starting state.
    expectPorts(car, rows[0], "at the start");
    // k counts communication steps and n the model steps done at the end of each. With size 0.1
    // and every 2 over 400 rows, the first call is doStep(0, 0.1) and is compared with rows[1],
    // step 2; the last has k = 199 and n = 400. The time is a product and not a running sum, so
    // rounding does not build up.
    for (long n = every, k = 0; n <= static_cast<long>(rows.size()); n += every, ++k) {
        ASSERT_EQ(car.doStep(k * size, size), ok) << car.log.all();
        ASSERT_EQ(car.integer("step"), n);
        expectPorts(car, rows[static_cast<std::size_t>(n - 1)], "step " + std::to_string(n));
        // Stops at the first step that differs instead of reporting the remaining ones too.
        // HasFailure covers the whole test, so after a failure in an earlier case this returns
        // after one step.
        if (testing::Test::HasFailure()) return;
    }
}

// The category must match exactly and the fragment may stand anywhere in the text. Any message in
// the log counts, not just the last, so a test that repeats a check clears the log in between.
bool said(Log& log, const std::string& category, const std::string& fragment) {
    std::lock_guard<std::mutex> lock(log.mutex);
    for (const Message& m : log.messages)
        if (m.category == category && m.text.find(fragment) != std::string::npos) return true;
    return false;
}

TEST(Fmu, ArchiveHoldsTheDescriptionAndTheLibraryAlone) {
    // A set, because the order in which the archive lists its entries does not matter. Folder
    // entries would count as extra and fail the comparison.
    const std::set<std::string> entries(fmu().entries.begin(), fmu().entries.end());
    const std::set<std::string> expected = {
        "modelDescription.xml", std::string("binaries/" TARVEL_FMU_PLATFORM "/") + "tarvel.so"};
    EXPECT_EQ(entries, expected);
    // Wrapped in std::string so that the text is compared and not the two pointers.
    EXPECT_EQ(std::string(fmu().library->f.getVersion()), "2.0");
    EXPECT_EQ(std::string(fmu().library->f.getTypesPlatform()), "default");
    // the model exchange interface is not offered, nor anything of the library's own
    EXPECT_FALSE(fmu().library->has("fmi2GetDerivatives"));
    EXPECT_FALSE(fmu().library->has("_ZN3sim16shortestDecimalEf"));
}

TEST(Fmu, DescriptionHoldsTheTableOfVariables) {
    const Description& d = *fmu().description;
    const ModelParameters defaults;
    std::set<Reference> references;
    // insert reports false for a reference already seen, so this requires value references to be
    // unique across all variables, whatever their type.
    for (const Variable& v : d.variables) EXPECT_TRUE(references.insert(v.reference).second);
    for (std::size_t i = 0; i < sim::parameterCount; ++i) {
        const sim::Parameter& row = sim::parameters[i];
        const Variable& v = d[row.key];
        EXPECT_EQ(v.causality, "parameter") << row.key;
        // A parameter with a list of choices is an enumeration, and its first choice must be the
        // item with value 0. The loop then moves on, because the unit, start and limit checks
        // below are for Reals.
        if (row.choices != nullptr) {
            EXPECT_EQ(v.type, "Enumeration") << row.key;
            EXPECT_EQ(d.item(v.declaredType, std::string(sim::choiceName(row, 0))), 0);
            continue;
        }
        EXPECT_EQ(v.type, "Real") << row.key;
        EXPECT_EQ(v.unit, row.unit) << row.key;
        // Compared as text: a start written 0.20 would fail where the expected text is 0.2,
        // although both are the same number.
        EXPECT_EQ(v.start, sim::shortestDecimal(defaults.*row.field)) << row.key;
        EXPECT_EQ(v.variability, fmu::tunable(i) ? "tunable" : "fixed") << row.key;
        if (row.rule == sim::Rule::unitInterval) {
            EXPECT_EQ(v.min + " " + v.max, "0 1");
        }
        if (row.rule == sim::Rule::notNegative) {
            EXPECT_EQ(v.min, "0");
        }
    }
    // every column an output of its unit, and every unit defined once
    std::string outputIndices;
    // Collects the indices as one string with a space before each, such as " 7 8 9". Comparing it
    // below with the lists of unknowns checks their members and their order at once.
    for (const Variable& v : d.variables)
        if (v.causality == "output") outputIndices += " " + std::to_string(v.index);
    for (std::size_t i = 0; i < sim::columnCount; ++i) {
        const sim::Column& column = sim::columns[i];
        const Variable& v = d[fmu::outputName(i)];
        EXPECT_EQ(v.causality + " " + v.type + " " + v.unit,
                  std::string("output Real ") + column.unit);
    }
    EXPECT_EQ(d["step"].causality + " " + d["step"].type, "output Integer");
    EXPECT_EQ(d["brake_command"].causality, "input");
    std::set<std::string> units;
    // A unit name defined a second time makes insert report false.
    for (const std::string& tag : tags(d.text, "Unit"))
        EXPECT_TRUE(units.insert(attributes(tag)["name"]).second);
    for (const Variable& v : d.variables)
        if (!v.unit.empty()) {
            EXPECT_EQ(units.count(v.unit), 1u) << v.name;
        }
    // the outputs, and at the start the outputs, are the unknowns
    for (const char* list : {"Outputs", "InitialUnknowns"}) {
        // Cuts out the text between the list's opening and closing tags, so that the unknowns of
        // the one list are not counted for the other.
        const std::size_t at = d.text.find(std::string("<") + list + ">");
        const std::string block = d.text.substr(at, d.text.find(std::string("</") + list) - at);
        std::string indices;
        for (const std::string& tag : tags(block, "Unknown"))
            indices += " " + attributes(tag)["index"];
        EXPECT_EQ(indices, outputIndices) << list;
    }
    EXPECT_EQ(d.stepSize, "0.05");
}

TEST(Fmu, StepsPrintTheModelsLinesAndGiveItsPortsBitForBit) {
    Instance car(*fmu().library, *fmu().description);
    // The stop time of 20 s is 400 steps of 0.05 s, which the refused step at the end of this test
    // relies on.
    car.initialise(0, 20);
    ASSERT_EQ(car.exitInitialisation(), ok) << car.log.all();
    // at the start the outputs are those of the first step: the starting state
    EXPECT_EQ(car.integer("step"), 1);
    const Rows rows = reference({}, 400);
    // The path is relative, so the test has to run in the folder that holds data. A file that is
    // not found gives empty lines, and the first comparison fails.
    std::stringstream golden(fileText("data/tarvel_first_400_lines.txt"));
    expectPorts(car, rows[0], "at the start");
    for (long n = 1; n <= 400; ++n) {
        ASSERT_EQ(car.doStep((n - 1) * 0.05, 0.05), ok) << car.log.all();
        ASSERT_EQ(car.integer("step"), n);
        char line[64];
        // The output is narrowed to single precision before printing, so the six decimals come
        // from the model's own value.
        std::snprintf(line, sizeof line, "%f", static_cast<float>(car.real("wheel_speed")));
        std::string expected;
        std::getline(golden, expected);
        ASSERT_EQ(line, expected) << "line " << n;
        expectPorts(car, rows[static_cast<std::size_t>(n - 1)], "step " + std::to_string(n));
    }
    // the stop time is the default experiment's: 400 steps
    EXPECT_EQ(car.doStep(20, 0.05), error);
    EXPECT_TRUE(said(car.log, "logStatusError", "beyond the stop time 20 s")) << car.log.all();
    // The refused step before this is an error and not a fatal one: the instance still accepts
    // terminate.
    EXPECT_EQ(fmu().library->f.terminate(car.c), ok);
}

#ifdef TRACE_EXECUTABLE
TEST(Fmu, DesiredSlipSetInInitialisationGivesTarvelTracesRows) {
    const Finished trace =
        runToEnd(TRACE_EXECUTABLE, {"--set", "desired_slip=0.1", "--steps", "400"});
    ASSERT_EQ(trace.exitStatus, 0) << trace.err;
    std::stringstream csv(trace.out);
    std::string row;
    std::getline(csv, row);  // the header

    Instance car(*fmu().library, *fmu().description);
    car.initialise();
    ASSERT_EQ(car.setReal("desired_slip", 0.1), ok);
    ASSERT_EQ(car.exitInitialisation(), ok) << car.log.all();
    for (long n = 1; n <= 400; ++n) {
        ASSERT_EQ(car.doStep((n - 1) * 0.05, 0.05), ok) << car.log.all();
        // Rebuilds the row the trace program writes: the step number, the clock's text for that
        // step, then the shown columns, separated by commas.
        std::string expected = std::to_string(n) + "," + sim::StepClock().text(n);
        const auto values = outputs(car);
        // shownColumns gives a bit mask with bit c for column c. The shift binds tighter than the
        // &, so the condition picks out that single bit.
        for (std::size_t c = 0; c < sim::columnCount; ++c)  // the columns the trace writes
            if (sim::shownColumns(ModelParameters{}) >> c & 1u)
                expected += "," + sim::shortestDecimal(static_cast<float>(values[c]));
        std::getline(csv, row);
        ASSERT_EQ(row, expected);
    }
}
#endif

// Settings made in initialisation, against the model's run of the same
// settings as tarvel-trace --set makes them; communication steps of one or
// more model steps.
TEST(Fmu, SettingsInInitialisationAreTarvelTracesSettings) {
    // size and every must agree with the case's own step settings. In the study case the
    // integrator step is 0.01 s, so a communication step of 0.05 s holds 5 model steps; with the
    // step of 0.05 s, 0.1 s holds 2.
    struct Case {
        const char* what;
        Settings settings;
        double size;  // the communication step
        long every;   // model steps in it
        bool everyStartFirst = false;
        bool surfaces = false;  // needs the published surfaces
    };
    const Case cases[] = {
        {"a number and a surface",
         {{"initial_vehicle_speed", "100"}, {"surface", "wet"}},
         0.05,
         1,
         false,
         true},
        {"the study's way, five steps a communication step",
         {{"integrator_limits", "state"},
          {"integrator_step", "0.01"},
          {"controller_period", "0.05"}},
         0.05,
         5},
        {"the plant: a grade, load transfer on the rear axle, drag, a valve's dead time",
         {{"road_grade", "0.05"},
          {"cg_height", "2"},
          {"axle", "rear"},
          {"drag_area", "5"},
          {"valve_delay", "0.1"}},
         0.05,
         1},
        {"a curve, two steps a communication step",
         {{"surface", "magic-dry"}},
         0.1,
         2,
         false,
         true},
        // a tool that writes every start value first changes nothing: the
        // values that follow the wheel radius still follow it
        {"every start written, then the wheel radius", {{"wheel_radius", "1.5"}}, 0.05, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifndef TARVEL_SCENARIOS
        // In a build without scenarios these cases are passed over, and the test still reports
        // success for the others.
        if (c.surfaces) continue;
#endif
        // A new instance for each case, so no setting of one case carries over into the next.
        Instance car(*fmu().library, *fmu().description);
        car.initialise();
        // Comes before apply, since the case's own settings must be the last ones written.
        if (c.everyStartFirst) writeEveryStart(car);
        apply(car, c.settings);
        // a step the model cannot integrate well is a warning
        ASSERT_LE(car.exitInitialisation(), warning) << car.log.all();
        expectRun(car, reference(c.settings, 400), c.size, c.every);
    }
}

#ifdef TARVEL_SCENARIOS
TEST(Fmu, ScenarioFileIsReadBeforeTheParameters) {
    const std::string file = "../tools/scenario/examples/wet-road.toml";
    Instance car(*fmu().library, *fmu().description);
    car.initialise();
    ASSERT_EQ(car.setString("scenario", file.c_str()), ok);
    ASSERT_EQ(car.setReal("initial_pressure", 10), ok);
    // start values written after it leave the file's values as they are
    writeEveryStart(car);
    // The pass over the start values has written initial_pressure back to its start, so the 10 is
    // set once more, and the file's name with it.
    ASSERT_EQ(car.setString("scenario", file.c_str()), ok);
    ASSERT_EQ(car.setReal("initial_pressure", 10), ok);
    ASSERT_EQ(car.exitInitialisation(), ok) << car.log.all();
    // The expected run loads the same file and then sets the pressure, so a match shows that the
    // FMU lets the parameter win over the file.
    expectRun(car, reference({{"initial_pressure", "10"}}, 400, file), 0.05, 1);
    // after initialisation a parameter reads as the run has it
    EXPECT_EQ(static_cast<float>(car.real("desired_slip")), 0.12f);

    Instance missing(*fmu().library, *fmu().description);
    missing.initialise();
    ASSERT_EQ(missing.setString("scenario", "no/such.toml"), ok);
    // Setting the name of a file that does not exist was accepted above; the failure comes when
    // initialisation ends, and its message must name the file.
    EXPECT_EQ(missing.exitInitialisation(), error);
    EXPECT_TRUE(said(missing.log, "logStatusError", "no/such.toml")) << missing.log.all();
}
#endif

// Calls out of the standard's order, and values the model cannot take: an
// error status and a message that says why, and the instance unchanged.
TEST(Fmu, CallsOutOfOrderAndBadValuesAreRefused) {
    const Functions& f = fmu().library->f;
    auto initialised = [](Instance& car) {
        car.initialise();
        EXPECT_EQ(car.exitInitialisation(), ok);
    };
    // call brings a fresh instance into the situation and returns the status of its last call, the
    // one to be refused. said is a fragment that the message of that call must contain.
    struct Case {
        const char* what;
        std::function<int(Instance&)> call;
        const char* said;
    };
    const Case cases[] = {
        {"a step before initialisation", [](Instance& car) { return car.doStep(0, 0.05); },
         "before initialisation ends"},
        {"a step in initialisation",
         [](Instance& car) {
             car.initialise();
             return car.doStep(0, 0.05);
         },
         "before initialisation ends"},
        {"initialisation left before it is entered",
         [](Instance& car) { return car.exitInitialisation(); }, "outside initialisation mode"},
        {"initialisation entered twice",
         [&](Instance& car) {
             car.initialise();
             return f.enterInitializationMode(car.c);
         },
         "called twice"},
        {"the experiment set up in initialisation",
         [&](Instance& car) {
             car.initialise();
             return f.setupExperiment(car.c, 0, 0, 0, 0, 0);
         },
         "before initialisation"},
        {"an output before initialisation",
         [&](Instance& car) {
             const Reference r = car.ref("wheel_speed");
             double v;
             return f.getReal(car.c, &r, 1, &v);
         },
         "known from initialisation on"},
        {"a value reference of no variable",
         [&](Instance& car) {
             const Reference r = 9999;
             double v;
             return f.getReal(car.c, &r, 1, &v);
         },
         "no variable has the value reference 9999"},
        {"a Real read of an Integer",
         [&](Instance& car) {
             initialised(car);
             // step exists but is an Integer, so this reference is known and yet refused by
             // getReal, unlike the 9999 in the case before.
             const Reference r = car.ref("step");
             double v;
             return f.getReal(car.c, &r, 1, &v);
         },
         "step (value reference"},
        {"an output set", [](Instance& car) { return car.setReal("slip", 0.5); }, "an output"},
        {"a fixed parameter set while the model runs",
         [&](Instance& car) {
             initialised(car);
             return car.setReal("initial_vehicle_speed", 50);
         },
         "initial_vehicle_speed is fixed"},
        {"a value out of its rule, found when initialisation ends",
         [](Instance& car) {
             car.initialise();
             // In initialisation the 2 is taken without complaint, since the rule is applied only
             // when that mode ends; RefusedCallsChangeNothing checks the ok of this same call.
             car.setReal("desired_slip", 2);
             return car.exitInitialisation();
         },
         "desired_slip: 2: must be within 0 to 1"},
        {"a starting value outside its limits",
         [](Instance& car) {
             car.initialise();
             car.setReal("initial_pressure", 2000);
             return car.exitInitialisation();
         },
         "initial_pressure 2000 is outside 0 to 1500"},
        {"a tuned value out of its rule",
         [](Instance& car) {
             car.initialise();
             car.exitInitialisation();
             // Once the model runs there is no later check to wait for, so here the setter itself
             // must refuse the value.
             return car.setReal("desired_slip", -0.5);
         },
         "must be within 0 to 1"},
        {"a number that is none", [](Instance& car) { return car.setReal("mass", NAN); }, "mass: "},
        {"a communication step of no whole number of steps",
         [](Instance& car) {
             car.initialise();
             car.exitInitialisation();
             // 0.07 / 0.05 = 1.4, which is the number the message gives.
             return car.doStep(0, 0.07);
         },
         "a communication step of 0.07 s is 1.4 of the model's steps of 0.05 s"},
        {"a communication step of 0",
         [&](Instance& car) {
             initialised(car);
             return car.doStep(0, 0);
         },
         "above 0"},
        {"a step from another time",
         [&](Instance& car) {
             initialised(car);
             return car.doStep(0.1, 0.05);
         },
         "at 0.1 s, but the FMU is at 0 s"},
        {"a step beyond the stop time",
         [](Instance& car) {
             car.initialise(0, 1);
             car.exitInitialisation();
             // 1.05 s is 21 whole model steps, so the length alone would be accepted and only the
             // stop time of 1 s stands against it.
             return car.doStep(0, 1.05);
         },
         "beyond the stop time 1 s"},
        {"a step after the run ended",
         [&](Instance& car) {
             initialised(car);
             f.terminate(car.c);
             return car.doStep(0, 0.05);
         },
         "the run has ended"},
        {"a brake command beyond -1 to 1",
         [](Instance& car) { return car.setReal("brake_command", 2); }, "outside -1 to 1"},
        {"an enumeration's value of no item",
         [](Instance& car) { return car.setInteger("integrator_limits", 5); },
         "5 is no item of its enumeration (0 to 1)"},
        {"a log category of none",
         [&](Instance& car) {
             const char* category = "logEverything";
             return f.setDebugLogging(car.c, 1, 1, &category);
         },
         "no log category 'logEverything'"},
        {"a null array", [&](Instance& car) { return f.getReal(car.c, nullptr, 1, nullptr); },
         "a null array"},
        {"a state this instance did not give out",
         [&](Instance& car) {
             // The address of a local variable is a valid pointer that the FMU cannot have handed
             // out as a state.
             int other = 0;
             return f.setFMUstate(car.c, &other);
         },
         "did not give out"},
        {"serialised bytes changed",
         [&](Instance& car) {
             void* state = nullptr;
             f.getFMUstate(car.c, &state);
             std::size_t size = 0;
             f.serializedFMUstateSize(car.c, state, &size);
             std::vector<char> bytes(size);
             f.serializeFMUstate(car.c, state, bytes.data(), size);
             // Flips a single bit in the middle of the buffer and leaves its length as it was, so
             // the change has to be noticed from the contents.
             bytes[bytes.size() / 2] ^= 1;
             void* read = nullptr;
             return f.deSerializeFMUstate(car.c, bytes.data(), size, &read);
         },
         "bytes were changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Logging is off for this instance, and the errors are expected in the log all the same.
        Instance car(*fmu().library, *fmu().description, "refused");
        EXPECT_EQ(c.call(car), error) << car.log.all();
        // An ASSERT, because back() on an empty vector is undefined. The list is read without the
        // mutex, as the refused call has returned and no other thread uses this log.
        ASSERT_FALSE(car.log.messages.empty());
        const Message& last = car.log.messages.back();
        EXPECT_EQ(last.instance, "refused");
        EXPECT_EQ(last.status, error);
        EXPECT_EQ(last.category, "logStatusError");
        EXPECT_NE(last.text.find(c.said), std::string::npos) << last.text;
    }
}

TEST(Fmu, RefusedCallsChangeNothing) {
    Instance car(*fmu().library, *fmu().description);
    car.initialise();
    ASSERT_EQ(car.setReal("desired_slip", 2), ok);
    ASSERT_EQ(car.exitInitialisation(), error);
    // still in initialisation: the value is mended and the run starts
    ASSERT_EQ(car.setReal("desired_slip", 0.1), ok);
    ASSERT_EQ(car.exitInitialisation(), ok) << car.log.all();
    const Rows rows = reference({{"desired_slip", "0.1"}}, 60);
    for (long n = 1; n <= 60; ++n) {
        // a bad step, a bad tuning and a fixed parameter between good steps
        ASSERT_EQ(car.doStep((n - 1) * 0.05, 0.025), error);
        ASSERT_EQ(car.setReal("pressure_min", 2000), error);
        ASSERT_EQ(car.setReal("integrator_step", 0.01), error);
        // The same time as the refused step above: had that call moved the clock, this one would
        // be refused as a step from another time.
        ASSERT_EQ(car.doStep((n - 1) * 0.05, 0.05), ok);
        expectPorts(car, rows[static_cast<std::size_t>(n - 1)], "step " + std::to_string(n));
    }
}

TEST(Fmu, InstantiationChecksTheGuidAndTheKind) {
    const Functions& f = fmu().library->f;
    Log log;
    const Callbacks callbacks{&Log::take, nullptr, nullptr, nullptr, &log};
    const std::string guid = fmu().description->guid;
    struct Case {
        const char* name;
        int kind;
        std::string guid;
        const char* said;
    };
    const Case cases[] = {
        {"car", coSimulation, "{00000000-0000-0000-0000-000000000000}", "is not this FMU's"},
        {"car", modelExchange, guid, "model exchange is not offered"},
        {" ", coSimulation, guid, "an instance needs a name"},
    };
    for (const Case& c : cases) {
        log.clear();
        // Called directly and not through Instance, whose constructor would turn the null into an
        // exception.
        EXPECT_EQ(f.instantiate(c.name, c.kind, c.guid.c_str(), nullptr, &callbacks, 0, 0),
                  nullptr);
        EXPECT_TRUE(said(log, "logStatusError", c.said)) << log.all();
    }
    // Without callbacks there is no logger to tell, so the null result is all that can be checked.
    EXPECT_EQ(f.instantiate("car", coSimulation, guid.c_str(), nullptr, nullptr, 0, 0), nullptr);
}

TEST(Fmu, TwoInstancesRunSideBySideInThreads) {
    const Settings slips[] = {{}, {{"desired_slip", "0.1"}}};
    std::vector<std::thread> threads;
    // One element per thread, each written by its own thread alone, so no lock is needed; they are
    // read only after both threads are joined.
    std::vector<std::string> failures(2);
    for (int i = 0; i < 2; ++i) {
        // i is captured by value, since the loop changes it while the thread runs. The rest is
        // captured by reference and outlives the threads because of the joins below.
        threads.emplace_back([&, i] {
            const Rows rows = reference(slips[i], 400);
            Instance car(*fmu().library, *fmu().description, i == 0 ? "first" : "second");
            car.initialise();
            apply(car, slips[i]);
            if (car.exitInitialisation() != ok) failures[i] = car.log.all();
            // the one importer's clock a sum, which drifts from the FMU's by
            // its roundings; the other's a product
            double time = 0;
            for (long n = 1; n <= 400 && failures[i].empty(); ++n, time += 0.05) {
                const double at = i == 0 ? time : (n - 1) * 0.05;
                if (car.doStep(at, 0.05) != ok) failures[i] = car.log.all();
                const auto values = outputs(car);
                for (std::size_t c = 0; c < sim::columnCount; ++c)
                    if (bits(static_cast<float>(values[c])) != bits(rows[n - 1][c]))
                        failures[i] =
                            std::string(sim::columns[c].name) + " at step " + std::to_string(n);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
}

// A state saved, the model stepped, the state restored and stepped again:
// the same bits; serialised, it goes into another instance too.
TEST(Fmu, StateSavedAndRestoredStepsTheSame) {
    const Functions& f = fmu().library->f;
    Instance car(*fmu().library, *fmu().description);
    car.initialise();
    ASSERT_EQ(car.setReal("desired_slip", 0.15), ok);
    ASSERT_EQ(car.exitInitialisation(), ok);
    // 240 steps of 0.05 s put the state to be saved at 12 s, in the middle of a run.
    for (long n = 1; n <= 240; ++n) ASSERT_EQ(car.doStep((n - 1) * 0.05, 0.05), ok);
    void* saved = nullptr;
    ASSERT_EQ(f.getFMUstate(car.c, &saved), ok);

    // Steps from 241 to 320 and keeps the outputs of those 80 steps. It always starts at 12 s, so
    // an instance whose restored state lacked the clock would refuse the first step.
    auto stepOn = [&](Instance& instance) {
        std::vector<std::array<double, sim::columnCount>> seen;
        for (long n = 241; n <= 320; ++n) {
            EXPECT_EQ(instance.doStep((n - 1) * 0.05, 0.05), ok) << instance.log.all();
            seen.push_back(outputs(instance));
        }
        return seen;
    };
    const auto first = stepOn(car);
    ASSERT_EQ(f.setFMUstate(car.c, saved), ok);
    // The count goes back from 320 to 240 with the state.
    EXPECT_EQ(car.integer("step"), 240);
    auto again = stepOn(car);
    // Compares the raw bytes of the doubles. Both lists hold 80 arrays of the same length, so the
    // size of the first serves for both.
    EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof first[0]), 0);

    std::size_t size = 0;
    // The size is asked for first because the caller provides the buffer that serializeFMUstate
    // fills.
    ASSERT_EQ(f.serializedFMUstateSize(car.c, saved, &size), ok);
    std::vector<char> bytes(size);
    ASSERT_EQ(f.serializeFMUstate(car.c, saved, bytes.data(), size), ok);
    // This instance is never initialised before the state is set: the state alone must bring it to
    // the point where it can step, parameters included.
    Instance other(*fmu().library, *fmu().description, "other");
    void* read = nullptr;
    ASSERT_EQ(f.deSerializeFMUstate(other.c, bytes.data(), size, &read), ok) << other.log.all();
    ASSERT_EQ(f.setFMUstate(other.c, read), ok);
    EXPECT_EQ(static_cast<float>(other.real("desired_slip")), 0.15f);
    again = stepOn(other);
    EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof first[0]), 0);
    // Each state is freed through the instance that gave it out, saved by car and read by other.
    EXPECT_EQ(f.freeFMUstate(car.c, &saved), ok);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(f.freeFMUstate(other.c, &read), ok);

    // a reset starts over, with the start values
    ASSERT_EQ(f.reset(other.c), ok);
    // The 0.15 that came in with the state is gone and the default is back.
    EXPECT_EQ(static_cast<float>(other.real("desired_slip")), 0.2f);
    // After a reset the instance is where it was when made, so it goes through initialisation
    // again before it can step.
    other.initialise();
    ASSERT_EQ(other.exitInitialisation(), ok);
    expectRun(other, reference({}, 50), 0.05, 1);
}

// A tunable parameter changed while the model runs takes effect from the
// next step, and what follows it follows: against the model's record
// changed in its blocks between the same steps.
TEST(Fmu, TunedParametersTakeEffectFromTheNextStep) {
    Instance car(*fmu().library, *fmu().description);
    car.initialise();
    ASSERT_EQ(car.exitInitialisation(), ok);
    Tarvel_topLevel model{};
    model.initialize();
    sim::NoLines lines;
    for (long n = 1; n <= 400; ++n) {
        // Both sides are changed after step 100 and before step 101, so step 101 is the first that
        // may differ from the default run.
        if (n == 101) {
            ASSERT_EQ(car.setReal("desired_slip", 0.1), ok) << car.log.all();
            model.desiredSlip.value = 0.1f;
        }
        if (n == 201) {
            ASSERT_EQ(car.setReal("mass", 60), ok) << car.log.all();
            // The model has no field for the mass itself, but a gain that follows from it: 60
            // gives -1 / 60, about -0.016667, worked out in single precision.
            model.inverseMass.gain = -1.0f / 60.0f;
        }
        ASSERT_EQ(car.doStep((n - 1) * 0.05, 0.05), ok);
        model.step(lines);
        expectPorts(car, sim::tracedPorts(model), "step " + std::to_string(n));
        if (HasFailure()) return;
    }
    // inverse_mass was not set here, so the value read must have followed the change of mass.
    EXPECT_EQ(static_cast<float>(car.real("inverse_mass")), -1.0f / 60.0f);
}

// What makes a parameter tunable: the fields initialize() stores for it (and
// for what follows it) are plain fields of blocks that no step writes, and
// none is a transfer function's or the table's, which a block takes into
// its working arrays on its first step alone.
TEST(Fmu, TunableParametersAreFieldsNoStepWrites) {
    // Copies the whole model as bytes, so that a stored value is found wherever it lies, without
    // naming its field.
    auto record = [](const Tarvel_topLevel& m) {
        std::vector<unsigned char> bytes(sizeof m);
        std::memcpy(bytes.data(), static_cast<const void*>(&m), sizeof m);
        return bytes;
    };
    auto initialised = [&](const ModelParameters& p) {
        Tarvel_topLevel m;
        // Zeroed first so that padding, and fields initialize() leaves alone, have the same bytes
        // in each record; otherwise leftover memory would look like a difference.
        std::memset(static_cast<void*>(&m), 0, sizeof m);
        m.initialize(p);
        return m;
    };
    const Tarvel_topLevel start = initialised(ModelParameters{});
    Tarvel_topLevel stepped = start;
    sim::NoLines lines;
    for (int n = 0; n < 400; ++n) stepped.step(lines);
    const auto before = record(start), after = record(stepped);
    // Turns the address of a member into its distance from the beginning of the model, which is
    // also its index in the byte records.
    auto offset = [&](const void* field) {
        return static_cast<std::size_t>(static_cast<const unsigned char*>(field) -
                                        reinterpret_cast<const unsigned char*>(&start));
    };
    const std::pair<std::size_t, std::size_t> lazy[] = {
        {offset(&start.brakePressureIntegrator), sizeof start.brakePressureIntegrator},
        {offset(&start.pressureLag), sizeof start.pressureLag},
        {offset(&start.wheelSpeedIntegrator), sizeof start.wheelSpeedIntegrator},
        {offset(&start.vehicleSpeedIntegrator), sizeof start.vehicleSpeedIntegrator},
        {offset(&start.stoppingDistanceIntegrator), sizeof start.stoppingDistanceIntegrator},
        {offset(&start.muSlipTable), sizeof start.muSlipTable},
    };
    for (const std::string_view key : fmu::tunableKeys)
        EXPECT_GE(sim::parameterIndex(key), 0) << key << " is no parameter";
    for (std::size_t i = 0; i < sim::parameterCount; ++i) {
        if (!fmu::tunable(i)) continue;
        const sim::Parameter& row = sim::parameters[i];
        SCOPED_TRACE(row.key);
        EXPECT_FALSE(row.study);
        ModelParameters changed;
        // Gives a value that differs from the default: 0.2 becomes 1.4 and 0 becomes 1. Only -1
        // would stay the same, and the count of stored bytes at the end would then be 0 and fail.
        changed.*row.field = changed.*row.field * 2 + 1;
        // Marks this one parameter as given, so that followUnset can work out those that follow
        // it.
        sim::SetParameters set{};
        set[i] = true;
        sim::followUnset(changed, set);
        const auto tuned = record(initialised(changed));
        int stored = 0;
        for (std::size_t b = 0; b < tuned.size(); ++b) {
            // A byte that is the same for both values is not touched by this parameter. The bytes
            // that differ are where it is stored; these must be the same after 400 steps and lie
            // in none of the lazy ranges.
            if (tuned[b] == before[b]) continue;
            ++stored;
            EXPECT_EQ(after[b], before[b]) << "a step writes byte " << b;
            for (const auto& [at, size] : lazy) EXPECT_FALSE(b >= at && b < at + size) << b;
        }
        EXPECT_GT(stored, 0) << "the model stores nothing of it";
        // what follows a tunable parameter is tunable
        for (std::size_t j = 0; j < sim::parameterCount; ++j)
            for (const char* from : sim::parameters[j].from)
                if (from != nullptr && std::string(from) == row.key) {
                    EXPECT_TRUE(fmu::tunable(j)) << sim::parameters[j].key;
                }
    }
}

// With external_command the pressure lag takes brake_command: always on, it
// brakes as a controller holding slip 1 does up to the wheel lock (but for
// the controller's own command, which the command column keeps); always
// off, the brake never comes on. Without it brake_command changes nothing.
TEST(Fmu, BrakeCommandFromOutsideDrivesThePressureLag) {
    // Makes a new instance for each run, sets the switch and the command in initialisation, and
    // returns the outputs of 400 steps, with step n at index n - 1.
    auto run = [](bool external, double command) {
        Instance car(*fmu().library, *fmu().description);
        car.initialise();
        EXPECT_EQ(car.setBoolean("external_command", external), ok);
        EXPECT_EQ(car.setReal("brake_command", command), ok);
        EXPECT_EQ(car.exitInitialisation(), ok);
        std::vector<std::array<double, sim::columnCount>> seen;
        for (long n = 1; n <= 400; ++n) {
            EXPECT_EQ(car.doStep((n - 1) * 0.05, 0.05), ok);
            seen.push_back(outputs(car));
        }
        return seen;
    };
    const Rows own = reference({}, 400), locking = reference({{"desired_slip", "1"}}, 400);
    // The first run is given a full command with the switch off, so that an FMU which used it
    // anyway would brake differently from its own controller.
    const auto ignored = run(false, 1), on = run(true, 1), off = run(true, -1);
    const std::size_t wheel = sim::column("wheel_speed"), command = sim::column("command"),
                      pressure = sim::column("brake_pressure");
    bool locked = false, controllerDisagreed = false;
    for (std::size_t n = 0; n < 400; ++n) {
        for (std::size_t c = 0; c < sim::columnCount; ++c) {
            EXPECT_EQ(bits(static_cast<float>(ignored[n][c])), bits(own[n][c]));
            // locked is updated at the end of the loop, so the step at which the wheel first
            // stands still is compared too, and the steps after it are not.
            if (!locked && c != command) {
                EXPECT_EQ(bits(static_cast<float>(on[n][c])), bits(locking[n][c]))
                    << sim::columns[c].name << " at step " << n + 1;
            }
        }
        // Looks for a step before the lock at which the controller's own command is -1 while the
        // outside command is 1. Only such a step shows that the brake followed the outside one.
        controllerDisagreed = controllerDisagreed || (!locked && on[n][command] == -1.0);
        EXPECT_EQ(off[n][pressure], 0.0) << n + 1;
        locked = locked || locking[n][wheel] == 0.0f;
    }
    // Without these two checks the comparisons above could pass on a run that never locked the
    // wheel, or in which controller and outside command agreed throughout.
    EXPECT_TRUE(locked);
    EXPECT_TRUE(controllerDisagreed);
}

TEST(Fmu, LogsThroughTheImportersLoggerByCategory) {
    const Functions& f = fmu().library->f;
    Instance quiet(*fmu().library, *fmu().description);
    quiet.initialise();
    EXPECT_TRUE(quiet.log.messages.empty()) << quiet.log.all();

    Instance chatty(*fmu().library, *fmu().description, "chatty", true);
    chatty.initialise();
    // The numbers are the arguments initialise() passes by default: no tolerance, start 0, and a
    // stop flag of 0 with the unused stop of -1.
    EXPECT_TRUE(said(chatty.log, "logCalls", "fmi2SetupExperiment(0, 0, 0, 0, -1)"))
        << chatty.log.all();
    // errors off, then on alone
    ASSERT_EQ(f.setDebugLogging(chatty.c, 0, 0, nullptr), ok);
    chatty.log.clear();
    EXPECT_EQ(chatty.doStep(0, 0.07), error);
    // Turning the category off silences the message alone; the call is still refused with an
    // error.
    EXPECT_TRUE(chatty.log.messages.empty()) << chatty.log.all();
    const char* errors = "logStatusError";
    ASSERT_EQ(f.setDebugLogging(chatty.c, 1, 1, &errors), ok);
    // The instance is still in initialisation, so the order of calls is what gets reported,
    // although 0.07 s is no whole number of steps either.
    EXPECT_EQ(chatty.doStep(0, 0.07), error);
    // The whole log is compared, so a single extra line, such as a logged call, would fail: naming
    // one category must leave the others off.
    EXPECT_EQ(chatty.log.all(),
              "logStatusError: fmi2DoStep: called before initialisation ends "
              "(fmi2ExitInitializationMode)\n");

    // a warning: a step the model cannot integrate well
    Instance coarse(*fmu().library, *fmu().description);
    coarse.initialise();
    ASSERT_EQ(coarse.setReal("integrator_step", 0.2), ok);
    EXPECT_EQ(coarse.exitInitialisation(), warning);
    // Logging was not asked for, yet the warning is there, and it is the only message.
    EXPECT_EQ(coarse.log.messages.size(), 1u) << coarse.log.all();
    EXPECT_TRUE(said(coarse.log, "logStatusWarning", "fmi2ExitInitializationMode: "));
}

}  // namespace
