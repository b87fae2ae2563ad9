#include "charts/RunChart.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "charts/Svg.hpp"
#include "sim/NumberText.hpp"

namespace charts {

using sim::column;
using sim::shortestDecimal;
using sim::StepClock;

namespace {

constexpr double width = 960, height = 780;
constexpr double left = 90, right = 870;  // plot area, both panels
constexpr double margin = 8;              // of every label from the picture's edge

struct Panel {
    double top, bottom;
};
constexpr Panel upper{104, 340}, lower{420, 670};

using Value = std::function<double(const TracedPorts&)>;

struct Series {
    const char* id;
    const char* name;
    const char* colour;
    Value value;
    Range range;  // of its axis
    Panel panel;
};

// The left edge of the step in model time.
double timeOf(long step, const StepClock& clock) {
    return clock.seconds(step);
}

double xOf(double t, Range time) {
    return left + (t - time.low) * (right - left) / (time.high - time.low);
}

// The curve of a series, clipped to its panel, with a marker at the edge
// where each run of samples beyond the axis starts; the curve and the
// markers go into drawn too. Returns the note on the values off scale (""
// for none): how far beyond the axis they went.
std::string drawSeries(Svg& svg, const Chart& chart, const Series& s, Range time,
                       std::vector<std::vector<Point>>& drawn) {
    const double scaleY = (s.panel.bottom - s.panel.top) / (s.range.high - s.range.low);
    std::vector<Point> points;
    std::vector<std::vector<Point>> markers;
    double highest = -INFINITY, lowest = INFINITY;
    bool wasAbove = false, wasBelow = false;
    for (std::size_t i = 0; i < chart.samples.size(); ++i) {
        const double v = s.value(chart.samples[i]);
        if (std::isnan(v)) continue;
        const long step = 1 + static_cast<long>(i) * chart.stride;
        const double x = xOf(timeOf(step, chart.summary.clock), time);
        const bool above = v > s.range.high, below = v < s.range.low;
        const double shown = above ? s.range.high : below ? s.range.low : v;
        points.push_back({x, s.panel.bottom - (shown - s.range.low) * scaleY});
        if ((above && !wasAbove) || (below && !wasBelow)) {
            const double edge = above ? s.panel.top : s.panel.bottom;
            const double tip = above ? edge - 7 : edge + 7;
            markers.push_back({{x - 5, edge}, {x + 5, edge}, {x, tip}});
        }
        if (above) highest = std::max(highest, v);
        if (below) lowest = std::min(lowest, v);
        wasAbove = above, wasBelow = below;
    }
    const std::string colour = s.colour;
    svg.polyline(points, std::string("id=\"") + s.id + "\" fill=\"none\" stroke=\"" + colour +
                             "\" stroke-width=\"1.8\"");
    // a single point draws no line: a dot shows it
    if (chart.samples.size() < 2 && !points.empty())
        svg.circle(points[0], 3.5, "fill=\"" + colour + "\"");
    for (const std::vector<Point>& marker : markers)
        svg.polygon(marker, "class=\"clipped\" fill=\"" + colour + "\"");
    drawn.push_back(points);
    drawn.insert(drawn.end(), markers.begin(), markers.end());
    std::string note;
    if (highest > -INFINITY) note += "up to " + number(highest);
    if (lowest < INFINITY)
        note += std::string(note.empty() ? "" : " and ") + "down to " + number(lowest);
    return note.empty() ? "" : std::string(s.name) + " " + note;
}

// Ticks and labels of a vertical axis at x, on the left or the right.
void drawValueAxis(Svg& svg, const Series& s, double x, bool onLeft, const std::string& title) {
    const double step = tickStep(s.range);
    const double scaleY = (s.panel.bottom - s.panel.top) / (s.range.high - s.range.low);
    svg.line({x, s.panel.top}, {x, s.panel.bottom}, "stroke=\"#333\"");
    const std::vector<double> values = ticks(s.range);
    const std::vector<std::string> labels = tickLabels(values, step);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double y = s.panel.bottom - (values[i] - s.range.low) * scaleY;
        svg.line({onLeft ? x - 5 : x, y}, {onLeft ? x : x + 5, y}, "stroke=\"#333\"");
        if (onLeft) svg.line({left, y}, {right, y}, "stroke=\"#e4e4e4\"");
        svg.text({onLeft ? x - 8 : x + 8, y + 4}, labels[i],
                 fontSize(font::label) + " text-anchor=\"" + (onLeft ? "end" : "start") + "\"");
    }
    const double middle = (s.panel.top + s.panel.bottom) / 2, titleX = onLeft ? x - 58 : x + 62;
    svg.verticalText(
        {titleX, middle}, title,
        fontSize(font::axisTitle) + " text-anchor=\"middle\" fill=\"" + s.colour + "\"");
}

void drawTimeAxis(Svg& svg, Range time, Panel panel, bool titled) {
    const double step = tickStep(time);
    svg.line({left, panel.bottom}, {right, panel.bottom}, "stroke=\"#333\"");
    const std::vector<double> values = ticks(time);
    const std::vector<std::string> labels = tickLabels(values, step);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = xOf(values[i], time);
        svg.line({x, panel.bottom}, {x, panel.bottom + 5}, "stroke=\"#333\"");
        svg.text({x, panel.bottom + 18}, labels[i],
                 fontSize(font::label) + " text-anchor=\"middle\"");
    }
    if (titled) {
        svg.text({(left + right) / 2, panel.bottom + 38}, "time (s)",
                 fontSize(font::axisTitle) + " text-anchor=\"middle\"");
    }
}

