// The charts as functions: the run chart of a run, made here as tarvel-trace
// makes it (trace_test holds the program's chart to it), the SVG writer's
// text, and the sweep chart of a grid's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bits.hpp"
#include "chart_check.hpp"
#include "charts/RunChart.hpp"
#include "charts/Svg.hpp"
#include "charts/SweepChart.hpp"
#include "run_chart.hpp"
#include "sim/Sweep.hpp"

using namespace sim;
using namespace charts;

namespace {

TEST(RunChart, ShowsTheCurvesEventsAndUnits) {
    const std::string svg = runChart(testScenario({}), 2000);
    for (const char* id : {"wheel-speed", "vehicle-angular-speed", "slip", "brake-pressure"}) {
        const std::size_t at = svg.find(std::string("<polyline id=\"") + id + "\"");
        ASSERT_NE(at, std::string::npos) << id;
        const std::string points = svg.substr(at, svg.find("/>", at) - at);
        EXPECT_GT(std::count(points.begin(), points.end(), ','), 300) << id;
    }
    for (const char* text :
         {"<title>tarvel: anti-lock braking, steps 1 to 401 of 2000</title>",
          ">wheel locks: step 249, 12.4 s<",
          ">vehicle stops: step 301, 15 s, stopping distance 743.4875 model units<",
          "<rect class=\"outside\"", "outside the model's range",
          // the values off scale: the slip at step 304, the vehicle after the stop
          "relative slip down to -4.69821e+15", "vehicle angular speed (speed / radius) up to 800",
          // every axis with its unit
          ">angular speed (rad/s)<", ">relative slip (no unit)<", ">brake pressure (model units)<",
          ">time (s)<"}) {
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    }
    // in SI units every value converted as the CSV's, every unit named
    const std::string si = runChart(testScenario({}), 2000, Units::si);
    for (const char* text : {">vehicle stops: step 301, 15 s, stopping distance 226.61499 m<",
                             ">brake pressure (N m)<", ">angular speed (rad/s)<"}) {
        EXPECT_NE(si.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(si.find("model units"), std::string::npos);
    // the pressure's axis (its labels right of x = 870) up to 509 lbf ft, 690 N m
    auto pressureTicks = [](const std::string& chart) {
        std::string labels;
        for (const TextElement& text : textsOf(chart))
            if (attributeOf(text.tag, "x") == "878.0") labels += text.text + " ";
        return labels;
    };
    EXPECT_EQ(pressureTicks(svg), "0 100 200 300 400 500 600 ");
    EXPECT_EQ(pressureTicks(si), "0 100 200 300 400 500 600 700 800 ");
}

TEST(RunChart, IsWellFormedXml) {
    SKIP_WITHOUT_XMLLINT();
    for (const long steps : {1L, 2000L})
        EXPECT_TRUE(wellFormed(runChart(testScenario({}), steps))) << steps;
}

// The points of a polyline's or polygon's points attribute.
std::vector<Point> pointsOf(const std::string& points) {
    std::vector<Point> out;
    std::istringstream in(points);
    for (std::string pair; in >> pair;) {
        const std::size_t comma = pair.find(',');
        out.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
    }
    return out;
}

// What a run chart draws across its panels: the curves, the markers of
// values off scale and the events' dashed lines.
std::vector<std::vector<Point>> runChartLines(const std::string& svg) {
    std::vector<std::vector<Point>> lines;
    for (const std::string& tag : tagsOf(svg, "polyline"))
        lines.push_back(pointsOf(attributeOf(tag, "points")));
    for (const std::string& tag : tagsOf(svg, "polygon"))
        lines.push_back(pointsOf(attributeOf(tag, "points")));
    for (const std::string& tag : tagsOf(svg, "line")) {
        if (attributeOf(tag, "stroke-dasharray").empty()) continue;
        lines.push_back({{std::stod(attributeOf(tag, "x1")), std::stod(attributeOf(tag, "y1"))},
                         {std::stod(attributeOf(tag, "x2")), std::stod(attributeOf(tag, "y2"))}});
    }
    return lines;
}

// Each legend of a run chart, the box around its names and swatches, clear
// of every curve, marker and event line: each of them walked along in steps
// of half a unit never enters it. Or, where the curves leave no room, the
// legend on a ground of its own that covers them: drawn after every one of
// them, around the legend.
void expectLegendsClear(const std::string& svg) {
    const std::vector<std::vector<std::string>> legends = {
        {"wheel angular speed", "vehicle angular speed (speed / radius)"},
        {"relative slip", "brake pressure"}};
    const std::vector<LabelBox> labels = labelBoxes(svg);
    const std::vector<std::vector<Point>> lines = runChartLines(svg);
    for (const std::vector<std::string>& names : legends) {
        LabelBox box{INFINITY, -INFINITY, INFINITY, -INFINITY, names[0]};
        for (const LabelBox& label : labels) {
            for (const std::string& name : names) {
                // a chart of one step gives the values after the names
                if (label.text != name && label.text.rfind(name + ": ", 0) != 0) continue;
                box = {std::min(box.x0, label.x0), std::max(box.x1, label.x1),
                       std::min(box.y0, label.y0), std::max(box.y1, label.y1), name};
            }
        }
        ASSERT_LT(box.x0, box.x1) << "no legend of " << names[0];
        box.x0 -= 32;  // its swatches, before the names
        bool grounded = false;
        for (std::size_t at = svg.find("<rect class=\"legend\""); at != std::string::npos;
             at = svg.find("<rect class=\"legend\"", at + 1)) {
            const std::string tag = svg.substr(at + 1, svg.find('>', at) - at - 1);
            const double x = std::stod(attributeOf(tag, "x")), y = std::stod(attributeOf(tag, "y"));
            if (x > box.x0 || y > box.y0 || x + std::stod(attributeOf(tag, "width")) < box.x1 ||
                y + std::stod(attributeOf(tag, "height")) < box.y1)
                continue;
            for (const char* drawn : {"<polyline ", "<polygon ", "stroke-dasharray"}) {
                const std::size_t last = svg.rfind(drawn);
                EXPECT_TRUE(last == std::string::npos || last < at)
                    << "the ground of " << names[0] << " under " << drawn;
            }
            grounded = true;
        }
        if (grounded) continue;
        for (const std::vector<Point>& line : lines) {
            for (std::size_t i = 0; i < line.size(); ++i) {
                const Point a = line[i], b = line[i == 0 ? 0 : i - 1];
                const double length = std::hypot(b.x - a.x, b.y - a.y);
                for (double t = 0; t <= length; t += 0.5) {
                    const double f = length == 0 ? 0 : t / length;
                    const double x = a.x + f * (b.x - a.x), y = a.y + f * (b.y - a.y);
                    ASSERT_FALSE(x > box.x0 && x < box.x1 && y > box.y0 && y < box.y1)
                        << "a line passes through the legend of " << names[0] << " at " << x << ", "
                        << y;
                }
            }
        }
    }
}

// Every label inside the picture and clear of the others, and each legend
// clear of the curves; the time axis ends on a tick. Around the stop the
// labels crowd the right edge; other steps and slip targets move the events
// and the values off scale, and the passenger car's brake pressure rises
// where the model's own run has its legend.
TEST(RunChart, LabelsStayInsideAndApart) {
    struct Drawn {
        std::vector<std::string> settings;
        long steps;
        std::string file;
    };
    std::vector<Drawn> runs;
    for (const long steps : {1L, 2L, 249L, 300L, 301L, 302L, 320L, 340L, 361L, 2000L, 100000L})
        runs.push_back({{}, steps, ""});
    runs.push_back({{"integrator_step=0.001"}, 100000, ""});
    runs.push_back({{"integrator_step=0.5"}, 200, ""});
    runs.push_back({{"desired_slip=0.9"}, 3000, ""});
    runs.push_back({{"initial_vehicle_speed=0"}, 10, ""});
#ifdef TARVEL_SCENARIOS
    runs.push_back({{"surface=wet"}, 3000, ""});
    runs.push_back({{"surface=ice"}, 100000, ""});
    runs.push_back({{"integrator_step=0.01"}, 5000, "../tools/scenario/examples/wet-road.toml"});
    runs.push_back({{}, 20000, "../tools/scenario/examples/passenger-car.toml"});
    runs.push_back({{"surface=magic-ice"}, 20000, "../tools/scenario/examples/passenger-car.toml"});
#endif
    for (const Drawn& run : runs) {
        std::string shown = run.file + " " + std::to_string(run.steps) + " steps";
        for (const std::string& setting : run.settings) shown += " " + setting;
        SCOPED_TRACE(shown);
        const std::string svg = runChart(testScenario(run.settings, run.file), run.steps);
        EXPECT_NE(svg.find("<title>"), std::string::npos);
        expectLabelsInsideAndApart(svg);
        expectLegendsClear(svg);
        if (run.file.find("passenger-car") != std::string::npos && run.settings.empty()) {
            EXPECT_EQ(svg.find("class=\"legend\""), std::string::npos) << "room was left";
        }
        expectFiniteValues(svg);
        double lastTimeTick = 0;
        for (const std::string& tag : tagsOf(svg, "text")) {
            if (attributeOf(tag, "y") == "688.0")  // the lower time axis
                lastTimeTick = std::max(lastTimeTick, std::stod(attributeOf(tag, "x")));
        }
        EXPECT_EQ(lastTimeTick, 870.0) << "the time axis does not end on a tick";
    }
}

// The samples are the run's own ports at steps 1, 1 + stride, ... up to
// the steps shown. Up to 2^16 steps the stride is steps / 4000 rounded up;
// past that the samples kept while the run runs are thinned to every other
// one each time 2^16 fill up, and the stride is the nearest multiple of
// theirs. A run that stops is shown up to a little after the stop.
TEST(RunChart, SamplesAreTheRunsPortsOneStrideApart) {
    for (const long steps : {1L, 2L, 4000L, 4001L, 65536L, 65537L, 131072L, 131073L, 140000L}) {
        SCOPED_TRACE(steps);
        const sim::Scenario moving = testScenario({"inverse_mass=0"});  // never stops
        sim::Run run(moving.parameters);
        charts::ChartSamples samples(steps, run.summary());
        std::vector<sim::TracedPorts> ports;
        run.advance(
            steps,
            [&](long step, const sim::TracedPorts& p) {
                samples.see(step, p);
                ports.push_back(p);
                return true;
            },
            [](long) { return true; });
        const charts::Chart chart = samples.chart();
        long kept = 1;  // the stride of the samples kept
        while (steps >= 1 + 65536 * kept) kept *= 2;
        const long wanted = (steps + 3999) / 4000;
        EXPECT_EQ(chart.steps, steps);
        EXPECT_EQ(chart.shown, steps);
        EXPECT_EQ(chart.stride, (wanted + kept - 1) / kept * kept);
        ASSERT_EQ(chart.samples.size(), static_cast<std::size_t>((steps - 1) / chart.stride + 1));
        for (std::size_t i = 0; i < chart.samples.size(); ++i) {
            const sim::TracedPorts& expected = ports[i * static_cast<std::size_t>(chart.stride)];
            for (std::size_t c = 0; c < expected.size(); ++c)
                ASSERT_EQ(bits(chart.samples[i][c]), bits(expected[c])) << "sample " << i;
        }
    }
    // the model's own run stops at step 301: shown to the step at 20 s
    const charts::Chart stopped = runChartSamples(testScenario({}), 100000);
    EXPECT_EQ(stopped.steps, 100000);
    EXPECT_EQ(stopped.shown, 401);
    EXPECT_EQ(stopped.stride, 1);
    EXPECT_EQ(stopped.samples.size(), 401u);
}

// Text in a picture is markup-free and well-formed whatever it holds.
TEST(SvgText, EscapesMarkupAndReplacesWhatXmlCannotHold) {
    const std::pair<std::string, std::string> cases[] = {
        {"a < b & \"c\" > d", "a &lt; b &amp; &quot;c&quot; &gt; d"},
        {"\u25b2 5 \u00b0", "\u25b2 5 \u00b0"},                      // UTF-8 as it is
        {"bell\x07 escape\x1b[31m", "bell\ufffd escape\ufffd[31m"},  // control characters
        {"cut \xc3", "cut \ufffd"},                                  // bytes that are not UTF-8
        {"\xff\xfe", "\ufffd\ufffd"},
    };
    for (const auto& [text, written] : cases) EXPECT_EQ(escaped(text), written) << text;
}

#ifdef TARVEL_SCENARIOS  // the sweep charts' grids name surfaces

// The rows of a grid, run as tarvel-sweep runs them.
std::vector<SweepRow> rowsOf(const Design& grid, float stopSpeed) {
    SweepOptions options;
    options.stopSpeed = stopSpeed;
    return runSweep(grid, options).rows;
}

Design gridOf(const std::vector<std::string>& axes) {
    Design grid;
    for (const std::string& axis : axes) addAxis(grid, parseAxis(axis));
    return grid;
}

// A row that stopped at distance, or reached the cap for NaN.
SweepRow rowAt(float distance) {
    SweepRow row;
    row.summary.stoppingDistance = distance;
    row.stopStep = std::isnan(distance) ? 0 : 100;
    return row;
}

// The words of a chart, its text elements joined by spaces: a note broken
// into lines reads whole.
std::string wordsOf(const std::string& svg) {
    std::string words;
    for (const auto& [tag, text] : textsOf(svg)) words += text + " ";
    return words;
}

// Charts that crowd their labels, each with what it is drawn from.
struct CrowdedChart {
    const char* name;
    std::vector<std::string> axes;
    float stopSpeed;
    std::vector<float> distances;  // made up, in grid order; none: the grid run
};

const CrowdedChart crowdedCharts[] = {
    {"one panel, ten lines", {"desired_slip=0.1,0.2", "initial_vehicle_speed=40:130:10"}, 0, {}},
    {"ten long values",
     {"desired_slip=0.1,0.2",
      "wheel_load=1.2345678e-05,2.3456789e-05,3.4567891e-05,4.5678912e-05,5.6789123e-05,"
      "6.7891234e-05,7.8912345e-05,8.9123456e-05,9.1234567e-05,1.2345678e+38"},
     0,
     {}},
    {"sixteen panels with long headings",
     {"desired_slip=0.1,0.3", "surface=dry,wet",
      "inverse_inertia=0.123456,0.234567,0.345678,0.456789",
      "pressure_lag_gain=1234.5678,2345.6789,3456.7891,4567.8912"},
     15,
     {}},
    {"a heading that wraps",
     {"desired_slip=0.1,0.2", "surface=dry", "pressure_lag_gain=1234.5678",
      "inverse_inertia=0.123456", "wheel_load=402.25", "inverse_mass=-0.02", "epsilon=0.0001"},
     0,
     {}},
    {"one value, far from 0", {"wheel_load=1e20"}, 0, {}},
    {"two values closer than a millionth", {"wheel_load=1e20,1.0000001e20"}, 0, {}},
    {"surfaces along the first axis",
     {"surface=default,dry,wet,snow,ice", "desired_slip=0.1,0.2,0.3"},
     15,
     {}},
    {"logarithmic scales and lone points",
     {"desired_slip=0.05:0.40:0.05", "surface=dry,wet", "initial_vehicle_speed=70,80,90,100"},
     0,
     {}},
    {"sixty decades", {"desired_slip=0.1:0.6:0.1"}, 0, {1e-30f, 1e-20f, NAN, 1, 1e10f, 1e30f}},
    {"distances of every size", {"desired_slip=0.1,0.2"}, 0, {3.4028235e38f, 1.4e-45f}},
    {"nothing stopped", {"desired_slip=0.1,0.2", "surface=dry,wet"}, 0, {NAN, NAN, NAN, NAN}},
};

std::string crowdedChart(const CrowdedChart& c) {
    const Design grid = gridOf(c.axes);
    std::vector<SweepRow> rows;
    for (const float distance : c.distances) rows.push_back(rowAt(distance));
    if (c.distances.empty()) rows = rowsOf(grid, c.stopSpeed);
    return renderSweepSvg(grid, rows, c.stopSpeed);
}

// Every label inside the picture and clear of the others and of the
// legend's swatches, and every number in it finite.
TEST(SweepChart, LabelsStayInsideAndApart) {
    for (const CrowdedChart& c : crowdedCharts) {
        SCOPED_TRACE(c.name);
        const std::string svg = crowdedChart(c);
        expectLabelsInsideAndApart(svg);
        expectFiniteValues(svg);
        // neighbouring ticks of an axis never read the same
        std::map<std::string, std::map<double, std::string>> axes;
        for (const auto& [tag, label] : textsOf(svg)) {
            const std::string anchor = attributeOf(tag, "text-anchor");
            const std::string x = attributeOf(tag, "x"), y = attributeOf(tag, "y");
            if (!attributeOf(tag, "fill").empty()) continue;  // titles and notes
            if (anchor == "middle") axes["below " + y][std::stod(x)] = label;
            if (anchor == "end") axes["left of " + x][std::stod(y)] = label;
        }
        for (const auto& [axis, labels] : axes) {
            for (auto at = labels.begin(); std::next(at) != labels.end(); ++at)
                EXPECT_NE(at->second, std::next(at)->second) << axis;
        }
    }
}

TEST(SweepChart, IsWellFormedXml) {
    SKIP_WITHOUT_XMLLINT();
    for (const CrowdedChart& c : crowdedCharts) EXPECT_TRUE(wellFormed(crowdedChart(c))) << c.name;
}

// The points of a path's d, run after run.
std::vector<std::vector<Point>> runsOf(const std::string& d) {
    std::vector<std::vector<Point>> runs;
    std::istringstream in(d);
    for (std::string command; in >> command;) {
        if (command[0] == 'M') runs.emplace_back();
        Point p{std::stod(command.substr(1)), 0};
        in >> p.y;
        runs.back().push_back(p);
    }
    return runs;
}

// A line runs from left to right whatever the order of the values given.
TEST(SweepChart, LinesRunInTheOrderOfTheirValues) {
    const std::string svg =
        renderSweepSvg(gridOf({"desired_slip=0.3,0.1,0.2"}), {rowAt(3), rowAt(1), rowAt(2)}, 0);
    const std::vector<std::string> paths = tagsOf(svg, "path");
    ASSERT_EQ(paths.size(), 1u);
    const std::vector<std::vector<Point>> runs = runsOf(attributeOf(paths[0], "d"));
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_GT(runs[0][i].x, runs[0][i - 1].x);
        EXPECT_LT(runs[0][i].y, runs[0][i - 1].y);  // and the distance grows with it
    }
}

// A point between two gaps is a dot; each panel's distances fill its height
// whatever the other panels' are; axes and legend say what they show, in
// words and units.
TEST(SweepChart, ShowsEveryPointOnItsPanelsScale) {
    const Design grid =
        gridOf({"desired_slip=0.1:0.5:0.1", "surface=dry,ice", "initial_vehicle_speed=40,80"});
    // by slip, then surface, then speed: dry at 40 has a lone point, a gap,
    // two points and a distance that is not a number; ice never stops
    const float dry40[] = {10, NAN, 20, 30, INFINITY}, dry80[] = {1000, 2000, 3000, 4000, NAN};
    std::vector<SweepRow> rows;
    for (std::size_t i = 0; i < 5; ++i) {
        for (const float d : {dry40[i], dry80[i], NAN, NAN}) rows.push_back(rowAt(d));
    }
    rows[4 * 4].summary.stoppingDistance = NAN;  // stopped, and yet no distance to draw
    rows[4 * 4].stopStep = 100;
    const std::string svg = renderSweepSvg(grid, rows, 0);

    std::vector<std::string> frames;
    for (const std::string& tag : tagsOf(svg, "rect"))
        if (attributeOf(tag, "stroke") == "#888") frames.push_back(tag);
    std::vector<std::string> paths, dots;  // not the gaps' marks
    for (const std::string& tag : tagsOf(svg, "path"))
        if (attributeOf(tag, "class") != "gap") paths.push_back(tag);
    for (const std::string& tag : tagsOf(svg, "circle"))
        if (attributeOf(tag, "class") != "gap") dots.push_back(tag);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(paths.size(), 2u);  // dry at 40 and at 80
    ASSERT_EQ(dots.size(), 1u);
    const double left = std::stod(attributeOf(frames[0], "x"));
    EXPECT_EQ(std::stod(attributeOf(dots[0], "cx")), left);  // at the lowest slip
    const std::vector<std::vector<Point>> runs40 = runsOf(attributeOf(paths[0], "d"));
    const std::vector<std::vector<Point>> runs80 = runsOf(attributeOf(paths[1], "d"));
    EXPECT_EQ(runs40.size(), 1u);
    EXPECT_EQ(runs40[0].size(), 2u);
    EXPECT_EQ(runs80.size(), 1u);
    EXPECT_EQ(runs80[0].size(), 4u);
    for (std::size_t panel = 0; panel < 2; ++panel) {
        const double top = std::stod(attributeOf(frames[panel], "y"));
        const double height = std::stod(attributeOf(frames[panel], "height"));
        double highest = INFINITY;
        for (const Point& p : (panel == 0 ? runs40 : runs80)[0]) highest = std::min(highest, p.y);
        EXPECT_LT(highest - top, height / 4) << "panel " << panel;
    }
    for (const char* text : {">desired slip<", ">stopping distance (ft", ">surface:<", ">dry<",
                             ">ice (none stopped)<", ">initial vehicle speed = 40 ft/s<",
                             ">initial vehicle speed = 80 ft/s<", ">no stop:<", ">the step cap<"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    EXPECT_NE(wordsOf(svg).find("a gap: a scenario that did not stop, marked at the panel's foot "
                                "by why; a dot: a point between two gaps"),
              std::string::npos);
    for (const LabelBox& label : labelBoxes(svg))
        EXPECT_EQ(label.text.find('_'), std::string::npos) << label.text;
    expectFiniteValues(svg);
}

// A row that ended as outcome without a stop.
SweepRow rowEnded(sim::Outcome outcome) {
    SweepRow row = rowAt(NAN);
    if (outcome == sim::Outcome::cycle) row.summary.cycleStep = 50;
    if (outcome == sim::Outcome::outOfRange) row.summary.outOfRangeStep = 50;
    return row;
}

// The gaps' marks of a chart: each mark's kind (circle, path or polygon)
// and where it is across, left to right.
std::vector<std::pair<double, std::string>> gapMarks(const std::string& svg) {
    std::vector<std::pair<double, std::string>> marks;
    for (const char* element : {"circle", "path", "polygon"}) {
        for (const std::string& tag : tagsOf(svg, element)) {
            if (attributeOf(tag, "class") != "gap" || attributeOf(tag, "stroke") == "#555")
                continue;  // the key's marks are grey
            double x = 0;
            if (std::string(element) == "circle") x = std::stod(attributeOf(tag, "cx"));
            if (std::string(element) == "path") x = runsOf(attributeOf(tag, "d"))[0][0].x + 2.8;
            if (std::string(element) == "polygon") x = pointsOf(attributeOf(tag, "points"))[2].x;
            marks.push_back({x, element});
        }
    }
    std::sort(marks.begin(), marks.end());
    return marks;
}

// Each gap is marked by why the scenario did not stop, and the note and the
// key say so: a cycle, the step cap, or the model's range left (a stop whose
// distance is no number too); the key names only the kinds there are.
TEST(SweepChart, GapsSayWhyTheScenarioDidNotStop) {
    const Design grid = gridOf({"desired_slip=0.1:0.6:0.1"});
    SweepRow infinite = rowAt(INFINITY);
    const std::vector<SweepRow> rows = {rowAt(10),
                                        rowEnded(sim::Outcome::cycle),
                                        rowEnded(sim::Outcome::cap),
                                        rowEnded(sim::Outcome::outOfRange),
                                        infinite,
                                        rowAt(20)};
    const std::string svg = renderSweepSvg(grid, rows, 0);
    const std::vector<std::pair<double, std::string>> marks = gapMarks(svg);
    ASSERT_EQ(marks.size(), 4u);
    const char* kinds[] = {"circle", "path", "polygon", "polygon"};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(marks[k].second, kinds[k]) << k;
    for (const char* text :
         {">no stop:<", ">a cycle<", ">the step cap<", ">out of the model's range<"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    const std::string words = wordsOf(svg);
    EXPECT_NE(words.find("a gap: a scenario that did not stop, marked at the panel's foot by why"),
              std::string::npos)
        << words;
    EXPECT_EQ(words.find("step cap first"), std::string::npos);
    expectLabelsInsideAndApart(svg);

    // cycles alone: their key alone
    const std::string cycles = renderSweepSvg(gridOf({"desired_slip=0.1,0.2"}),
                                              {rowAt(10), rowEnded(sim::Outcome::cycle)}, 0);
    EXPECT_NE(cycles.find(">a cycle<"), std::string::npos);
    EXPECT_EQ(cycles.find(">the step cap<"), std::string::npos);
    EXPECT_EQ(cycles.find(">out of the model's range<"), std::string::npos);
}

// Names along the first axis (the surfaces, a study's choice) are drawn as
// dots, each line's beside the others' at each name, with no line joining
// them; their ticks read the names.
TEST(SweepChart, NamesAlongTheFirstAxisAreDots) {
    struct Named {
        std::vector<std::string> axes;
        std::vector<std::string> names;
    };
    const Named grids[] = {
        {{"surface=dry,wet,snow", "desired_slip=0.1,0.2"}, {"dry", "wet", "snow"}},
        {{"friction_extension=linear,held,mirrored", "surface=dry,wet"},
         {"linear", "held", "mirrored"}},
    };
    for (const Named& named : grids) {
        SCOPED_TRACE(named.axes[0]);
        const Design grid = gridOf(named.axes);
        std::vector<SweepRow> rows;
        for (std::size_t i = 0; i < 6; ++i) rows.push_back(rowAt(100.0f + 10 * i));
        const std::string svg = renderSweepSvg(grid, rows, 0);
        std::vector<double> xs;
        for (const std::string& tag : tagsOf(svg, "circle")) {
            if (attributeOf(tag, "class").empty()) xs.push_back(std::stod(attributeOf(tag, "cx")));
        }
        ASSERT_EQ(xs.size(), 6u);
        EXPECT_TRUE(tagsOf(svg, "path").empty());
        std::sort(xs.begin(), xs.end());
        for (std::size_t k = 1; k < 6; ++k) EXPECT_GT(xs[k], xs[k - 1]);  // none on another
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_LT(xs[2 * k + 1] - xs[2 * k], 20) << "a name's two dots side by side";
            EXPECT_NE(svg.find(">" + named.names[k] + "<"), std::string::npos) << named.names[k];
        }
        EXPECT_NE(wordsOf(svg).find("each dot a scenario"), std::string::npos);
        expectLabelsInsideAndApart(svg);
    }
}

// With --units si every number the chart names is in SI units: the axes,
// the panels' headings, the stop speed, the distances; nothing says feet or
// the model's units.
TEST(SweepChart, SiUnitsReachEveryLabel) {
    Design grid;
    grid.base.units = Units::si;
    for (const char* axis :
         {"initial_vehicle_speed=20,30", "surface=dry,wet", "wheel_load=1700,1800"})
        addAxis(grid, parseAxis(axis, Units::si));
    float stopSpeed = 0;
    std::string why;
    ASSERT_TRUE(parseValue("3", "ft/s", Units::si, stopSpeed, why)) << why;
    std::vector<SweepRow> rows = rowsOf(grid, stopSpeed);
    rows[1] = rowEnded(sim::Outcome::cycle);
    const std::string svg = renderSweepSvg(grid, rows, stopSpeed);
    for (const char* text : {"initial vehicle speed (m/s)", "stopping distance (m)",
                             "wheel load = 1700 N", "falls to 3 m/s"})
        EXPECT_NE(wordsOf(svg).find(text), std::string::npos) << text;
    for (const auto& [tag, text] : textsOf(svg)) {
        EXPECT_EQ(text.find("ft"), std::string::npos) << text;
        EXPECT_EQ(text.find("lbf"), std::string::npos) << text;
        EXPECT_EQ(text.find("model units"), std::string::npos) << text;
    }
    // the distances drawn are the rows' in metres: the highest tick above the longest
    double longest = 0, highestTick = 0;
    for (const SweepRow& row : rows)
        if (row.stopped()) longest = std::max(longest, 0.3048 * row.summary.stoppingDistance);
    for (const auto& [tag, text] : textsOf(svg))
        if (attributeOf(tag, "text-anchor") == "end")
            highestTick = std::max(highestTick, std::stod(text));
    EXPECT_GE(highestTick, longest);
    EXPECT_LT(highestTick, 2 * longest);
}

#endif

}  // namespace
