// tarvel-trace as a user runs it: its CSV against the model's ports, its
// argument errors, its chart and its write errors.
#include "sim/Trace.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bits.hpp"
#include "chart_check.hpp"
#include "model/Tarvel_topLevel.hpp"
#include "process.hpp"
#include "run_chart.hpp"
#include "sim/NumberText.hpp"

using namespace sim;

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    return parts;
}

TEST(Trace, CsvHoldsTheModelsPortsBitForBit) {
    const Finished run = runToEnd(TRACE_EXECUTABLE, {});  // 400 steps by default
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = split(run.out, '\n');
    ASSERT_EQ(lines.size(), 401u);
    // the header is pinned here as users' scripts read it
    EXPECT_EQ(lines[0],
              "step,time,wheel_speed,vehicle_speed,vehicle_angular_speed,slip,friction,"
              "brake_pressure,brake_torque,command,distance");
    EXPECT_EQ(lines[0] + "\n", traceHeader());

    Tarvel_topLevel model;
    model.initialize();
    NoLines output;
    for (long step = 1; step <= 400; ++step) {
        model.step(output);
        // the ports read here from the model itself, not through the table
        const float expected[] = {model.wheelSpeedDisplay.value,
                                  model.vehicleSpeedLimit.out,
                                  model.inverseRadius.out,
                                  model.slipOut.value,
                                  model.muSlipTable.out,
                                  model.pressureLimit.out,
                                  model.brakeTorqueGain.out,
                                  model.bangBang.out,
                                  model.stoppingDistanceIntegrator.out};
        const std::vector<std::string> cells = split(lines[step], ',');
        ASSERT_EQ(cells.size(), 11u) << lines[step];
        EXPECT_EQ(cells[0], std::to_string(step));
        for (int c = 0; c < 9; ++c) {
            const float read = std::strtof(cells[c + 2].c_str(), nullptr);
            ASSERT_EQ(bits(read), bits(expected[c])) << "step " << step << " column " << c + 2;
        }
    }
}

// --units si shows each port in SI units, converted once from the model's:
// lengths by 0.3048 m/ft, torques by 1.35582 N m/(lbf ft); the step, the
// time, angular speeds and numbers without a unit as they are. The header
// names each column's unit.
TEST(Trace, SiUnitsConvertEachPortOnce) {
    const Finished model = runToEnd(TRACE_EXECUTABLE, {"--steps", "350"});
    const Finished si = runToEnd(TRACE_EXECUTABLE, {"--steps", "350", "--units", "si"});
    ASSERT_EQ(si.exitStatus, 0) << si.err;
    const std::vector<std::string> a = split(model.out, '\n'), b = split(si.out, '\n');
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(b[0],
              "step,time_s,wheel_speed_rad_s,vehicle_speed_m_s,vehicle_angular_speed_rad_s,slip,"
              "friction,brake_pressure_N_m,brake_torque_N_m,command,distance_m");
    // the same run given in SI units
    const Finished given = runToEnd(TRACE_EXECUTABLE, {"--steps", "350", "--units", "si", "--set",
                                                       "initial_vehicle_speed=26.8224"});
    EXPECT_EQ(given.out, si.out);
    const double factor[] = {
        1, 1, 1, 0.3048, 1, 1, 1, 0.3048 * 4.4482216152605, 0.3048 * 4.4482216152605, 1, 0.3048};
    for (std::size_t row = 1; row < a.size(); ++row) {
        const std::vector<std::string> x = split(a[row], ','), y = split(b[row], ',');
        ASSERT_EQ(x.size(), std::size(factor));
        for (std::size_t c = 0; c < x.size(); ++c) {
            if (factor[c] == 1) {
                EXPECT_EQ(x[c], y[c]) << row << " " << c;
            } else {
                const float expected =
                    static_cast<float>(std::strtof(x[c].c_str(), nullptr) * factor[c]);
                EXPECT_EQ(bits(std::strtof(y[c].c_str(), nullptr)), bits(expected))
                    << row << " " << c;
            }
        }
    }
    const Finished summary = runToEnd(TRACE_EXECUTABLE, {"--units=si", "--summary"});
    EXPECT_NE(summary.out.find("stopping distance: 226.61499 m, at the stop\n"), std::string::npos)
        << summary.out;
}

// --every K keeps the rows of steps 1, 1 + K, ... as the full run writes them.
TEST(Trace, EveryKthRowAsTheFullRunWritesIt) {
    const Finished full = runToEnd(TRACE_EXECUTABLE, {"--steps", "400"});
    const Finished every = runToEnd(TRACE_EXECUTABLE, {"--steps", "400", "--every", "7"});
    ASSERT_EQ(every.exitStatus, 0) << every.err;
    const std::vector<std::string> a = split(full.out, '\n'), b = split(every.out, '\n');
    ASSERT_EQ(b.size(), 1u + 58u + (a.back().empty() ? 1u : 0u));
    EXPECT_EQ(a[0], b[0]);
    for (std::size_t row = 1; row <= 58; ++row) EXPECT_EQ(b[row], a[1 + (row - 1) * 7]) << row;
}

// Wheel-speed noise: the same seed gives the same bytes, another seed
// other bytes.
TEST(Trace, NoiseIsItsSeeds) {
    const auto run = [](const char* seed) {
        const Finished f = runToEnd(
            TRACE_EXECUTABLE, {"--steps", "400", "--set", "wheel_speed_noise=0.5", "--set", seed});
        EXPECT_EQ(f.exitStatus, 0) << f.err;
        return f.out;
    };
    const std::string one = run("noise_seed=1");
    EXPECT_EQ(run("noise_seed=1"), one);
    EXPECT_NE(run("noise_seed=2"), one);
    EXPECT_NE(runToEnd(TRACE_EXECUTABLE, {"--steps", "400"}).out, one);
}

