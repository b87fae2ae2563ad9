// tarvel-trace as a user runs it: its CSV against the model's ports, its
// argument errors, its chart and its write errors.
#include "Trace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Tarvel_topLevel.hpp"
#include "bits.hpp"
#include "process.hpp"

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
    EXPECT_EQ(lines[0] + "\n", traceHeader);

    Tarvel_topLevel model;
    model.initialize();
    NoLines output;
    for (long step = 1; step <= 400; ++step) {
        model.step(output);
        const TracedPorts ports = tracedPorts(model);
        const float expected[] = {ports.wheelSpeed,  ports.vehicleSpeed, ports.vehicleAngularSpeed,
                                  ports.slip,        ports.friction,     ports.brakePressure,
                                  ports.brakeTorque, ports.command,      ports.distance};
        const std::vector<std::string> cells = split(lines[step], ',');
        ASSERT_EQ(cells.size(), 11u) << lines[step];
        EXPECT_EQ(cells[0], std::to_string(step));
        for (int c = 0; c < 9; ++c) {
            const float read = std::strtof(cells[c + 2].c_str(), nullptr);
            ASSERT_EQ(bits(read), bits(expected[c])) << "step " << step << " column " << c + 2;
        }
    }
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
        const std::string text(row, formatRow(step, TracedPorts{}, row));
        EXPECT_EQ(split(text, ',')[1], time) << step;
    }
}

TEST(Trace, RefusesBadArgumentsWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--steps", "abc"},
        {"--steps"},
        {"--steps", "0"},
        {"--steps", "-3"},
        {"--steps", "100000001"},
        {"--steps", "1.5"},
        {"--bogus"},
        {"extra"},
        {"--plot"},
    };
    for (const auto& args : cases) {
        const Finished run = runToEnd(TRACE_EXECUTABLE, args);
        const std::string shown = args[0] + (args.size() > 1 ? " " + args[1] : "");
        EXPECT_EQ(run.exitStatus, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        const std::vector<std::string> message = split(run.err, '\n');
        ASSERT_EQ(message.size(), 2u) << shown << ": " << run.err;
        EXPECT_EQ(message[0].rfind("tarvel-trace: ", 0), 0u) << run.err;
        EXPECT_EQ(message[1], "Run 'tarvel-trace --help' for usage.");
    }
}

TEST(Trace, HelpPrintsUsage) {
    const Finished run = runToEnd(TRACE_EXECUTABLE, {"--help"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.out.find("--steps"), std::string::npos);
    EXPECT_NE(run.out.find("--plot"), std::string::npos);
}

std::string temporaryFolder() {
    char folder[] = "/tmp/tarvel-trace-test.XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    return folder;
}

TEST(Trace, ChartIsXmlWithTheCurvesAndEvents) {
    const std::string folder = temporaryFolder(), chart = folder + "/run.svg";
    const Finished run = runToEnd(TRACE_EXECUTABLE, {"--steps", "2000", "--plot", chart});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::ifstream file(chart);
    const std::string svg((std::istreambuf_iterator<char>(file)), {});
    for (const char* id : {"wheel-speed", "vehicle-angular-speed", "slip", "brake-pressure"}) {
        const std::size_t at = svg.find(std::string("<polyline id=\"") + id + "\"");
        ASSERT_NE(at, std::string::npos) << id;
        const std::string points = svg.substr(at, svg.find("/>", at) - at);
        EXPECT_GT(std::count(points.begin(), points.end(), ','), 300) << id;
    }
    EXPECT_NE(svg.find("wheel locks: step 249"), std::string::npos);
    EXPECT_NE(svg.find("vehicle stops: step 301"), std::string::npos);
    EXPECT_NE(svg.find("off scale: -4.69821e+15"), std::string::npos);  // the slip at step 304
    EXPECT_NE(svg.find("off scale: 800"), std::string::npos);           // the vehicle after it
    const std::string check = "xmllint --noout '" + chart + "'";
    if (std::system("command -v xmllint >/dev/null") == 0) {
        EXPECT_EQ(std::system(check.c_str()), 0) << "not well-formed XML";
    } else {
        ADD_FAILURE() << "xmllint is needed to check the chart";
    }
    std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(Trace, UnwritableChartFailsWithStatusOneAndLeavesNothing) {
    const std::string folder = temporaryFolder();
    const std::string chart = folder + "/missing/run.svg";
    const Finished run = runToEnd(TRACE_EXECUTABLE, {"--steps", "10", "--plot", chart});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "tarvel-trace: cannot write " + chart + ": No such file or directory\n");
    EXPECT_EQ(std::system(("rmdir '" + folder + "'").c_str()), 0) << "the folder is not empty";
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