// A legend whose first entry has its baseline at (x, y). A chart of one
// step, whose curves are dots, gives the values there.
void drawLegend(Svg& svg, const Chart& chart, const std::vector<const Series*>& entries, double x,
                double y) {
    for (const Series* s : entries) {
        svg.line({x, y - 4}, {x + 25, y - 4},
                 "stroke=\"" + std::string(s->colour) + "\" stroke-width=\"2.5\"");
        std::string name = s->name;
        if (chart.samples.size() == 1) name += ": " + number(s->value(chart.samples[0]));
        svg.text({x + 32, y}, name, fontSize(font::label));
        y += 17;
    }
}

// A legend's entries laid out from (x, y), as drawLegend draws them.
Box legendBox(const Chart& chart, const std::vector<const Series*>& entries, double x, double y) {
    double widest = 0;
    for (const Series* s : entries) {
        std::string name = s->name;
        if (chart.samples.size() == 1) name += ": " + number(s->value(chart.samples[0]));
        widest = std::max(widest, textWidth(name, font::label));
    }
    return {x - 4, y - 13, x + 32 + widest + 4, y + 17 * (entries.size() - 1.0) + 6};
}

// Where a legend goes: where no curve, marker, event line or note is in its
// panel. At first its place in the model's own run, then the panel's
// corners, then anywhere down the panel at its left, middle or right. Where
// curves fill the panel, the place with the least, on a ground of its own
// drawn over them.
struct LegendPlace {
    Point at;  // the first entry's baseline
    Box box;
    bool grounded;
};

LegendPlace placeLegend(const Chart& chart, const std::vector<const Series*>& entries, Panel panel,
                        Point first, const std::vector<std::vector<Point>>& lines,
                        const std::vector<Box>& taken) {
    const Box at = legendBox(chart, entries, 0, 0);
    const double w = at.x1 - at.x0 - 8, lowest = panel.bottom - at.y1 - 7, highest = panel.top + 20;
    const double xs[] = {left + 14, (left + right - w) / 2, right - 14 - w};
    std::vector<Point> places = {
        first, {xs[0], highest}, {xs[0], lowest}, {xs[2], highest}, {xs[2], lowest}};
    for (double y = highest; y <= lowest; y += 6) {
        for (const double x : xs) places.push_back({x, y});
    }
    std::vector<Box> boxes;
    for (const Point& p : places) boxes.push_back(legendBox(chart, entries, p.x, p.y));
    const Place place = clearestPlace(boxes, lines, taken);
    return {places[place.index], boxes[place.index], !place.clear};
}