TEST(Trace, FirstStepsAsTheModelsTrace) {
    const Finished run = runToEnd(TRACE_EXECUTABLE, {"--steps", "4"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> lines = split(run.out, '\n');
    ASSERT_EQ(lines.size(), 5u);
    // time, wheel, slip, friction, brake torque, command, distance
    const char* time[] = {"0", "0.05", "0.1", "0.15"};
    const std::uint32_t expected[4][6] = {
        {0x428ccccd, 0, 0, 0, 0x3f800000, 0x408ccccd},
        {0x428ccccd, 0, 0, 0, 0x3f800000, 0x410ccccd},
        {0x428ccccd, 0, 0, 0x409eed92, 0x3f800000, 0x41533334},
        {0x428cb35f, 0x3a38f000, 0x3bb8f000, 0x411f76a4, 0x3f800000, 0x418ccccd},
    };
    const int columns[] = {2, 5, 6, 8, 9, 10};
    for (int k = 0; k < 4; ++k) {
        const std::vector<std::string> cells = split(lines[k + 1], ',');
        EXPECT_EQ(cells[1], time[k]);
        EXPECT_EQ(bits(std::strtof(cells[3].c_str(), nullptr)), bits(88.0f));
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(bits(std::strtof(cells[columns[c]].c_str(), nullptr)), expected[k][c])
                << "step " << k + 1 << " column " << columns[c];
        }
    }
}

TEST(Trace, TimeIsWrittenExactlyFromTheStep) {
    const std::pair<long, const char*> cases[] = {{1, "0"},
                                                  {2, "0.05"},
                                                  {3, "0.1"},
                                                  {21, "1"},
                                                  {22, "1.05"},
                                                  {2000, "99.95"},
                                                  {100000000, "4999999.95"}};
    for (const auto& [step, time] : cases) {
        char row[maxRowLength];
        const std::string text(row, formatRow(step, TracedPorts{}, StepClock(), row));
        EXPECT_EQ(split(text, ',')[1], time) << step;
    }
    // other steps of the integrators: their shortest decimal, times the steps
    const std::tuple<float, long, const char*, double> others[] = {
        {0.01f, 3, "0.02", 0.02},      {1.25f, 5, "5", 5.0},
        {1e-7f, 4, "0.0000003", 3e-7}, {200.0f, 3, "400", 400.0},
        {0.3f, 4, "0.9", 0.9},         {0.05f, 100000000, "4999999.95", 4999999.95},
    };
    for (const auto& [size, step, text, seconds] : others) {
        const StepClock clock(size);
        EXPECT_EQ(clock.text(step), text) << size;
        EXPECT_EQ(clock.seconds(step), seconds) << size;  // the double nearest the decimal
    }
}

#ifdef TARVEL_SCENARIOS
// A scenario's parameters reach the run: the default scenario written out
// gives today's rows, a setting changes them, the step of the integrators
// sets the time column, and the summary names the scenario.
TEST(Trace, RunsScenarios) {
    const std::string plain = runToEnd(TRACE_EXECUTABLE, {"--steps", "400"}).out;
    const Finished written =
        runToEnd(TRACE_EXECUTABLE, {"--scenario", "../tools/scenario/examples/default.toml"});
    ASSERT_EQ(written.exitStatus, 0) << written.err;
    EXPECT_EQ(written.out, plain);

    const Finished faster =
        runToEnd(TRACE_EXECUTABLE, {"--set", "initial_vehicle_speed=100", "--steps", "1"});
    ASSERT_EQ(faster.exitStatus, 0) << faster.err;
    EXPECT_EQ(split(split(faster.out, '\n')[1], ',')[3], "100");

    const Finished fine = runToEnd(TRACE_EXECUTABLE, {"--set=integrator_step=0.01", "--steps=3"});
    ASSERT_EQ(fine.exitStatus, 0) << fine.err;
    const std::vector<std::string> rows = split(fine.out, '\n');
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(split(rows[3], ',')[1], "0.02");

    const Finished wet =
        runToEnd(TRACE_EXECUTABLE, {"--scenario", "../tools/scenario/examples/wet-road.toml",
                                    "--set", "name=wetter", "--summary"});
    ASSERT_EQ(wet.exitStatus, 0) << wet.err;
    EXPECT_EQ(wet.out.substr(0, wet.out.find('\n')),
              "scenario:          wetter, 400 steps of 0.05 s");
}

TEST(Trace, RefusesBadScenariosBeforeRunning) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--scenario", "/nonexistent/s.toml"},
         "/nonexistent/s.toml: cannot open: No such file or directory"},
        {{"--scenario", "."}, ".: cannot read: not a regular file"},
        {{"--set", "desired_slip=x"},
         "--set desired_slip=x: desired_slip: expected a finite number, got 'x'"},
        {{"--scenario", "a\x1b[2Jb"}, "$'a\\x1b[2Jb': cannot open: No such file or directory"},
        {{"--set", "desired_slip=\x1b[2J"},
         "--set $'desired_slip=\\x1b[2J': desired_slip: expected a finite number, got "
         "$'\\x1b[2J'"},
        // a derived value that is not finite, blamed on the setting that made it so
        {{"--set", "wheel_radius=1e-39", "--set", "initial_vehicle_speed=0", "--steps", "3"},
         "--set wheel_radius=1e-39: wheel_radius: 1e-39: gives inverse_radius inf, not a finite "
         "number"},
        {{"--set", "wheel_radius=1e-38"},
         "--set wheel_radius=1e-38: wheel_radius: 1e-38: gives initial_wheel_speed inf, not a "
         "finite number"},
        // a file that says it is empty, read to its end
        {{"--scenario", "/proc/self/status", "--summary"},
         "/proc/self/status:1:5: a key takes letters, digits, '_' and '-', or quotes"},
    };
    for (const auto& [args, message] : cases) {
        const Finished run = runToEnd(TRACE_EXECUTABLE, args);
        EXPECT_EQ(run.exitStatus, 2) << message;
        EXPECT_EQ(run.out, "") << message;
        EXPECT_EQ(run.err, "tarvel-trace: " + message + "\n");
    }
    const Finished twice = runToEnd(TRACE_EXECUTABLE, {"--scenario=a", "--scenario=b"});
    EXPECT_EQ(twice.exitStatus, 2);
}

// Files that crashed the reader (nesting that overflowed the stack, bytes
// that reached undefined behaviour) are refused with status 2.
TEST(Trace, HostileScenarioFilesAreRefused) {
    char folder[] = "/tmp/tarvel-trace-test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string deep = "a";
    for (int i = 0; i < 300000; ++i) deep += ".a";
    const std::pair<std::string, std::string> cases[] = {
        {deep + "=1\n", "d.toml:1:65: keys, tables and arrays nested more than 32 deep"},
        {"desired_slip\xc2\xa1= 0.1\n",
         "d.toml:1:13: a key takes letters, digits, '_' and '-', or quotes"},
        {"\n[+1, 2]\n", "d.toml:2:2: a key takes letters, digits, '_' and '-', or quotes"},
    };
    for (const auto& [text, message] : cases) {
        const std::string path = std::string(folder) + "/d.toml";
        std::ofstream(path, std::ios::binary) << text;
        const Finished run = runToEnd(TRACE_EXECUTABLE, {"--scenario", path, "--summary"});
        EXPECT_EQ(run.exitStatus, 2) << message;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tarvel-trace: " + std::string(folder) + "/" + message + "\n");
    }
    std::filesystem::remove_all(folder);
}

