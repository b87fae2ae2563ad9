#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bits.hpp"
#include "cli/LineWriter.hpp"
#include "model/FrictionCurves.hpp"
#include "model/PlannedStep.hpp"
#include "model/Tarvel_topLevel.hpp"

using namespace cli;

namespace {

// Collects the printed lines, as the program would write them.
struct CapturedLines {
    std::vector<std::string> lines;
    void line(float value) {
        char text[maxLineLength];
        lines.emplace_back(text, formatLine(value, text) - 1);
    }
};

struct Model : ::testing::Test {
    Tarvel_topLevel model;
    CapturedLines output;

    void SetUp() override {
        std::memset(static_cast<void*>(&model), 0xff, sizeof model);  // nothing relies on zeros
        model.initialize();
    }
    void steps(int n) {
        for (int k = 0; k < n; ++k) model.step(output);
    }
};

TEST_F(Model, InitializeStoresExactParameters) {
    const Tarvel_topLevel& m = model;
    const std::pair<float, std::uint32_t> singles[] = {
        {m.epsilon.value, 0x257ffea4},
        {m.initialWheelSpeed.value, 0x428ccccd},
        {m.initialVehicleSpeed.value, bits(88.0f)},
        {m.desiredSlip.value, 0x3e4ccccd},
        {m.unity.value, bits(1.0f)},
        {m.initialPressure.value, 0},
        {m.inverseInertia.gain, 0x3e4ccccd},
        {m.inverseMass.gain, 0xbca3d70a},
        {m.inverseRadius.gain, 0x3f4ccccd},
        {m.wheelLoad.gain, bits(402.25f)},
        {m.wheelRadius.gain, bits(1.25f)},
        {m.brakeTorqueGain.gain, bits(1.0f)},
        {m.slipGain.gain, bits(1.0f)},
        {m.pressureLimit.upperLimit, bits(1500.0f)},
        {m.pressureLimit.lowerLimit, 0},
        {m.wheelSpeedLimit.upperLimit, bits(1000.0f)},
        {m.wheelSpeedLimit.lowerLimit, 0},
        {m.vehicleSpeedLimit.upperLimit, bits(1000.0f)},
        {m.vehicleSpeedLimit.lowerLimit, 0},
        {m.pressureLag.denParams[1], 0xbbdcca71},
        {m.pressureLag.numParams[1], 0x42c6a8f6},
        {m.tick, bits(-500.0f)},
    };
    for (const auto& [value, expected] : singles) EXPECT_EQ(bits(value), expected);
    EXPECT_EQ(m.zeroTest.operatorCode, 1);
    EXPECT_EQ(m.muSlipTable.count, 21);
    EXPECT_EQ(m.muSlipTable.initialised, 0);

    const velkorLib::TransferFunction* blocks[] = {
        &m.brakePressureIntegrator, &m.pressureLag, &m.wheelSpeedIntegrator,
        &m.vehicleSpeedIntegrator, &m.stoppingDistanceIntegrator};
    for (const velkorLib::TransferFunction* block : blocks) {
        EXPECT_EQ(block->initialised, 0);
        EXPECT_EQ(bits(block->out), 0u);
        EXPECT_EQ(bits(block->denParams[0]), bits(1.0f));
        EXPECT_EQ(bits(block->numParams[0]), 0u);
        for (int i = 2; i < 5; ++i) {
            EXPECT_EQ(bits(block->denParams[i]), 0u);
            EXPECT_EQ(bits(block->numParams[i]), 0u);
        }
        if (block != &m.pressureLag) {
            EXPECT_EQ(bits(block->denParams[1]), bits(-1.0f));
            EXPECT_EQ(bits(block->numParams[1]), 0x3d4ccccdu);
        }
    }

    const std::uint32_t x[24] = {0x00000000, 0x3d4ccccd, 0x3dcccccd, 0x3e19999a, 0x3e4ccccd,
                                 0x3e800000, 0x3e99999a, 0x3eb33333, 0x3ecccccd, 0x3ee66666,
                                 0x3f000000, 0x3f0ccccd, 0x3f19999a, 0x3f266666, 0x3f333333,
                                 0x3f400000, 0x3f4ccccd, 0x3f59999a, 0x3f666666, 0x3f733333,
                                 0x3f800000, 0,          0,          0};
    const std::uint32_t y[24] = {0x00000000, 0x3ecccccd, 0x3f4ccccd, 0x3f7851ec, 0x3f800000,
                                 0x3f7ae148, 0x3f75c28f, 0x3f70a3d7, 0x3f6b851f, 0x3f666666,
                                 0x3f6147ae, 0x3f5ae148, 0x3f547ae1, 0x3f4f5c29, 0x3f4a3d71,
                                 0x3f451eb8, 0x3f400000, 0x3f3ae148, 0x3f3851ec, 0x3f35c28f,
                                 0x3f333333, 0,          0,          0};
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(bits(m.muSlipTable.xParams[i]), x[i]) << i;
        EXPECT_EQ(bits(m.muSlipTable.yParams[i]), y[i]) << i;
    }
}

