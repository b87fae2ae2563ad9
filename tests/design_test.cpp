// The design of a sweep: the points a sweep makes from numbers are those
// made from text and checked, and the check of a design refuses what
// checking every scenario in turn refuses, with the same message.
#include "sim/Design.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace sim;

namespace {

struct Case {
    std::vector<std::string> settings;  // of the base, as --set gives them
    std::vector<std::string> axes;      // as --grid gives them
    Units units = Units::model;         // of both
};

Design designOf(const Case& c) {
    Design design;
    design.base.units = c.units;
    for (const std::string& setting : c.settings) applySetting(design.base, setting);
    for (const std::string& axis : c.axes) addAxis(design, parseAxis(axis, c.units));
    return design;
}

std::string caseName(const Case& c) {
    std::string name = c.units == Units::si ? "--units si " : "";
    for (const std::string& setting : c.settings) name += "--set " + setting + " ";
    for (const std::string& axis : c.axes) name += "--grid " + axis + " ";
    return name;
}

// Axes of each kind, a surface before and after the parameters it sets,
// values that follow swept ones or are swept themselves, and a base that
// set some.
const Case madeCases[] = {
    {{},
     {"desired_slip=0.05:0.40:0.05", "surface=dry,wet,snow,ice",
      "initial_vehicle_speed=40:120:40"}},
    {{"surface=wet", "wheel_radius=1.1"}, {"surface=default,burckhardt-dry,dry,magic-ice,dry"}},
    {{}, {"burckhardt_c1=1,1.5", "surface=burckhardt-wet,dry"}},
    {{},
     {"surface=burckhardt-wet,dry", "burckhardt_c1=1,1.5", "friction_curve=table,magic_formula"}},
    {{}, {"wheel_radius=1,2.5", "inverse_radius=0.5,0.9"}},
    {{"initial_wheel_speed=50"}, {"initial_vehicle_speed=60,100", "wheel_radius=1:1.5:0.25"}},
    {{},
     {"integrator_step=0.01,0.05", "controller_period=0,0.1",
      "pressure_lag_time_constant=0.02,0.01"}},
    {{"pressure_lag_pole=0.1"}, {"integrator_step=0.01,0.05", "integrator_limits=output,state"}},
    {{}, {"epsilon=1e-3:3e-3:1e-3", "wheel_load=-1:1:1"}},
    {{}, {"wheel_load=1:5000:1"}},  // a range too long to be made once
    // in SI units: values that convert, and those that do not, as given
    {{"initial_vehicle_speed=26.8224"},
     {"initial_vehicle_speed=10:40:2.5", "wheel_radius=0.3,0.35", "desired_slip=0.1,0.2",
      "surface=dry,ice"},
     Units::si},
    {{}, {"initial_vehicle_speed=14.030927,1e1", "integrator_step=0.01,0.05"}, Units::si},
    {{}, {"wheel_load=1:5000:1"}, Units::si},
};

// Every point of each design, its values and the bits of its record.
TEST(DesignPoints, AreThePointsMadeFromTextBitForBit) {
    for (const Case& c : madeCases) {
        const Design design = designOf(c);
        ASSERT_TRUE(checkDesign(design)) << caseName(c);
        const DesignPoints points(design);
        DesignPoint made;
        for (std::size_t i = 0; i < scenarioCount(design); ++i) {
            const DesignPoint read = designPoint(design, i);
            points.make(i, made);
            ASSERT_EQ(made.values, read.values) << caseName(c) << i;
            ASSERT_EQ(std::memcmp(&made.parameters, &read.parameters, sizeof read.parameters), 0)
                << caseName(c) << i;
        }
    }
}

// What checking each value against the base, then every scenario in
// turn, refuses first: its message, or "" for none.
std::string everyScenarioRefuses(const Design& design) {
    try {
        for (const GridAxis& axis : design.axes) {
            for (std::size_t k = 0; k < axis.size(); ++k) {
                Scenario scenario = design.base;
                const std::string value = axis.value(k);
                applySetting(scenario, axis.name, value, "--grid " + axis.name + "=" + value);
                finishScenario(scenario);
            }
        }
        for (std::size_t i = 0; i < scenarioCount(design); ++i) designPoint(design, i);
    } catch (const ScenarioError& error) {
        return error.what();
    }
    return "";
}

// Designs whose scenarios fail only where two axes meet (in a limit, a
// value that follows both, the controller's period against the step),
// fail by a value alone, or pass; the check says what checking every
// scenario says, on any threads, and checks every scenario only where
// two axes meet in a check.
TEST(DesignCheck, RefusesWhatEveryScenarioCheckedInTurnRefuses) {
    struct Checked {
        Case design;
        bool meet;  // two axes meet in a check
    };
    const Checked cases[] = {
        {{{}, {"vehicle_speed_max=50,1000", "initial_vehicle_speed=40,88"}}, true},
        {{{}, {"wheel_radius=0.5,1.25", "initial_vehicle_speed=100,900"}}, true},
        {{{}, {"initial_vehicle_speed=100,900", "inverse_radius=0.8,2"}}, true},
        {{{}, {"controller_period=0,0.1", "integrator_step=0.05,0.03"}}, true},
        {{{"initial_pressure=7"}, {"pressure_max=1500,10", "pressure_min=0,5"}}, true},
        {{{}, {"pressure_lag_steady_gain=100,3e38", "pressure_lag_time_constant=0.01,1e-30"}},
         true},
        {{{}, {"surface=magic-dry,dry", "magic_d=1,2"}}, true},
        {{{},
          {"desired_slip=0.05:0.40:0.01", "surface=dry,wet,snow,ice",
           "initial_vehicle_speed=40:120:10"}},
         false},
        {{{}, {"desired_slip=0.1,2", "surface=dry,wet"}}, false},
        {{{}, {"surface=dry,burckhardt-ice", "burckhardt_c4=-1,0"}}, true},
        {{{"vehicle_speed_max=100"}, {"initial_vehicle_speed=40,88", "desired_slip=0.1,0.2"}},
         false},
        {{{}, {"wheel_radius=0.5,1.25", "desired_slip=0.1,0.2"}}, false},
        // in SI units, the values shown as given
        {{{}, {"vehicle_speed_max=300,15", "initial_vehicle_speed=12.192,26.8224"}, Units::si},
         true},
    };
    for (const Checked& c : cases) {
        const Design design = designOf(c.design);
        const std::string expected = everyScenarioRefuses(design);
        for (const unsigned jobs : {1u, 3u}) {
            std::size_t checked = 0;  // the last total of progress
            std::string refused;
            try {
                checkDesign(design, jobs, [&](std::size_t, std::size_t total) { checked = total; });
            } catch (const ScenarioError& error) {
                refused = error.what();
            }
            EXPECT_EQ(refused, expected) << caseName(c.design) << jobs << " jobs";
            if (!expected.empty()) continue;
            std::size_t values = 0;
            for (const GridAxis& axis : design.axes) values += axis.size();
            EXPECT_EQ(checked, c.meet ? scenarioCount(design) : values) << caseName(c.design);
        }
    }
}

// What checking the part's scenarios refuses, as everyScenarioRefuses
// does for the whole design: each value they take against the base, then
// each of them in turn. Sets values to the number of values they take.
bool partRefused(const Design& design, Shard part, std::size_t& values) {
    std::vector<std::vector<bool>> taken;
    for (const GridAxis& axis : design.axes) taken.emplace_back(axis.size(), false);
    if (design.sample.count == 0) {
        for (std::size_t i = part.first; i < part.last; ++i) {
            const std::vector<std::size_t> at = coordinates(design, i);
            for (std::size_t a = 0; a < at.size(); ++a) taken[a][at[a]] = true;
        }
    }
    values = 0;
    try {
        for (std::size_t a = 0; a < design.axes.size(); ++a) {
            const GridAxis& axis = design.axes[a];
            for (std::size_t k = 0; k < axis.size(); ++k) {
                if (!taken[a][k]) continue;
                ++values;
                Scenario scenario = design.base;
                applySetting(scenario, axis.name, axis.value(k), "--grid");
                finishScenario(scenario);
            }
        }
        for (std::size_t i = part.first; i < part.last; ++i) designPoint(design, i);
    } catch (const ScenarioError&) {
        return true;
    }
    return false;
}

// A part of a design (--shard K/N) checks the scenarios it runs: it is
// refused just when one of its own scenarios is, whatever the other parts
// hold, and it checks no more values or scenarios than it runs. Designs
// refused where two axes meet, by one value, by a draw, or not at all.
TEST(DesignCheck, APartChecksWhatItRuns) {
    struct Spoilt {
        Design design;
        bool refused;  // as a whole
    };
    std::vector<Spoilt> designs;
    for (const Case& c : std::vector<Case>{
             {{}, {"vehicle_speed_max=1000,50,60", "initial_vehicle_speed=40,88,55"}},
             {{}, {"desired_slip=0.1,0.2,2,0.3", "surface=dry,wet", "wheel_load=100,200,300"}}})
        designs.push_back({designOf(c), true});
    designs.push_back({designOf({{}, {"desired_slip=0.05:0.40:0.05", "surface=dry,wet"}}), false});
    Design sample;  // a slip target above 1 now and then
    sample.sample.count = 300, sample.sample.seed = 3;
    addVaried(sample.sample, parseVaried("desired_slip=normal(0.5,0.2)"));
    designs.push_back({sample, true});
    for (const auto& [design, spoilt] : designs) {
        const std::size_t total = scenarioCount(design);
        int refusedParts = 0, passedParts = 0;
        for (const std::size_t parts :
             {std::size_t{1}, std::size_t{2}, std::size_t{5}, total + 3}) {
            for (std::size_t k = 1; k <= parts; ++k) {
                const Shard part = shardOf(total, k, parts);
                std::size_t checked = 0;
                bool refused = false;
                try {
                    checkDesign(
                        design, 2, [&](std::size_t, std::size_t all) { checked = all; }, nullptr,
                        part);
                } catch (const ScenarioError&) {
                    refused = true;
                }
                std::size_t values = 0;
                ASSERT_EQ(refused, partRefused(design, part, values))
                    << "part " << k << " of " << parts << ", scenarios " << total;
                if (refused) {
                    ++refusedParts;
                } else if (part.first < part.last) {
                    ++passedParts;
                    EXPECT_TRUE(checked == values || checked == part.last - part.first)
                        << "part " << k << " of " << parts << " checked " << checked;
                }
            }
        }
        EXPECT_GT(passedParts, 0);
        EXPECT_EQ(refusedParts > 0, spoilt);
    }
}

// A part of a sample of 10^8 checks its 1000 draws, not the design's.
TEST(DesignCheck, APartOfALargeSampleChecksItsOwnDraws) {
    Design sample;
    sample.sample.count = 100000000, sample.sample.seed = 7;
    addVaried(sample.sample, parseVaried("desired_slip=normal(0.15,0.03)"));
    sample.sample.redraw = true;
    std::size_t checked = 0;
    EXPECT_TRUE(checkDesign(
        sample, 1, [&](std::size_t, std::size_t all) { checked = all; }, nullptr,
        shardOf(scenarioCount(sample), 1, 100000)));
    EXPECT_EQ(checked, 1000u);
}

}  // namespace