// The scenario's name as a terminal and a JSON reader can take it, and a
// run changed by settings named so.
TEST(Trace, SummaryNamesTheScenarioSafely) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--set", "name=\x1b[31mred", "--summary"},
         "scenario:          $'\\x1b[31mred', 400 steps of 0.05 s"},
        {{"--set", "desired_slip=0.1", "--set", "surface=wet", "--summary"},
         "scenario:          default (changed by --set desired_slip=0.1 --set surface=wet), 400 "
         "steps of 0.05 s"},
        {{"--set", "name=x\xff\"", "--summary=json"}, "{\"scenario\":\"x\xEF\xBF\xBD\\\"\","},
        {{"--set", "name=\x1b", "--summary=json"}, "{\"scenario\":\"\\u001b\","},
    };
    for (const auto& [args, first] : cases) {
        const Finished run = runToEnd(TRACE_EXECUTABLE, args);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, first.size()), first);
    }
}

// A scenario whose model leaves its range mid-run (the wheel speed turns
// NaN at step 5) says so; its figures are those before.
TEST(Trace, ARunThatLeavesTheModelsRangeIsReported) {
    const std::vector<std::string> scenario = {"--set", "inverse_inertia=3e38", "--set", "name=x"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), scenario.begin(), scenario.end());
        return runToEnd(TRACE_EXECUTABLE, args);
    };
    const Finished text = with({"--summary"});
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.out,
              "scenario:          x, 400 steps of 0.05 s\n"
              "wheel locks:       step 4 at 0.15 s\n"
              "vehicle stops:     not within the 400 steps run\n"
              "distance:          17.6 model units, before step 5, where the model leaves its "
              "range\n"
              "peak slip:         1, before step 5\n"
              "from step 5 at 0.2 s wheel_speed is not a finite number: the model is outside its "
              "range, and the vehicle does not stop within it\n");
    const Finished json = with({"--summary=json"});
    EXPECT_EQ(json.out,
              "{\"scenario\":\"x\",\"steps\":400,\"wheel_lock_step\":4,\"wheel_lock_time\":0.15,"
              "\"vehicle_stop_step\":null,\"vehicle_stop_time\":null,\"stopped\":false,"
              "\"stopping_distance\":null,\"distance_time\":0.15,\"end_distance\":17.6,"
              "\"peak_slip\":1,"
              "\"out_of_range_step\":5,\"out_of_range_time\":0.2,"
              "\"out_of_range_column\":\"wheel_speed\",\"outcome\":\"out_of_range\","
              "\"cycle_step\":null,\"cycle_time\":null,\"cycle_speed\":null}\n");
    const Finished csv = with({"--steps", "6"});
    EXPECT_EQ(csv.exitStatus, 0);
    EXPECT_EQ(split(csv.out, '\n').size(), 7u);
    // before the run, that a wheel this light cannot be stepped at 0.05 s;
    // after it, where the model left its range
    const std::vector<std::string> err = split(csv.err, '\n');
    ASSERT_EQ(err.size(), 2u) << csv.err;
    EXPECT_EQ(err[0].rfind("tarvel-trace: integrator_step 0.05 s: below 3.77109e+40 ft/s the "
                           "wheel's explicit step is unstable",
                           0),
              0u)
        << err[0];
    EXPECT_EQ(err[1],
              "tarvel-trace: from step 5 (0.2 s) on, wheel_speed is not a finite number: the model "
              "is outside its range");
}

// A step the model cannot integrate is said before the run, in one line:
// above the wheel's stability bound (dry asphalt at the model's step, from
// 40 ft/s), or below what single-precision states resolve (ice at 10 us);
// never for the model's own run, nor for a study, whose states are double.
TEST(Trace, AStepTheModelCannotIntegrateIsSaid) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""},
        {{"--set", "surface=dry", "--set", "initial_vehicle_speed=40"},
         "tarvel-trace: integrator_step 0.05 s: below 58.0668 ft/s the wheel's explicit step is "
         "unstable on this surface (h N k (R^2 / I + 1 / m) / 2), more than half the start speed "
         "of 40 ft/s: take a step below 0.0172216 s, as the study preset's 0.001 "
         "(tools/scenario/examples/study.toml)\n"},
        {{"--set", "surface=ice", "--set", "integrator_step=0.00001"},
         "tarvel-trace: integrator_step 1e-05 s: the model's single-precision states take "
         "increments of 4.0225e-06 ft/s on a speed of 88 and 0.00088 ft on a distance of up to "
         "9625.85, within 16 units in their last place: a finer step loses more than it gains; a "
         "study choice keeps the states in double (the study preset, "
         "tools/scenario/examples/study.toml)\n"},
        {{"--set", "surface=ice", "--set", "integrator_step=0.00001", "--set",
          "integrator_limits=state"},
         ""},
    };
    for (const auto& [arguments, message] : cases) {
        std::vector<std::string> args = arguments;
        args.insert(args.end(), {"--steps", "1"});
        const Finished run = runToEnd(TRACE_EXECUTABLE, args);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, message);
    }
}
#endif

TEST(Trace, RefusesBadArgumentsWithStatusTwoAndAPlainSentence) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--steps", "abc"}, "--steps takes a whole number from 1 to 100000000, not 'abc'"},
        {{"--steps"}, "--steps needs a number of steps"},
        {{"--steps", "0"}, "--steps takes a whole number from 1 to 100000000, not '0'"},
        {{"--steps=-3"}, "--steps takes a whole number from 1 to 100000000, not '-3'"},
        {{"--steps", "100000001"},
         "--steps takes a whole number from 1 to 100000000, not '100000001'"},
        {{"--steps", "1.5"}, "--steps takes a whole number from 1 to 100000000, not '1.5'"},
        {{"--steps", "5", "--steps", "6"}, "--steps is given twice"},
        {{"--max-time", "0"}, "--max-time takes a time above 0 in seconds, not '0'"},
        {{"--max-time", "nan"}, "--max-time takes a time above 0 in seconds, not 'nan'"},
        {{"--steps", "1", "2"}, "'2' is not an option; tarvel-trace takes options only"},
        {{"--bogus"}, "there is no option '--bogus'"},
        {{"extra"}, "'extra' is not an option; tarvel-trace takes options only"},
        {{"--plot"}, "--plot needs a file name"},
        {{"--plot", ""}, "--plot needs a file name, not an empty one"},
        {{"--plot=a.svg", "--plot", "b.svg"}, "--plot is given twice"},
        {{"--summary=xml"}, "--summary takes text or json, not 'xml'"},
        // an empty value after '=' is refused, as for any option
        {{"--summary="}, "--summary takes text or json, not ''"},
        {{"--units="}, "--units takes model or si, not ''"},
        {{"--figures"}, "--figures adds to the summary: give it with --summary"},
        {{"--help=yes"}, "--help takes nothing or parameters, not 'yes'"},
        {{"--plot\x1b[31m"}, "there is no option $'--plot\\x1b[31m'"},
    };
    for (const Case& c : cases) {
        const Finished run = runToEnd(TRACE_EXECUTABLE, c.args);
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        EXPECT_EQ(run.exitStatus, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_EQ(run.err,
                  "tarvel-trace: " + c.message + "\nRun 'tarvel-trace --help' for usage.\n")
            << shown;
    }
}