TEST(ModelParameters, DerivedDefaultsKeepTheirBits) {
    const ModelParameters p;
    EXPECT_EQ(bits(reciprocalRadius(p.wheelRadius)), bits(p.inverseRadius));
    EXPECT_EQ(bits(rollingWheelSpeed(p.initialVehicleSpeed, p.inverseRadius)),
              bits(p.initialWheelSpeed));
    EXPECT_EQ(bits(p.initialWheelSpeed), 0x428ccccdu);
}

// Every field of the record lands in its own place in the model: each gets a
// value of its own, and each model parameter must show it.
TEST(ModelParameters, EachFieldReachesItsBlock) {
    ModelParameters p;
    float* fields[] = {&p.initialVehicleSpeed, &p.initialWheelSpeed, &p.initialPressure,
                       &p.desiredSlip,         &p.slipGain,          &p.pressureLagGain,
                       &p.pressureLagPole,     &p.brakeGain,         &p.wheelRadius,
                       &p.inverseRadius,       &p.wheelLoad,         &p.inverseMass,
                       &p.inverseInertia,      &p.pressureMax,       &p.pressureMin,
                       &p.wheelSpeedMax,       &p.wheelSpeedMin,     &p.vehicleSpeedMax,
                       &p.vehicleSpeedMin,     &p.integratorStep,    &p.epsilon};
    float next = 3.0f;
    for (float* field : fields) *field = next++;
    p.friction.count = 3;
    for (int i = 0; i < 24; ++i) {
        p.friction.slip[i] = 100.0f + i;
        p.friction.friction[i] = 200.0f + i;
    }
    Tarvel_topLevel m;
    std::memset(static_cast<void*>(&m), 0xff, sizeof m);
    m.initialize(p);
    const float stored[] = {m.initialVehicleSpeed.value,
                            m.initialWheelSpeed.value,
                            m.initialPressure.value,
                            m.desiredSlip.value,
                            m.slipGain.gain,
                            m.pressureLag.numParams[1],
                            -m.pressureLag.denParams[1],
                            m.brakeTorqueGain.gain,
                            m.wheelRadius.gain,
                            m.inverseRadius.gain,
                            m.wheelLoad.gain,
                            m.inverseMass.gain,
                            m.inverseInertia.gain,
                            m.pressureLimit.upperLimit,
                            m.pressureLimit.lowerLimit,
                            m.wheelSpeedLimit.upperLimit,
                            m.wheelSpeedLimit.lowerLimit,
                            m.vehicleSpeedLimit.upperLimit,
                            m.vehicleSpeedLimit.lowerLimit,
                            m.brakePressureIntegrator.numParams[1],
                            m.epsilon.value};
    for (std::size_t i = 0; i < std::size(stored); ++i) {
        EXPECT_EQ(bits(stored[i]), bits(3.0f + i)) << "field " << i;
    }
    for (const velkorLib::TransferFunction* block :
         {&m.wheelSpeedIntegrator, &m.vehicleSpeedIntegrator, &m.stoppingDistanceIntegrator}) {
        EXPECT_EQ(bits(block->numParams[1]), bits(p.integratorStep));
        EXPECT_EQ(bits(block->denParams[1]), bits(-1.0f));
    }
    EXPECT_EQ(m.muSlipTable.count, 3);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(bits(m.muSlipTable.xParams[i]), bits(100.0f + i));
        EXPECT_EQ(bits(m.muSlipTable.yParams[i]), bits(200.0f + i));
    }
    EXPECT_EQ(bits(m.unity.value), bits(1.0f));
    EXPECT_EQ(m.zeroTest.operatorCode, 1);
    EXPECT_EQ(bits(m.tick), bits(-500.0f));
}