void drawLegend(Svg& svg, const Chart& chart, const std::vector<const Series*>& entries,
                const LegendPlace& place) {
    if (place.grounded) {
        const Box& box = place.box;
        svg.rect({box.x0, box.y0}, box.x1 - box.x0, box.y1 - box.y0,
                 "fill=\"#fff\" stroke=\"#bbb\"", "legend");
    }
    drawLegend(svg, chart, entries, place.at.x, place.at.y);
}

struct Event {
    double x;
    std::string text;
};

// Dashed lines through both panels at the events, each labelled above the
// upper panel. A label goes beside its line, after it or else before it,
// where it fits in the picture and crosses no other event's line; when
// neither side does, it is moved inside the picture a row higher, clear of
// the labels below it, which its line then passes.
void drawEvents(Svg& svg, const std::vector<Event>& events) {
    constexpr double rowHeight = 16, gap = 6;
    struct Placed {
        double from, to;
        int row;
    };
    std::vector<Placed> placed;
    auto crossesALine = [&](const Event& event, double from, double to) {
        for (const Event& other : events) {
            if (&other != &event && other.x >= from - gap && other.x <= to + gap) return true;
        }
        return false;
    };
    auto overlaps = [&](double from, double to, int row) {
        for (const Placed& other : placed) {
            if (other.row == row && from < other.to + gap && other.from < to + gap) return true;
        }
        return false;
    };
    for (const Event& event : events) {
        const double w = textWidth(event.text, font::label);
        double from = 0;
        int row = -1;
        for (const double candidate : {event.x + 5, event.x - 5 - w}) {
            if (candidate >= margin && candidate + w <= width - margin &&
                !crossesALine(event, candidate, candidate + w) &&
                !overlaps(candidate, candidate + w, 0)) {
                from = candidate, row = 0;
                break;
            }
        }
        if (row < 0) {
            from = event.x + 5 + w <= width - margin ? event.x + 5 : event.x - 5 - w;
            from = std::max(margin, std::min(from, width - margin - w));
            row = 1;
            while (overlaps(from, from + w, row)) ++row;
        }
        placed.push_back({from, from + w, row});
        // anchored at the end nearer its line, so that it ends there whatever the font
        const bool before = from + w / 2 < event.x;
        const double anchor =
            before ? std::min(event.x - 5, from + w) : std::max(event.x + 5, from);
        const double baseline = upper.top - 8 - row * rowHeight;
        svg.beginGroup("event");
        svg.line({event.x, baseline - 4}, {event.x, lower.bottom},
                 "stroke=\"#555\" stroke-dasharray=\"5,4\"");
        svg.text({anchor, baseline}, event.text,
                 fontSize(font::label) + " fill=\"#333\" text-anchor=\"" +
                     (before ? "end" : "start") + "\"");
        svg.endGroup();
    }
}

// Lowest and highest value of a series up to the stop: the braking phase.
Range braking(const Chart& chart, const Value& value) {
    const long last = chart.summary.stopped() ? chart.summary.vehicleStopStep : chart.shown;
    double low = INFINITY, high = -INFINITY;
    for (std::size_t i = 0; i < chart.samples.size(); ++i) {
        if (1 + static_cast<long>(i) * chart.stride > last) break;
        const double v = value(chart.samples[i]);
        if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
    }
    return low <= high ? Range{low, high} : Range{0, 1};
}

std::string stepText(long step, const StepClock& clock) {
    return "step " + std::to_string(step) + ", " + clock.text(step) + " s";
}

}  // namespace

long shownSteps(long steps, const StopSummary& summary) {
    if (!summary.stopped()) return steps;
    const long stop = summary.vehicleStopStep;
    const long shown = std::min(steps, stop + std::max(20L, stop / 5));
    // on to the step at the time axis' last tick, as far as the run goes
    const double end = niceRange(0.0, summary.clock.seconds(shown)).high;
    return std::min(steps, std::lround(end / summary.clock.stepSeconds()) + 1);
}