TEST(Trace, HelpAndVersion) {
    const Finished help = runToEnd(TRACE_EXECUTABLE, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.err, "");
    // every column, the exit statuses and the output size
    for (const char* text : {"--steps N", "--plot FILE", "--summary", "--version", "Exit status",
                             "bytes per step", "rad/s", "ft/s", "lbf ft"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
    for (const std::string& column :
         split(traceHeader().substr(0, traceHeader().size() - 1), ',')) {
        EXPECT_NE(help.out.find("\n  " + column + " "), std::string::npos) << column;
    }
    EXPECT_EQ(runToEnd(TRACE_EXECUTABLE, {"-h"}).out, help.out);
    const Finished version = runToEnd(TRACE_EXECUTABLE, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out.rfind("tarvel-trace ", 0), 0u) << version.out;
}

// --help parameters: an entry for every row of the table, with its unit in
// the units asked for and its default in them.
TEST(Trace, HelpOnParameters) {
    for (const Units units : {Units::model, Units::si}) {
        std::vector<std::string> arguments = {"--help", "parameters"};
        if (units == Units::si) arguments.insert(arguments.begin(), {"--units", "si"});
        const Finished help = runToEnd(TRACE_EXECUTABLE, arguments);
        EXPECT_EQ(help.exitStatus, 0);
        EXPECT_EQ(help.err, "");
        // each entry as one line: from "  key" to the next
        std::vector<std::string> entries;
        std::istringstream lines(help.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("  ", 0) == 0 && line[2] != ' ') {
                entries.push_back(line.substr(2));
            } else if (!entries.empty() && !line.empty()) {
                entries.back() += " " + line.substr(line.find_first_not_of(' '));
            }
        }
        const ModelParameters own;
        for (const Parameter& row : parameters) {
            const auto entry = std::find_if(
                entries.begin(), entries.end(),
                [&](const std::string& e) { return e.rfind(std::string(row.key) + " ", 0) == 0; });
            ASSERT_NE(entry, entries.end()) << row.key;
            const std::string value =
                row.choices != nullptr ? std::string(choiceName(row, own.*row.field))
                                       : shortestDecimal(inUnits(own.*row.field, row.unit, units));
            EXPECT_NE(entry->find("; default " + value), std::string::npos) << *entry;
            if (*row.unit != '\0') {
                EXPECT_NE(entry->find(std::string("; in ") + unitName(row.unit, units) + ";"),
                          std::string::npos)
                    << *entry;
            }
        }
        EXPECT_EQ(entries.size(), parameterCount + 3);  // name, surface and [friction] too
    }
    EXPECT_NE(
        runToEnd(TRACE_EXECUTABLE, {"--units", "si", "--help", "parameters"})
            .out.find(
                "initial_vehicle_speed  vehicle speed at the start; in m/s; default 26.8224;"),
        std::string::npos);
}

TEST(Trace, HelpAndVersionReportWriteErrors) {
    for (const char* option : {"--help", "--version"}) {
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        const Child child = start(TRACE_EXECUTABLE, {option}, full);
        close(full);
        EXPECT_EQ(readAll(child.errorOutput),
                  "tarvel-trace: write error: No space left on device\n");
        const int status = waitFor(child.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << option;
    }
}

TEST(Trace, SummaryOfTheDefaultRun) {
    const Finished text = runToEnd(TRACE_EXECUTABLE, {"--summary"});
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.out,
              "scenario:          default, 400 steps of 0.05 s\n"
              "wheel locks:       step 249 at 12.4 s\n"
              "vehicle stops:     step 301 at 15 s\n"
              "stopping distance: 743.4875 model units, at the stop\n"
              "peak slip:         1, up to the stop\n"
              "after the stop (steps 302 on) the model is outside its range: take these figures, "
              "not the last row\n");
    const Finished json = runToEnd(TRACE_EXECUTABLE, {"--summary=json"});
    EXPECT_EQ(json.exitStatus, 0);
    EXPECT_EQ(json.out,
              "{\"scenario\":\"default\",\"steps\":400,\"wheel_lock_step\":249,"
              "\"wheel_lock_time\":12.4,\"vehicle_stop_step\":301,\"vehicle_stop_time\":15,"
              "\"stopped\":true,\"stopping_distance\":743.4875,\"distance_time\":15,"
              "\"end_distance\":743.4875,\"peak_slip\":1,\"outcome\":\"stopped\","
              "\"cycle_step\":null,\"cycle_time\":null,\"cycle_speed\":null}\n");
    // the figures to check it against, on request: the locked wheel and the bounds
    const Finished figures = runToEnd(TRACE_EXECUTABLE, {"--summary=json", "--figures"});
    EXPECT_EQ(figures.out.substr(json.out.size() - 2),
              ",\"locked_distance\":813.46747,\"abs_gain\":0.08602677,\"peak_friction\":1,"
              "\"friction_deceleration\":8.045,\"peak_bound\":481.29272,\"ramp_limited\":694.04767,"
              "\"mean_deceleration\":5.866667,\"adhesion_utilisation\":0.94066143,"
              "\"pressure_cycles\":0.2}\n");
    // a cycle on dry asphalt at the model's step: no standstill, where the
    // speed swings, and the rise that the wheel drove; the figures are
    // those where the cycle was found, not of the last step
    const Finished cycle =
        runToEnd(TRACE_EXECUTABLE, {"--set=surface=dry", "--summary", "--steps", "1000"});
    EXPECT_EQ(cycle.out,
              "scenario:          default (changed by --set surface=dry), 1000 steps of 0.05 s\n"
              "wheel locks:       step 171 at 8.5 s\n"
              "vehicle stops:     no standstill: from step 580 at 28.95 s the speed swings "
              "about 13.684697 model units, no longer falling\n"
              "speed rose:        by 3.5506592 model units at step 422 at 21.05 s: the wheel "
              "drove the vehicle on\n"
              "distance:          948.614 model units, where the cycle was found\n"
              "peak slip:         1, up to there\n");
    // before the stop: the events not seen are said so, and are null
    const Finished early = runToEnd(TRACE_EXECUTABLE, {"--steps", "200", "--summary=json"});
    EXPECT_EQ(
        early.out,
        "{\"scenario\":\"default\",\"steps\":200,\"wheel_lock_step\":null,"
        "\"wheel_lock_time\":null,\"vehicle_stop_step\":null,\"vehicle_stop_time\":null,"
        "\"stopped\":false,\"stopping_distance\":null,\"distance_time\":9.95,"
        "\"end_distance\":668.4586,\"peak_slip\":0.3671298,\"outcome\":\"cap\",\"cycle_step\":null,"
        "\"cycle_time\":null,\"cycle_speed\":null}\n");
}

// Without --steps a run goes on to its outcome, and at least 400 steps as
// before: the model's own 400 rows past its stop; the passenger car at a
// fine step to its stop; dry asphalt at the model's step to its cycle at
// step 580, or to the cap of --max-time before it.
TEST(Trace, WithoutStepsARunGoesOnToItsOutcome) {
    struct Case {
        std::vector<std::string> arguments;
        std::string steps, outcome;
    };
    const Case cases[] = {
        {{}, "400", "stopped"},
        {{"--scenario", "../tools/scenario/examples/passenger-car.toml", "--set",
          "integrator_step=0.0002"},
         "13678",
         "stopped"},
        {{"--set", "surface=dry"}, "580", "cycle"},
        {{"--set", "surface=dry", "--max-time", "25"}, "500", "cap"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("--summary=json");
        const Finished run = runToEnd(TRACE_EXECUTABLE, arguments);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.out.find("\"steps\":" + c.steps + ","), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\"outcome\":\"" + c.outcome + "\""), std::string::npos) << run.out;
    }
}