TEST_F(Model, TraceOfTheFirstFourSteps) {
    // line, slip, friction, brake torque, command, lag, pressure, wheel change, distance
    const std::uint32_t trace[4][9] = {
        {0x428ccccd, 0, 0, 0, 0x3f800000, 0x42c6a8f6, 0, 0, 0x408ccccd},
        {0x428ccccd, 0, 0, 0, 0x3f800000, 0x42c7ffa3, 0x409eed92, 0, 0x410ccccd},
        {0x428ccccd, 0, 0, 0x409eed92, 0x3f800000, 0x42c801f2, 0x411f76a4, 0xbd4b6d88, 0x41533334},
        {0x428cb35f, 0x3a38f000, 0x3bb8f000, 0x411f76a4, 0x3f800000, 0x42c801f6, 0x416f776c,
         0xbdf7b587, 0x418ccccd},
    };
    // The same values as "%f" renders them.
    const char* rendered[4][9] = {
        {"70.400002", "0.000000", "0.000000", "0.000000", "1.000000", "99.330002", "0.000000",
         "0.000000", "4.400000"},
        {"70.400002", "0.000000", "0.000000", "0.000000", "1.000000", "99.999290", "4.966500",
         "0.000000", "8.800000"},
        {"70.400002", "0.000000", "0.000000", "4.966500", "1.000000", "100.003799", "9.966465",
         "-0.049665", "13.200001"},
        {"70.350334", "0.000705", "0.005644", "9.966465", "1.000000", "100.003830", "14.966656",
         "-0.120952", "17.600000"},
    };
    for (int k = 0; k < 4; ++k) {
        steps(1);
        const Tarvel_topLevel& m = model;
        const float values[9] = {m.wheelSpeedDisplay.value,
                                 m.slipOut.value,
                                 m.muSlipTable.out,
                                 m.brakeTorqueGain.out,
                                 m.bangBang.out,
                                 m.pressureLag.out,
                                 m.brakePressureIntegrator.out,
                                 m.wheelSpeedIntegrator.out,
                                 m.stoppingDistanceIntegrator.out};
        for (int c = 0; c < 9; ++c) {
            EXPECT_EQ(bits(values[c]), trace[k][c]) << "step " << k + 1 << " column " << c;
            char text[maxLineLength];
            EXPECT_EQ(std::string(text, formatLine(fromBits(trace[k][c]), text) - 1),
                      rendered[k][c]);
        }
        EXPECT_EQ(output.lines.back(), rendered[k][0]);
    }
}

TEST_F(Model, ClockOfTheFirstFivePasses) {
    const std::int32_t quotient[] = {0, 1, 2, 1, 2, 1};
    const float endTick[] = {0.0f, 500.0f, 0.0f, 500.0f, 0.0f, 500.0f};
    EXPECT_TRUE(output.lines.empty());
    for (int pass = 0; pass < 6; ++pass) {
        steps(1);
        EXPECT_EQ(model.tickQuotient, quotient[pass]) << pass;
        EXPECT_EQ(model.tickRemainder, 0) << pass;
        EXPECT_EQ(bits(model.tick), bits(endTick[pass])) << pass;
        EXPECT_EQ(output.lines.size(), static_cast<std::size_t>(pass + 1));
    }
}

TEST_F(Model, TrajectoryLandmarks) {
    steps(100000);
    const std::vector<std::string>& lines = output.lines;
    ASSERT_EQ(lines.size(), 100000u);  // exactly one line a step
    const std::vector<std::string> first(lines.begin(), lines.begin() + 8);
    EXPECT_EQ(first,
              (std::vector<std::string>{"70.400002", "70.400002", "70.400002", "70.350334",
                                        "70.279053", "70.197456", "70.110001", "70.018433"}));
    for (int line = 1; line < 249; ++line) ASSERT_NE(lines[line - 1], "0.000000") << line;
    EXPECT_EQ(lines[249 - 1], "0.000000");
    EXPECT_EQ(lines[304 - 1], "1.043190");
    for (std::size_t line = 305; line <= lines.size(); ++line) {
        ASSERT_EQ(lines[line - 1], "0.000000") << line;
    }
    // the wheel is locked, the vehicle speed sits at its upper limit
    EXPECT_EQ(bits(model.vehicleSpeedLimit.out), bits(1000.0f));
    EXPECT_EQ(bits(model.wheelSpeedLimit.out), 0u);
}