void ChartSamples::see(long step, const TracedPorts& ports) {
    constexpr std::size_t kept = 1 << 16;
    if (shown_ == 0 && summary_.stopped()) shown_ = shownSteps(steps_, summary_);
    if (shown_ != 0 && step > shown_) return;
    if ((step - 1) % stride_ != 0) return;
    if (samples_.size() == kept) {  // every other one goes
        for (std::size_t i = 0; 2 * i < kept; ++i) samples_[i] = samples_[2 * i];
        samples_.resize(kept / 2);
        stride_ *= 2;
        if ((step - 1) % stride_ != 0) return;
    }
    samples_.push_back(ports);
}

Chart ChartSamples::chart() const {
    constexpr long maxSamples = 4000;
    Chart chart;
    chart.summary = summary_;
    chart.steps = summary_.steps;
    chart.shown = shownSteps(chart.steps, summary_);
    const long wanted = (chart.shown + maxSamples - 1) / maxSamples;
    const long every = (wanted + stride_ - 1) / stride_;  // of the samples kept
    chart.stride = every * stride_;
    for (std::size_t i = 0; i < samples_.size(); i += static_cast<std::size_t>(every)) {
        if (1 + static_cast<long>(i) * stride_ > chart.shown) break;
        chart.samples.push_back(samples_[i]);
    }
    return chart;
}