// Outcomes from the physics, where a window of the speed could mislead: a
// vehicle that rolls free for seconds while its brake winds back on (at a
// constant speed, or one that flickers by a unit in its last place with
// the free-rolling wheel's slip) is no cycle and goes on to its stop, as the
// independent double model does (17135.66 and 25236.2 ft); a speed that
// moves by the unit of the start speed it is added to has not risen. Nor is
// a swing near standstill a cycle where the brake stays released but the
// rounding of the single states could use up the momentum it keeps (it
// leaks 1.5e-6 ft/s a step here, and the run stops at 548 s), or where the
// brake acts on every step; a state that repeats is one at once, or one that
// repeats but for the pressure wound further off; a low-speed swing that
// neither stops nor repeats within 5000 s reaches the cap.
TEST(Trace, OutcomesAreNamedFromThePhysics) {
    struct Case {
        std::vector<std::string> settings;
        std::string outcome, figure;  // and "key":value of its summary
        bool rose;
    };
    const Case cases[] = {
        {{"surface=magic-ice", "integrator_step=0.002"},
         "stopped",
         "\"stopping_distance\":17135.654,",
         true},
        {{"surface=magic-ice", "desired_slip=0.45747474", "initial_vehicle_speed=100.03884",
          "integrator_step=0.040015105", "friction_extension=held"},
         "stopped",
         "\"stopping_distance\":25236.39,",
         false},
        {{"surface=magic-ice", "desired_slip=0.19928625", "initial_vehicle_speed=48.866627",
          "integrator_step=0.0043015433", "friction_extension=held", "abs_cutoff_speed=9.1"},
         "stopped",
         "\"stopping_distance\":5359.289,",
         false},
        {{"surface=snow", "desired_slip=0.07", "initial_vehicle_speed=40", "integrator_step=0.01"},
         "stopped",
         "\"stopping_distance\":1162.8229,",
         true},
        {{"surface=burckhardt-wet", "desired_slip=0.21327588", "initial_vehicle_speed=24.88353",
          "integrator_step=0.011147861", "integrator_limits=state"},
         "stopped",
         "\"stopping_distance\":118.24934,",
         true},
        {{"surface=ice", "desired_slip=0.05", "initial_vehicle_speed=50", "integrator_step=0.01"},
         "cycle",
         "\"cycle_step\":111377,\"cycle_time\":1113.76,\"cycle_speed\":0.27628708}",
         true},
        {{"surface=snow", "desired_slip=0.2", "initial_vehicle_speed=100", "integrator_step=0.01"},
         "cycle",
         "\"cycle_step\":9242,",
         true},
        {{"surface=ice", "desired_slip=0.05", "initial_vehicle_speed=40", "integrator_step=0.01"},
         "cap",
         "\"steps\":500000,",
         true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--summary=json"};
        for (const std::string& setting : c.settings)
            arguments.insert(arguments.end(), {"--set", setting});
        const Finished run = runToEnd(TRACE_EXECUTABLE, arguments);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.out.find("\"outcome\":\"" + c.outcome + "\""), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.figure), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("\"speed_rose\"") != std::string::npos, c.rose) << run.out;
    }
}

// The wheel load is a column where it moves (a grade, load transfer), in
// its unit; on a downhill grade steeper than the friction the braked car
// never stops, and the outcome says it runs away, its pull on the speed no
// rise of its own.
TEST(Trace, AGradeShowsTheWheelLoadAndASteepOneRunsAway) {
    const Finished level = runToEnd(TRACE_EXECUTABLE, {"--set", "cg_height=2", "--steps", "3"});
    const std::vector<std::string> rows = split(level.out, '\n');
    ASSERT_EQ(rows.size(), 4u) << level.err;
    EXPECT_EQ(rows[0].substr(rows[0].rfind(',')), ",wheel_load");
    EXPECT_EQ(rows[1].substr(rows[1].rfind(',')), ",402.25");  // the braking not yet felt
    // the weight's cosine across the grade
    const Finished si =
        runToEnd(TRACE_EXECUTABLE, {"--units", "si", "--set", "road_grade=0.05", "--steps", "1"});
    const std::vector<std::string> siRows = split(si.out, '\n');
    ASSERT_EQ(siRows.size(), 2u) << si.err;
    const double grade = 0.05f;
    const float load = static_cast<float>(402.25 / std::sqrt(1.0 + grade * grade));
    EXPECT_EQ(siRows[0].substr(siRows[0].rfind(',')), ",wheel_load_N");
    EXPECT_EQ(siRows[1].substr(siRows[1].rfind(',')),
              "," + shortestDecimal(inUnits(load, "lbf", Units::si)));

    const Finished json =
        runToEnd(TRACE_EXECUTABLE, {"--set", "road_grade=-1.5", "--summary=json"});
    EXPECT_NE(json.out.find("\"stopped\":false"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"outcome\":\"runaway\",\"cycle_step\":null,\"cycle_time\":null,"
                            "\"cycle_speed\":null,\"runaway_step\":60,\"runaway_time\":2.95,"),
              std::string::npos)
        << json.out;
    const Finished text = runToEnd(TRACE_EXECUTABLE, {"--set", "road_grade=-1.5", "--summary"});
    EXPECT_NE(text.out.find("vehicle stops:     no standstill: by step 60 at 2.95 s the speed "
                            "has risen over 3 s, to "),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(", where the runaway was found\n"), std::string::npos) << text.out;
}