// The default record is the model: the golden lines, through both forms.
TEST_F(Model, MatchesTheGoldenOutput) {
    std::ifstream golden("data/tarvel_first_400_lines.txt");
    ASSERT_TRUE(golden) << "golden file missing";
    std::vector<std::string> expected;
    for (std::string line; std::getline(golden, line);) expected.push_back(line);
    ASSERT_EQ(expected.size(), 400u);
    steps(400);
    Tarvel_topLevel fromRecord;
    std::memset(static_cast<void*>(&fromRecord), 0xff, sizeof fromRecord);
    fromRecord.initialize(ModelParameters{});
    CapturedLines recordLines;
    for (int k = 0; k < 400; ++k) fromRecord.step(recordLines);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(output.lines[i], expected[i]) << "line " << i + 1;
        EXPECT_EQ(recordLines.lines[i], expected[i]) << "line " << i + 1;
    }
}

// The planned step as tarvel takes it, after a first step on the model's
// own way, against the model's own: the same lines and, after every step,
// the same record, byte for byte. The model's own parameters, where the
// model's kernels fit the plan; a lag of pole 1 and a table with a
// repeated point, where they do not and the plan's kernels take the
// blocks; a wheel load whose force overflows, so that infinities and NaNs
// enter the histories after the plan is made.
TEST(PlannedStep, StepsAsTheModelsOwnWay) {
    struct Case {
        const char* name;
        void (*change)(ModelParameters&);
        bool modelKernels;
    };
    const Case cases[] = {
        {"the model's own parameters", [](ModelParameters&) {}, true},
        {"a lag of pole 1, a repeated breakpoint",
         [](ModelParameters& p) {
             p.pressureLagPole = 1.0f;
             p.friction.slip[6] = p.friction.slip[5];
         },
         false},
        {"a friction force beyond the range", [](ModelParameters& p) { p.wheelLoad = 3e38f; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelParameters p;
        c.change(p);
        Tarvel_topLevel own, planned;
        for (Tarvel_topLevel* m : {&own, &planned}) {
            std::memset(static_cast<void*>(m), 0xff, sizeof *m);
            m->initialize(p);
        }
        CapturedLines ownLines, plannedLines;
        own.step(ownLines);
        planned.step(plannedLines);
        StepPlan plan(planned);
        ModelKernels kernels;
        EXPECT_EQ(ModelKernels::fits(plan), c.modelKernels);
        for (int step = 2; step <= 3000; ++step) {
            own.step(ownLines);
            if (c.modelKernels) {
                planned.step(plannedLines, PlannedWay<ModelKernels>(planned, kernels));
            } else {
                planned.step(plannedLines, PlannedWay<StepPlan>(planned, plan));
            }
            ASSERT_EQ(std::memcmp(&own, &planned, sizeof own), 0) << "step " << step;
        }
        EXPECT_EQ(plannedLines.lines, ownLines.lines);
    }
}

}  // namespace

namespace {

// The friction curves' own exp, atan and sin give the C library's values
// as singles, over the arguments the curves meet and beyond: exp from
// -320 (ice's -c2 s) to 20, atan over +-10^4 (B s on ice is 186 at slip 1),
// sin over +-2 pi; and the special values.
TEST(FrictionCurveMath, OwnFunctionsGiveTheLibrarysSingles) {
    struct Case {
        const char* name;
        double (*own)(double);
        double (*library)(double);
        double from, to;
    };
    const Case cases[] = {
        {"exp", curves::exp, [](double x) { return std::exp(x); }, -320, 20},
        {"atan", curves::atan, [](double x) { return std::atan(x); }, -1e4, 1e4},
        {"atan", curves::atan, [](double x) { return std::atan(x); }, -3, 3},
        {"sin", curves::sin, [](double x) { return std::sin(x); }, -6.3, 6.3},
    };
    for (const Case& c : cases) {
        constexpr int points = 200000;
        for (int i = 0; i <= points; ++i) {
            const double x = c.from + (c.to - c.from) * i / points;
            ASSERT_EQ(bits(static_cast<float>(c.own(x))), bits(static_cast<float>(c.library(x))))
                << c.name << "(" << x << ")";
        }
    }
    EXPECT_EQ(curves::exp(-800), 0.0);
    EXPECT_EQ(curves::exp(800), HUGE_VAL);
    EXPECT_EQ(curves::atan(HUGE_VAL), std::atan(HUGE_VAL));
    EXPECT_EQ(curves::atan(-0.0), 0.0);
    for (double (*f)(double) : {curves::exp, curves::atan, curves::sin})
        EXPECT_TRUE(std::isnan(f(std::nan(""))));
    EXPECT_TRUE(std::isnan(curves::sin(HUGE_VAL)));
}

}  // namespace