std::string renderSvg(const Chart& chart, sim::Units units) {
    const StopSummary& summary = chart.summary;
    const StepClock& clock = summary.clock;
    const Range time = niceRange(0.0, std::max(timeOf(chart.shown, clock), clock.stepSeconds()));
    // each value in units, converted as the CSV converts it
    auto port = [units](std::size_t c) {
        return [c, units](const TracedPorts& p) {
            return sim::inUnits(p[c], sim::columns[c].unit, units);
        };
    };
    const Value wheel = port(column("wheel_speed"));
    const Value vehicle = port(column("vehicle_angular_speed"));
    const Value slip = port(column("slip"));
    const Value pressure = port(column("brake_pressure"));
    // the model's own names its units so
    auto unitOf = [units](std::size_t c) -> std::string {
        return units == sim::Units::si ? sim::unitName(sim::columns[c].unit, units) : "model units";
    };
    const Range w = braking(chart, wheel), v = braking(chart, vehicle);
    const Range speeds = niceRange(std::min({0.0, w.low, v.low}), std::max(w.high, v.high));
    const Range s = braking(chart, slip), p = braking(chart, pressure);
    const Range slips = niceRange(std::min(0.0, s.low), std::max(1.0, s.high));
    const Range pressures = niceRange(std::min(0.0, p.low), p.high);
    const Series series[] = {
        {"wheel-speed", "wheel angular speed", "#1f5fa8", wheel, speeds, upper},
        {"vehicle-angular-speed", "vehicle angular speed (speed / radius)", "#e07b00", vehicle,
         speeds, upper},
        {"slip", "relative slip", "#2a8a3a", slip, slips, lower},
        {"brake-pressure", "brake pressure", "#c0392b", pressure, pressures, lower},
    };

    std::string title = "tarvel: anti-lock braking, steps 1 to " + std::to_string(chart.shown);
    if (chart.shown < chart.steps) title += " of " + std::to_string(chart.steps);
    Svg svg(width, height, title);
    svg.text({left, 30}, title, fontSize(font::title) + " font-weight=\"bold\"");
    const bool after = summary.stopped() && summary.vehicleStopStep < chart.shown;
    svg.text({left, 48},
             "one step is " + clock.text(2) + " s" +
                 (after ? "; shaded: after the stop, outside the model's range" : ""),
             fontSize(font::label) + " fill=\"#555\"");

    // the range after the stop, behind everything else
    std::vector<Box> outsideNote;  // its words, which a legend leaves clear
    if (after) {
        const double from = xOf(timeOf(summary.vehicleStopStep, clock), time);
        for (const Panel& panel : {upper, lower}) {
            svg.rect({from, panel.top}, right - from, panel.bottom - panel.top, "fill=\"#ebebeb\"",
                     "outside");
        }
        const double middle = (from + right) / 2, y = (upper.top + upper.bottom) / 2;
        const double noteWidth = textWidth("model's range", font::note);
        if (right - from >= noteWidth + 8) {
            const std::string style =
                fontSize(font::note) + " fill=\"#666\" text-anchor=\"middle\"";
            svg.text({middle, y - 7}, "outside the", style);
            svg.text({middle, y + 7}, "model's range", style);
            outsideNote.push_back({middle - noteWidth / 2, y - 17, middle + noteWidth / 2, y + 10});
        }
    }
    for (const Panel& panel : {upper, lower}) {
        svg.rect({left, panel.top}, right - left, panel.bottom - panel.top,
                 "fill=\"none\" stroke=\"#999\"");
    }
    drawValueAxis(svg, series[0], left, true, "angular speed (rad/s)");
    drawValueAxis(svg, series[2], left, true, "relative slip (no unit)");
    drawValueAxis(svg, series[3], right, false,
                  "brake pressure (" + unitOf(column("brake_pressure")) + ")");
    drawTimeAxis(svg, time, upper, false);
    drawTimeAxis(svg, time, lower, true);
    std::string offScale;
    std::vector<std::string> offScales;
    std::vector<std::vector<Point>> drawn[2];  // in the upper panel and the lower
    for (const Series& each : series) {
        const std::string note =
            drawSeries(svg, chart, each, time, drawn[each.panel.top == upper.top ? 0 : 1]);
        if (note.empty()) continue;
        offScale += (offScale.empty() ? "" : "; ") + note;
        offScales.push_back(note);
    }

    std::vector<Event> events;
    if (summary.wheelLockStep != 0 && summary.wheelLockStep <= chart.shown) {
        events.push_back({xOf(timeOf(summary.wheelLockStep, clock), time),
                          "wheel locks: " + stepText(summary.wheelLockStep, clock)});
    }
    if (summary.stopped() && summary.vehicleStopStep <= chart.shown) {
        events.push_back({xOf(timeOf(summary.vehicleStopStep, clock), time),
                          "vehicle stops: " + stepText(summary.vehicleStopStep, clock) +
                              ", stopping distance " +
                              shortestDecimal(sim::inUnits(summary.stoppingDistance, "ft", units)) +
                              " " + unitOf(column("distance"))});
    }
    // the legends clear of the curves, the events' lines and the note on
    // the range after the stop; in the model's own run where they always
    // were, as the curves fall from the upper left and rise from the lower left
    for (const Event& event : events) {
        for (std::vector<std::vector<Point>>& lines : drawn)
            lines.push_back({{event.x, upper.top}, {event.x, lower.bottom}});
    }
    const std::vector<const Series*> legends[] = {{&series[0], &series[1]},
                                                  {&series[2], &series[3]}};
    const LegendPlace places[] = {
        placeLegend(chart, legends[0], upper, {left + 14, upper.bottom - 30}, drawn[0],
                    outsideNote),
        placeLegend(chart, legends[1], lower, {left + 14, lower.top + 20}, drawn[1], {})};
    // a legend on a ground of its own over the events' lines too
    for (const bool grounded : {false, true}) {
        for (std::size_t k = 0; k < 2; ++k) {
            if (places[k].grounded == grounded) drawLegend(svg, chart, legends[k], places[k]);
        }
        if (!grounded) drawEvents(svg, events);
    }
    // the notes on values off scale at the foot, a line each when one line is too long
    if (!offScale.empty()) {
        std::vector<std::string> lines{"off scale, drawn at the edge (\u25b2 \u25bc): " + offScale};
        if (textWidth(lines[0], font::label) > width - left - margin) {
            lines = {"off scale, drawn at the edge (\u25b2 \u25bc):"};
            for (const std::string& note : offScales) lines.push_back("  " + note);
        }
        double y = lower.bottom + 62;
        for (const std::string& line : lines) {
            svg.text({left, y}, line,
                     fontSize(font::label) + " fill=\"#555\" xml:space=\"preserve\"");
            y += 15;
        }
    }
    return svg.finish();
}

}  // namespace charts