TEST(Trace, SummaryIsTakenAtTheStopAsTheCsvShowsIt) {
    const Finished run = runToEnd(TRACE_EXECUTABLE, {"--steps", "2000"});
    const std::vector<std::string> lines = split(run.out, '\n');
    const std::vector<std::string> stop = split(lines[301], ',');
    EXPECT_EQ(stop[3], "0");          // vehicle speed at step 301
    EXPECT_EQ(stop[10], "743.4875");  // the stopping distance
    EXPECT_NE(split(lines[300], ',')[3], "0");
    EXPECT_EQ(split(lines[2000], ',')[3], "1000");  // outside the model's range
}

std::string temporaryFolder() {
    char folder[] = "/tmp/tarvel-trace-test.XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    return folder;
}

// The chart of a run with arguments args, as tarvel-trace writes it.
std::string chartOf(std::vector<std::string> args) {
    const std::string folder = temporaryFolder(), chart = folder + "/run.svg";
    args.insert(args.end(), {"--plot", chart});
    const Finished run = runToEnd(TRACE_EXECUTABLE, args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::ifstream file(chart);
    const std::string svg((std::istreambuf_iterator<char>(file)), {});
    std::filesystem::remove_all(folder);
    return svg;
}

// The chart the program writes is the run chart of its run, byte for byte:
// charts_test tests that as a function.
TEST(Trace, ChartIsTheRunChartOfItsRun) {
    const struct {
        std::vector<std::string> settings;
        long steps;
        Units units;
    } runs[] = {{{}, 1, Units::model},
                {{}, 2000, Units::model},
                {{}, 2000, Units::si},
                {{"integrator_step=0.5", "desired_slip=0.9"}, 200, Units::model}};
    for (const auto& run : runs) {
        std::vector<std::string> args = {"--steps", std::to_string(run.steps)};
        if (run.units == Units::si) args.insert(args.end(), {"--units", "si"});
        for (const std::string& setting : run.settings) args.insert(args.end(), {"--set", setting});
        EXPECT_EQ(chartOf(args), runChart(testScenario(run.settings), run.steps, run.units))
            << run.steps;
    }
}

// The names in folder, sorted.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

struct stat statusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

bool isChart(const std::string& text) {
    return text.rfind("<?xml", 0) == 0 && text.size() > 7 &&
           text.compare(text.size() - 7, 7, "</svg>\n") == 0;
}

constexpr uid_t nobody = 65534;

// Each kind of thing the chart's name can find, what tarvel-trace does with
// it, and that it leaves no other file. A refused name is refused before the
// run: nothing is written to standard output.
TEST(Trace, ChartFileKinds) {
    const bool root = geteuid() == 0;
    const mode_t mask = umask(0);
    umask(mask);
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void(const std::string& folder)> setUp;
        std::string path;  // in the folder
        uid_t user;
        std::string message;  // after "cannot write the chart to <path>: ", "" when written
        std::vector<std::string> left;  // names in the folder afterwards
        std::function<void(const std::string& folder)> check;
    };
    const std::string name255(255, 'n'), name256(256, 'n');
    // a path of PATH_MAX - 2 bytes in folders of 200 characters, within the
    // test's folder of 29: "/tmp/tarvel-trace-test.XXXXXX"
    std::string deep = std::string(200, 'd');
    for (int k = 1; k < 20; ++k) deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(42, 'e');
    const std::string deepPath = deep + "/a";
    const Case cases[] = {
        {"a new file",
         false,
         [](const std::string&) {},
         "run.svg",
         0,
         "",
         {"run.svg"},
         [&](const std::string& f) {
             EXPECT_EQ(statusOf(f + "/run.svg").st_mode, S_IFREG | (0666 & ~mask));
         }},
        {"a regular file: replaced whole, its mode kept",
         false,
         [](const std::string& f) {
             std::ofstream(f + "/run.svg") << "old";
             chmod((f + "/run.svg").c_str(), 0640);
         },
         "run.svg",
         0,
         "",
         {"run.svg"},
         [](const std::string& f) { EXPECT_EQ(statusOf(f + "/run.svg").st_mode, S_IFREG | 0640); }},
        {"a read-only file, written by root: replaced, still read-only",
         true,
         [](const std::string& f) {
             std::ofstream(f + "/run.svg") << "old";
             chmod((f + "/run.svg").c_str(), 0444);
         },
         "run.svg",
         0,
         "",
         {"run.svg"},
         [](const std::string& f) { EXPECT_EQ(statusOf(f + "/run.svg").st_mode, S_IFREG | 0444); }},
        {"a read-only file of another user: refused",
         true,
         [](const std::string& f) {
             std::ofstream(f + "/run.svg") << "old";
             chmod((f + "/run.svg").c_str(), 0444);
         },
         "run.svg",
         nobody,
         "Permission denied",
         {"run.svg"},
         [](const std::string& f) { EXPECT_EQ(fileContent(f + "/run.svg"), "old"); }},
        {"a folder that takes no new file: refused",
         true,
         [](const std::string& f) { chmod(f.c_str(), 0755); },
         "run.svg",
         nobody,
         "cannot make a file in its folder: Permission denied",
         {},
         nullptr},
        {"a symbolic link: the file it names is replaced, the link stays",
         false,
         [](const std::string& f) {
             std::ofstream(f + "/target.svg") << "old";
             symlink("target.svg", (f + "/run.svg").c_str());
         },
         "run.svg",
         0,
         "",
         {"run.svg", "target.svg"},
         [](const std::string& f) {
             EXPECT_TRUE(S_ISLNK(statusOf(f + "/run.svg").st_mode));
             EXPECT_TRUE(isChart(fileContent(f + "/target.svg")));
         }},
        {"a link to a missing file: the file is made",
         false,
         [](const std::string& f) { symlink("target.svg", (f + "/run.svg").c_str()); },
         "run.svg",
         0,
         "",
         {"run.svg", "target.svg"},
         [](const std::string& f) { EXPECT_TRUE(S_ISLNK(statusOf(f + "/run.svg").st_mode)); }},
        {"a character device: written into, not replaced",
         true,
         [](const std::string& f) {
             mknod((f + "/run.svg").c_str(), S_IFCHR | 0666, makedev(1, 3));
         },
         "run.svg",
         0,
         "",
         {"run.svg"},
         [](const std::string& f) { EXPECT_TRUE(S_ISCHR(statusOf(f + "/run.svg").st_mode)); }},
        {"a folder: refused",
         false,
         [](const std::string& f) { mkdir((f + "/run.svg").c_str(), 0755); },
         "run.svg",
         0,
         "it is a folder",
         {"run.svg"},
         nullptr},
        {"a name ending in '/': refused",
         false,
         [](const std::string& f) { mkdir((f + "/charts").c_str(), 0755); },
         "charts/",
         0,
         "the name ends in '/', so it names a folder",
         {"charts"},
         nullptr},
        {"a missing folder: refused",
         false,
         [](const std::string&) {},
         "missing/run.svg",
         0,
         "there is no folder '<folder>/missing'",
         {},
         nullptr},
        {"a file as folder: refused",
         false,
         [](const std::string& f) { std::ofstream(f + "/file") << "old"; },
         "file/run.svg",
         0,
         "'<folder>/file' is not a folder",
         {"file"},
         nullptr},
        {"a socket: refused",
         false,
         [](const std::string& f) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s/run.svg", f.c_str());
             bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
             close(fd);
         },
         "run.svg",
         0,
         "it is a socket",
         {"run.svg"},
         nullptr},
        {"a name of 255 characters",
         false,
         [](const std::string&) {},
         name255,
         0,
         "",
         {name255},
         nullptr},
        {"a path near the system's limit, in a folder near it too",
         false,
         [&](const std::string& f) {
             for (std::size_t at = deep.find('/'); at != std::string::npos;
                  at = deep.find('/', at + 1))
                 mkdir((f + "/" + deep.substr(0, at)).c_str(), 0755);
             mkdir((f + "/" + deep).c_str(), 0755);
         },
         deepPath,
         0,
         "",
         {std::string(200, 'd')},
         [&](const std::string& f) {
             ASSERT_EQ((f + "/" + deepPath).size(), std::size_t{PATH_MAX} - 2);
             EXPECT_EQ(entries(f + "/" + deep), std::vector<std::string>{"a"});
             EXPECT_TRUE(isChart(fileContent(f + "/" + deepPath)));
         }},
        {"a name of 256 characters: refused",
         false,
         [](const std::string&) {},
         name256,
         0,
         "File name too long",
         {},
         nullptr},
    };
    // Another user may not reach the build (a clone in root's home): it runs
    // a copy from a folder of its own.
    const std::string copies = root ? temporaryFolder() : "", traceCopy = copies + "/tarvel-trace";
    if (root) {
        std::ofstream(traceCopy, std::ios::binary) << std::ifstream(TRACE_EXECUTABLE).rdbuf();
        ASSERT_EQ(chmod(traceCopy.c_str(), 0755), 0);
        ASSERT_EQ(chmod(copies.c_str(), 0755), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue;  // a user cannot make these, or is refused anyway
        const std::string folder = temporaryFolder(), path = folder + "/" + c.path;
        if (c.user != 0) chmod(folder.c_str(), 0777);
        c.setUp(folder);
        ChildSetup setup;
        setup.user = c.user;
        const Finished run = runToEnd(c.user != 0 ? traceCopy.c_str() : TRACE_EXECUTABLE,
                                      {"--steps", "10", "--plot", path}, setup);
        if (c.message.empty()) {
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_EQ(run.err, "");
            struct stat status {};
            if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
                EXPECT_TRUE(isChart(fileContent(path)));
            }
        } else {
            std::string message = c.message;
            const std::size_t at = message.find("<folder>");
            if (at != std::string::npos) message.replace(at, 8, folder);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.out, "") << "the run went ahead";
            EXPECT_EQ(run.err,
                      "tarvel-trace: cannot write the chart to '" + path + "': " + message + "\n");
        }
        if (c.check) c.check(folder);
        EXPECT_EQ(entries(folder), c.left);
        std::filesystem::remove_all(folder);
    }
    if (root) std::filesystem::remove_all(copies);
}

// Places whose permissions allow a new file that the system refuses: a
// descriptor of the process's that is not open, and a new file under /sys,
// which refuses root too. The check before the run finds them.
TEST(Trace, ChartWhereTheSystemTakesNoFileIsRefusedBeforeTheRun) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"/dev/fd/9", "the descriptor it names is not open"},
        {"/proc/self/fd/9", "the descriptor it names is not open"},
    };
    struct statfs system {};
    if (statfs("/sys", &system) == 0 && system.f_type == SYSFS_MAGIC)
        cases.emplace_back("/sys/tarvel-chart.svg",
                           "cannot make a file in its folder: Permission denied");
    for (const auto& [path, message] : cases) {
        const Finished run = runToEnd(TRACE_EXECUTABLE, {"--steps", "10", "--plot", path});
        EXPECT_EQ(run.exitStatus, 1) << path;
        EXPECT_EQ(run.out, "") << "the run went ahead: " << path;
        EXPECT_EQ(run.err,
                  "tarvel-trace: cannot write the chart to '" + path + "': " + message + "\n");
    }
}

TEST(Trace, ChartIntoAFifo) {
    const std::string folder = temporaryFolder(), fifo = folder + "/chart";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Finished run = runToEnd(TRACE_EXECUTABLE, {"--steps", "10", "--plot", fifo});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(isChart(readAll(reader)));
    EXPECT_TRUE(S_ISFIFO(statusOf(fifo).st_mode));
    EXPECT_EQ(entries(folder), std::vector<std::string>{"chart"});
    std::filesystem::remove_all(folder);
}

// /dev/stdout on a pipe, as /dev/fd/N of a shell's process substitution,
// is a link that names "pipe:[N]": the pipe is written into.
TEST(Trace, ChartIntoAPipeThroughDevStdout) {
    const Finished run =
        runToEnd(TRACE_EXECUTABLE, {"--steps", "10", "--summary", "--plot", "/dev/stdout"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out.rfind("scenario:", 0), 0u);
    EXPECT_TRUE(isChart(run.out.substr(run.out.find("<?xml"))));
}

// Where standard output is a file, /dev/stdout and /proc/self/fd/1 lead to
// it: the chart goes through the descriptor, after what it holds when it
// was opened to append, and never replaces the file.
TEST(Trace, ChartThroughTheProcesssOwnDescriptorIsWrittenThroughIt) {
    const std::string folder = temporaryFolder(), log = folder + "/log";
    for (const char* path : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
        std::ofstream(log) << "keep\n";
        const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const Child child = start(TRACE_EXECUTABLE, {"--summary", "--plot", path}, fd);
        close(fd);
        EXPECT_EQ(readAll(child.errorOutput), "") << path;
        EXPECT_EQ(waitFor(child.pid), 0) << path;
        const std::string text = fileContent(log);
        EXPECT_EQ(text.rfind("keep\nscenario:          default", 0), 0u) << path;
        ASSERT_NE(text.find("<?xml"), std::string::npos) << path;
        EXPECT_TRUE(isChart(text.substr(text.find("<?xml")))) << path;
    }
    std::filesystem::remove_all(folder);
}

TEST(Trace, PathsInMessagesAreQuotedSafely) {
    const std::pair<std::string, std::string> cases[] = {
        {"/missing/\x1b[2Jrun.svg", "$'/missing/\\x1b[2Jrun.svg'"},
        {"/missing/it's", "$'/missing/it\\'s'"},
        {"/missing/back\\slash", "'/missing/back\\slash'"},
        {"/missing/caf\xc3\xa9", "'/missing/caf\xc3\xa9'"},
        {"/missing/\xc2\x9b"
         "31m",
         "$'/missing/\\xc2\\x9b31m'"},  // a C1 control
        {"/missing/\xff", "$'/missing/\\xff'"},
    };
    for (const auto& [path, shown] : cases) {
        const Finished run = runToEnd(TRACE_EXECUTABLE, {"--plot", path});
        EXPECT_EQ(run.err.substr(0, run.err.find(": there")),
                  "tarvel-trace: cannot write the chart to " + shown)
            << run.err;
    }
}

// Signals at any moment of a long run into a file: the file ends with a
// whole row, and the program by the signal.
TEST(Trace, StopSignalsEndItAfterAWholeRowAndByTheSignal) {
    const std::string folder = temporaryFolder(), path = folder + "/out.csv";
    std::mt19937 random(13);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (int run = 0; run < 5; ++run) {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            const Child child = start(TRACE_EXECUTABLE, {"--steps", "100000000"}, fd);
            close(fd);
            waitForOutput(path);
            usleep(random() % 60000);
            kill(child.pid, signal);
            EXPECT_TRUE(endedBy(waitAtMost(child.pid, 10), signal)) << strsignal(signal);
            EXPECT_EQ(readAll(child.errorOutput), "");
            const std::string text = fileContent(path);
            ASSERT_FALSE(text.empty());
            ASSERT_EQ(text.back(), '\n') << strsignal(signal) << ": cut after " << text.size();
            const std::size_t last = text.rfind('\n', text.size() - 2) + 1;
            EXPECT_EQ(split(text.substr(last), ',').size(), 11u) << text.substr(last);
        }
    }
    std::filesystem::remove_all(folder);
}

// A signal during a run with a chart: either the chart is there whole, or
// nothing is; never a temporary file.
TEST(Trace, StopSignalsLeaveNoTemporaryChart) {
    const std::string folder = temporaryFolder(), chart = folder + "/run.svg";
    const int null = open("/dev/null", O_WRONLY);
    std::mt19937 random(13);
    for (int run = 0; run < 30; ++run) {
        const Child child = start(TRACE_EXECUTABLE, {"--steps", "40000", "--plot", chart}, null);
        usleep(random() % 30000);
        kill(child.pid, SIGTERM);
        const int status = waitAtMost(child.pid, 10);
        EXPECT_TRUE(endedBy(status, SIGTERM) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
        close(child.errorOutput);
        const std::vector<std::string> left = entries(folder);
        EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"run.svg"}) << left[0];
        if (!left.empty()) {
            EXPECT_TRUE(isChart(fileContent(chart)));
        }
        unlink(chart.c_str());
    }
    close(null);
    rmdir(folder.c_str());
}

TEST(Trace, WritesANonBlockingOutputInFull) {
    const std::string expected = runToEnd(TRACE_EXECUTABLE, {"--steps", "20000"}).out;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
    const Child child = start(TRACE_EXECUTABLE, {"--steps", "20000"}, out[1]);
    close(out[1]);
    usleep(200000);  // the pipe is full: writes fail with EAGAIN
    EXPECT_TRUE(readAll(out[0]) == expected);
    EXPECT_EQ(readAll(child.errorOutput), "");
    const int status = waitFor(child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Progress on a terminal, in place on standard error, and none elsewhere.
TEST(Trace, ProgressOnATerminalOnly) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(side, 0);
    const int null = open("/dev/null", O_WRONLY);
    ChildSetup setup;
    setup.errorOutput = side;
    const Child child = start(TRACE_EXECUTABLE, {"--steps", "100000000"}, null, setup);
    close(side);
    std::string shown;
    for (int waited = 0; waited < 150 && shown.find("steps/s") == std::string::npos; ++waited) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 100) == 1) {
            char chunk[512];
            const ssize_t n = read(terminal, chunk, sizeof chunk);
            if (n > 0) shown.append(chunk, static_cast<std::size_t>(n));
        }
    }
    kill(child.pid, SIGTERM);
    EXPECT_TRUE(endedBy(waitAtMost(child.pid, 10), SIGTERM));
    close(terminal);
    EXPECT_EQ(shown.rfind("\rtarvel-trace: ", 0), 0u) << shown;
    EXPECT_NE(shown.find(" of 100000000 steps, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" s left"), std::string::npos) << shown;

    const Child quiet = start(TRACE_EXECUTABLE, {"--steps", "100000000"}, null);
    usleep(1500000);
    kill(quiet.pid, SIGTERM);
    EXPECT_TRUE(endedBy(waitAtMost(quiet.pid, 10), SIGTERM));
    EXPECT_EQ(readAll(quiet.errorOutput), "");
    close(null);
}

TEST(Trace, WriteErrorOnStandardOutput) {
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const Child child = start(TRACE_EXECUTABLE, {"--steps", "100000"}, full);
    close(full);
    const std::string err = readAll(child.errorOutput);
    const int status = waitFor(child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(err, "tarvel-trace: write error: No space left on device\n");
}

}  // namespace
