#include "charts/SweepChart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "charts/Svg.hpp"
#include "sim/Variables.hpp"

namespace charts {

using sim::GridAxis;
using sim::ScenarioError;

namespace {

constexpr double margin = 8;                           // of every label from the picture's edge
constexpr double panelWidth = 360, panelHeight = 250;  // a plot area at least
constexpr double narrowest = 640;                      // picture
constexpr double titleLine = 22, noteLine = 15, legendRow = 18, swatch = 24;

constexpr const char* colours[maxChartLines] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                                "#ff7f0e", "#17becf", "#8c564b", "#e377c2",
                                                "#7f7f7f", "#bcbd22"};

std::size_t panelCount(const Design& grid) {
    std::size_t panels = 1;
    for (std::size_t a = 2; a < grid.axes.size(); ++a) panels *= grid.axes[a].size();
    return panels;
}

// The unit of a swept parameter in units, "" for none.
std::string unitOf(const std::string& key, sim::Units units) {
    const int index = sim::parameterIndex(key);
    return index < 0 ? "" : sim::unitName(sim::parameters[index].unit, units);
}

// The unit of a figure of the sweep's rows in units.
std::string figureUnit(const char* name, sim::Units units) {
    for (const sim::RowColumn& column : sim::rowColumns)
        if (std::string(column.name) == name) return sim::unitName(column.unit, units);
    return "";
}

// A parameter's key in words: "initial vehicle speed".
std::string wordsOf(std::string key) {
    std::replace(key.begin(), key.end(), '_', ' ');
    return key;
}

// An axis' name for a reader, with its unit: "initial vehicle speed (ft/s)".
std::string titleOf(const GridAxis& axis) {
    const std::string unit = unitOf(axis.name, axis.units);
    return wordsOf(axis.name) + (unit.empty() ? "" : " (" + unit + ")");
}

// Whether an axis' values are names, not numbers: the surfaces or a
// study's choices. Its values stand side by side, in the order given.
bool categorical(const GridAxis& axis) {
    const int index = sim::parameterIndex(axis.name);
    return axis.name == "surface" || (index >= 0 && sim::parameters[index].choices != nullptr);
}

// One value of an axis with its unit: "80 ft/s".
std::string valueOf(const GridAxis& axis, std::size_t i) {
    const std::string unit = unitOf(axis.name, axis.units);
    return axis.value(i) + (unit.empty() ? "" : " " + unit);
}

// Where values go along an axis, and its ticks. A scale of a single value
// puts it in the middle.
struct Scale {
    double low = 0, high = 1;
    bool logarithmic = false;
    std::vector<double> ticks;
    std::vector<std::string> labels;
};

// The place of v on scale between the places from (low) and to (high).
double place(const Scale& scale, double v, double from, double to) {
    if (!(scale.high > scale.low)) return (from + to) / 2;
    const double f = scale.logarithmic ? std::log(v / scale.low) / std::log(scale.high / scale.low)
                                       : (v - scale.low) / (scale.high - scale.low);
    return from + f * (to - from);
}

// Every kth tick, the first k from 1 on whose labels keep a gap between them
// at the given spacing of neighbours.
void thinned(Scale& scale, double spacing, double fontSize) {
    double widest = 0;
    for (const std::string& label : scale.labels)
        widest = std::max(widest, textWidth(label, fontSize));
    std::size_t every = 1;
    while (every < scale.ticks.size() && every * spacing < widest + 8) ++every;
    Scale kept = scale;
    kept.ticks.clear(), kept.labels.clear();
    for (std::size_t i = 0; i < scale.ticks.size(); i += every) {
        kept.ticks.push_back(scale.ticks[i]);
        kept.labels.push_back(scale.labels[i]);
    }
    scale = kept;
}

// The first axis' scale: its values in order, or its names side by side.
Scale xScale(const GridAxis& axis, const std::vector<double>& xs) {
    Scale scale;
    if (categorical(axis)) {
        scale.low = -0.5, scale.high = static_cast<double>(xs.size()) - 0.5;
        scale.ticks = xs;
        for (std::size_t i = 0; i < axis.size(); ++i) scale.labels.push_back(axis.value(i));
        return scale;
    }
    scale.low = *std::min_element(xs.begin(), xs.end());
    scale.high = *std::max_element(xs.begin(), xs.end());
    if (!(scale.high > scale.low)) {
        scale.ticks = {scale.low}, scale.labels = {axis.value(0)};
        return scale;
    }
    const double step = tickStep({scale.low, scale.high});
    for (double x = std::ceil(scale.low / step - 1e-9) * step; x <= scale.high + step * 1e-9;
         x += step)
        scale.ticks.push_back(x);
    scale.labels = tickLabels(scale.ticks, step);
    thinned(scale, panelWidth / ((scale.high - scale.low) / step), font::label);
    return scale;
}

// Ticks at 1, 2 and 5 times the powers of ten, at each power, or at every
// second, third ... power: the first of those giving at most nine ticks
// over a range from at or below smallest to at or above largest.
Scale logScale(double smallest, double largest) {
    auto power = [](double value) {  // the exponent of the power of ten at or below value
        double e = std::floor(std::log10(value));
        if (std::pow(10.0, e + 1) <= value) ++e;
        if (std::pow(10.0, e) > value) --e;
        return e;
    };
    Scale scale;
    scale.logarithmic = true;
    const double first = power(smallest), last = power(largest);
    for (double every = 0;; ++every) {
        scale.ticks.clear();
        if (every == 0) {
            for (double e = first; e <= last + 1; ++e) {
                for (const double factor : {1.0, 2.0, 5.0}) {
                    const double tick = factor * std::pow(10.0, e);
                    if (tick <= smallest)
                        scale.ticks.assign(1, tick);
                    else if (scale.ticks.back() < largest)
                        scale.ticks.push_back(tick);
                }
            }
        } else {
            const double from = std::floor(first / every) * every;
            for (double e = from; e <= last + every; e += every) {
                scale.ticks.push_back(std::pow(10.0, e));
                if (scale.ticks.back() >= largest) break;
            }
        }
        if (scale.ticks.size() <= 9) break;
    }
    scale.low = scale.ticks.front(), scale.high = scale.ticks.back();
    for (const double tick : scale.ticks) scale.labels.push_back(number(tick));
    return scale;
}

// A panel's distance scale: linear from 0, or logarithmic when the
// distances, all above 0, span more than a factor of 10.
Scale yScale(const std::vector<double>& distances) {
    if (distances.empty()) return {};  // nothing to read off: no ticks
    const double smallest = *std::min_element(distances.begin(), distances.end());
    const double largest = *std::max_element(distances.begin(), distances.end());
    if (smallest > 0 && largest / smallest > 10) return logScale(smallest, largest);
    const Range range = niceRange(std::min(0.0, smallest), largest);
    Scale scale{range.low, range.high, false, ticks(range), {}};
    scale.labels = tickLabels(scale.ticks, tickStep(range));
    return scale;
}

// Why a scenario has no point: it did not stop, and how it ended instead.
enum class Gap { none, cycle, runaway, cap, outOfRange };
constexpr Gap gapKinds[] = {Gap::cycle, Gap::runaway, Gap::cap, Gap::outOfRange};

// The stopping distance of a scenario that stopped, or NaN for a gap, and why.
double distanceOf(const std::vector<SweepRow>& rows, std::size_t index, sim::Units units,
                  Gap& gap) {
    gap = Gap::none;
    if (index >= rows.size()) return NAN;
    const SweepRow& row = rows[index];
    switch (row.outcome()) {
        case sim::Outcome::stopped:
            break;
        case sim::Outcome::cycle:
            gap = Gap::cycle;
            return NAN;
        case sim::Outcome::runaway:
            gap = Gap::runaway;
            return NAN;
        case sim::Outcome::cap:
            gap = Gap::cap;
            return NAN;
        case sim::Outcome::outOfRange:
            gap = Gap::outOfRange;
            return NAN;
    }
    const double distance = sim::inUnits(row.summary.stoppingDistance, "ft", units);
    if (std::isfinite(distance)) return distance;
    gap = Gap::outOfRange;  // a distance beyond any number
    return NAN;
}

// What a gap's mark at the foot of a panel stands for.
const char* gapText(Gap gap) {
    switch (gap) {
        case Gap::cycle:
            return "a cycle";
        case Gap::runaway:
            return "a runaway";
        case Gap::cap:
            return "the step cap";
        case Gap::outOfRange:
            return "out of the model's range";
        case Gap::none:
            break;
    }
    return "";
}

// A gap's mark, about 6 across, centred at c: a ring for a cycle, an arrow
// up for a runaway, a cross for the step cap, a triangle for leaving the
// model's range.
void drawGapMark(Svg& svg, Gap gap, Point c, const std::string& colour) {
    const std::string stroke = "fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.3\"";
    switch (gap) {
        case Gap::cycle:
            svg.circle(c, 2.8, "class=\"gap\" " + stroke);
            break;
        case Gap::cap:
            svg.path({{{c.x - 2.8, c.y - 2.8}, {c.x + 2.8, c.y + 2.8}},
                      {{c.x - 2.8, c.y + 2.8}, {c.x + 2.8, c.y - 2.8}}},
                     "class=\"gap\" " + stroke);
            break;
        case Gap::runaway:
            svg.path({{{c.x, c.y + 3}, {c.x, c.y - 3}},
                      {{c.x - 2.6, c.y - 0.4}, {c.x, c.y - 3}, {c.x + 2.6, c.y - 0.4}}},
                     "class=\"gap\" " + stroke);
            break;
        case Gap::outOfRange:
            svg.polygon({{c.x - 3.2, c.y + 2.6}, {c.x + 3.2, c.y + 2.6}, {c.x, c.y - 3}},
                        "class=\"gap\" " + stroke);
            break;
        case Gap::none:
            break;
    }
}

// The panel's fixed values of the axes after the second.
std::string headingOf(const Design& grid, std::size_t panel) {
    std::string heading;
    for (std::size_t a = grid.axes.size(); a-- > 2;) {
        const GridAxis& axis = grid.axes[a];
        heading = wordsOf(axis.name) + " = " + valueOf(axis, panel % axis.size()) +
                  (heading.empty() ? "" : ", ") + heading;
        panel /= axis.size();
    }
    return heading;
}

// The legend's entries, each at its place: the legend's title, then a
// swatch and a value per line, in rows that fit the picture.
struct LegendEntry {
    Point at;  // the start of its swatch, or of the title, on the text's baseline
    std::string text;
    std::size_t line;     // the colour, or maxChartLines for a title
    Gap gap = Gap::none;  // a gap's mark instead of a swatch
};

// What the chart draws, measured before it is drawn.
struct Layout {
    sim::Units units = sim::Units::model;  // the design's
    std::size_t xCount = 0, lines = 0, panels = 0, columns = 0;
    std::vector<double> xs;          // the first axis' values, or 0, 1, ... for surfaces
    std::vector<std::size_t> order;  // of the values from left to right
    Scale x;                         // shared by the panels
    std::vector<Scale> y;            // each panel's
    bool categorical = false;                        // the first axis' values are names
    std::vector<std::vector<double>> distances;      // each panel's, line after line; NaN: a gap
    std::vector<std::vector<Gap>> gaps;              // why, for each distance
    std::vector<std::vector<std::string>> headings;  // each panel's, in lines
    double plotWidth = 0;                            // of each panel
    double leftBand = 0, rightBand = 0, headingHeight = 0;  // beside and above each plot area
    double width = 0, height = 0;
    std::vector<std::string> title, note;
    std::vector<LegendEntry> legend;
    double panelsTop = 0;
};

constexpr double belowPanel = 50;  // the tick labels and the axis title

// The runs of points of a line of a panel between its gaps, from left to
// right, as places on the first axis.
std::vector<std::vector<std::size_t>> runsOf(const Layout& layout, std::size_t panel,
                                             std::size_t line) {
    std::vector<std::vector<std::size_t>> runs(1);
    for (const std::size_t i : layout.order) {
        if (std::isnan(layout.distances[panel][line * layout.xCount + i])) {
            if (!runs.back().empty()) runs.emplace_back();
        } else {
            runs.back().push_back(i);
        }
    }
    if (runs.back().empty()) runs.pop_back();
    return runs;
}

// What the chart's note says: which distance it shows, and what its gaps
// and dots are where it has them.
std::string noteOf(const Layout& layout, float stopSpeed) {
    bool gaps = false, dots = false;
    for (std::size_t panel = 0; panel < layout.panels; ++panel) {
        for (std::size_t l = 0; l < layout.lines; ++l) {
            std::size_t points = 0;
            for (const std::vector<std::size_t>& run : runsOf(layout, panel, l)) {
                points += run.size();
                dots = dots || run.size() == 1;
            }
            gaps = gaps || points < layout.xCount;
        }
    }
    std::string note = stopSpeed > 0 ? "distance until the vehicle speed first falls to " +
                                           number(sim::inUnits(stopSpeed, "ft/s", layout.units)) +
                                           " " + unitOf("initial_vehicle_speed", layout.units)
                                     : "distance to standstill";
    if (layout.categorical) note += "; each dot a scenario";
    if (gaps) note += "; a gap: a scenario that did not stop, marked at the panel's foot by why";
    if (dots && !layout.categorical) note += "; a dot: a point between two gaps";
    return note;
}

// The gaps' kinds that the chart has, in the order of the key.
std::vector<Gap> gapsShown(const Layout& layout) {
    std::vector<Gap> shown;
    for (const Gap kind : gapKinds) {
        for (const std::vector<Gap>& gaps : layout.gaps) {
            if (std::find(gaps.begin(), gaps.end(), kind) != gaps.end()) {
                shown.push_back(kind);
                break;
            }
        }
    }
    return shown;
}

double columnWidth(const Layout& layout) {
    return layout.leftBand + layout.plotWidth + layout.rightBand;
}

// The top left corner of a panel's plot area.
Point cornerOf(const Layout& layout, std::size_t panel) {
    const double rowHeight = layout.headingHeight + panelHeight + belowPanel;
    return {margin + (panel % layout.columns) * columnWidth(layout) + layout.leftBand,
            layout.panelsTop + layout.headingHeight + (panel / layout.columns) * rowHeight};
}

// The lines' values, each with its swatch, and a key to the marks of the
// gaps there are, on a row of its own.
std::vector<LegendEntry> legendOf(const Design& grid, const std::vector<bool>& drawn,
                                  const std::vector<Gap>& gaps, double width, double top) {
    std::vector<LegendEntry> entries;
    double x = margin, y = top;
    auto next = [&](double entryWidth) {
        if (x > margin && x + entryWidth > width - margin) x = margin, y += legendRow;
        const Point at{x, y};
        x += entryWidth + 18;
        return at;
    };
    if (grid.axes.size() >= 2) {
        const GridAxis& axis = grid.axes[1];
        const std::string title = titleOf(axis) + ":";
        entries.push_back({next(textWidth(title, font::label)), title, maxChartLines});
        for (std::size_t l = 0; l < axis.size(); ++l) {
            const std::string text = axis.value(l) + (drawn[l] ? "" : " (none stopped)");
            entries.push_back({next(swatch + 6 + textWidth(text, font::label)), text, l});
        }
    }
    if (gaps.empty()) return entries;
    if (!entries.empty()) x = margin, y += legendRow;
    const std::string title = "no stop:";
    entries.push_back({next(textWidth(title, font::label)), title, maxChartLines});
    for (const Gap gap : gaps) {
        const std::string text = gapText(gap);
        entries.push_back({next(12 + textWidth(text, font::label)), text, maxChartLines, gap});
    }
    return entries;
}

// The distances of each panel, their scales, and the lines that have a point.
void measurePanels(Layout& layout, const std::vector<SweepRow>& rows, std::vector<bool>& drawn) {
    drawn.assign(layout.lines, false);
    for (std::size_t panel = 0; panel < layout.panels; ++panel) {
        std::vector<double> distances, seen;
        std::vector<Gap> gaps;
        for (std::size_t l = 0; l < layout.lines; ++l) {
            for (std::size_t i = 0; i < layout.xCount; ++i) {
                // the first axis varies slowest, the panel's axes fastest
                Gap gap;
                const double d = distanceOf(rows, (i * layout.lines + l) * layout.panels + panel,
                                            layout.units, gap);
                distances.push_back(d);
                gaps.push_back(gap);
                if (!std::isnan(d)) seen.push_back(d), drawn[l] = true;
            }
        }
        layout.distances.push_back(distances);
        layout.gaps.push_back(gaps);
        layout.y.push_back(yScale(seen));
    }
}

// The bands beside and above the plot areas, wide enough for their labels.
void measureBands(Layout& layout, const Design& grid) {
    double widestY = 0, xHalf = 0;
    for (const Scale& y : layout.y) {
        for (const std::string& label : y.labels)
            widestY = std::max(widestY, textWidth(label, font::label));
    }
    for (const std::string& label : layout.x.labels)
        xHalf = std::max(xHalf, textWidth(label, font::label) / 2);
    layout.leftBand = std::max(30 + widestY, xHalf + 4);
    layout.rightBand = std::max(16.0, xHalf + 4);
    const double share = (narrowest - 2 * margin) / layout.columns;
    layout.plotWidth = std::max(panelWidth, share - layout.leftBand - layout.rightBand);
    std::size_t headingLines = 0;
    for (std::size_t panel = 0; panel < layout.panels; ++panel) {
        const std::string heading = headingOf(grid, panel);
        layout.headings.push_back(
            heading.empty()
                ? std::vector<std::string>()
                : wrapped(heading, layout.plotWidth + layout.rightBand - 4, font::label, true));
        headingLines = std::max(headingLines, layout.headings.back().size());
    }
    layout.headingHeight = 8 + headingLines * noteLine;
}

Layout layoutOf(const Design& grid, const std::vector<SweepRow>& rows, float stopSpeed) {
    Layout layout;
    layout.units = grid.base.units;
    const GridAxis& xAxis = grid.axes[0];
    layout.xCount = xAxis.size();
    layout.lines = grid.axes.size() > 1 ? grid.axes[1].size() : 1;
    layout.panels = panelCount(grid);
    layout.columns = static_cast<std::size_t>(std::ceil(std::sqrt(double(layout.panels))));
    layout.categorical = categorical(xAxis);
    for (std::size_t i = 0; i < layout.xCount; ++i) {
        layout.xs.push_back(layout.categorical ? double(i)
                                               : std::strtod(xAxis.value(i).c_str(), nullptr));
    }
    layout.x = xScale(xAxis, layout.xs);
    for (std::size_t i = 0; i < layout.xCount; ++i) layout.order.push_back(i);
    std::stable_sort(layout.order.begin(), layout.order.end(),
                     [&](std::size_t a, std::size_t b) { return layout.xs[a] < layout.xs[b]; });
    std::vector<bool> drawn;
    measurePanels(layout, rows, drawn);
    measureBands(layout, grid);
    layout.width = std::ceil(2 * margin + layout.columns * columnWidth(layout));

    std::string title = "tarvel: stopping distance over " + wordsOf(xAxis.name);
    if (grid.axes.size() > 1) title += ", one line per " + wordsOf(grid.axes[1].name);
    layout.title = wrapped(title, layout.width - 2 * margin, font::title, true);
    const std::string note = noteOf(layout, stopSpeed);
    layout.note = wrapped(note, layout.width - 2 * margin, font::label);
    double y = 30 + (layout.title.size() - 1) * titleLine + layout.note.size() * noteLine + 6;
    layout.legend = legendOf(grid, drawn, gapsShown(layout), layout.width, y + 20);
    if (!layout.legend.empty()) y = layout.legend.back().at.y;
    layout.panelsTop = y + 12;
    const std::size_t panelRows = (layout.panels + layout.columns - 1) / layout.columns;
    layout.height = std::ceil(
        layout.panelsTop + panelRows * (layout.headingHeight + panelHeight + belowPanel) + margin);
    return layout;
}

void drawLegend(Svg& svg, const Layout& layout) {
    for (const LegendEntry& entry : layout.legend) {
        if (entry.gap != Gap::none) {
            drawGapMark(svg, entry.gap, {entry.at.x + 3, entry.at.y - 4}, "#555");
            svg.text({entry.at.x + 12, entry.at.y}, entry.text, fontSize(font::label));
            continue;
        }
        if (entry.line == maxChartLines) {
            svg.text(entry.at, entry.text, fontSize(font::label) + " fill=\"#333\"");
            continue;
        }
        const double y = entry.at.y - 4;
        svg.line({entry.at.x, y}, {entry.at.x + swatch, y},
                 std::string("class=\"swatch\" stroke=\"") + colours[entry.line] +
                     "\" stroke-width=\"2.5\"");
        svg.text({entry.at.x + swatch + 6, entry.at.y}, entry.text, fontSize(font::label));
    }
}

// A panel's axes: its frame, the distance ticks with their grid lines, the
// first axis' ticks, and both titles.
void drawAxes(Svg& svg, const Layout& layout, std::size_t panel, const std::string& xTitle) {
    const Point corner = cornerOf(layout, panel);
    const double bottom = corner.y + panelHeight, right = corner.x + layout.plotWidth;
    svg.rect(corner, layout.plotWidth, panelHeight, "fill=\"none\" stroke=\"#888\"");
    const Scale& y = layout.y[panel];
    for (std::size_t t = 0; t < y.ticks.size(); ++t) {
        const double at = place(y, y.ticks[t], bottom, corner.y);
        svg.line({corner.x, at}, {right, at}, "stroke=\"#e4e4e4\"");
        svg.line({corner.x - 5, at}, {corner.x, at}, "stroke=\"#333\"");
        svg.text({corner.x - 8, at + 4}, y.labels[t],
                 fontSize(font::label) + " text-anchor=\"end\"");
    }
    const Scale& x = layout.x;
    for (std::size_t t = 0; t < x.ticks.size(); ++t) {
        const double at = place(x, x.ticks[t], corner.x, right);
        svg.line({at, bottom}, {at, bottom + 5}, "stroke=\"#333\"");
        svg.text({at, bottom + 18}, x.labels[t], fontSize(font::label) + " text-anchor=\"middle\"");
    }
    const std::string middle = fontSize(font::axisTitle) + " text-anchor=\"middle\" fill=\"#555\"";
    svg.text({corner.x + layout.plotWidth / 2, bottom + 38}, xTitle, middle);
    svg.verticalText({corner.x - layout.leftBand + 14, corner.y + panelHeight / 2},
                     "stopping distance (" + figureUnit("stopping_distance", layout.units) +
                         (y.logarithmic ? ", log)" : ")"),
                     middle);
}

// Where line l's point of value i goes across: names side by side, each
// line's a little beside the others'.
double xOf(const Layout& layout, std::size_t panel, std::size_t l, std::size_t i) {
    const Point corner = cornerOf(layout, panel);
    const double at = place(layout.x, layout.xs[i], corner.x, corner.x + layout.plotWidth);
    if (!layout.categorical) return at;
    const double apart = std::min(9.0, 0.6 * layout.plotWidth / layout.xCount / layout.lines);
    return at + (static_cast<double>(l) - (layout.lines - 1) / 2.0) * apart;
}

// The gaps of a panel, each marked by why at its foot: a row a line where
// the first axis is numbers, the lines' marks side by side where it is
// names.
void drawGaps(Svg& svg, const Layout& layout, std::size_t panel) {
    const double bottom = cornerOf(layout, panel).y + panelHeight;
    for (std::size_t l = 0; l < layout.lines; ++l) {
        const double y = bottom - 6 - (layout.categorical ? 0.0 : 8.0 * l);
        for (std::size_t i = 0; i < layout.xCount; ++i) {
            const Gap gap = layout.gaps[panel][l * layout.xCount + i];
            if (gap != Gap::none) drawGapMark(svg, gap, {xOf(layout, panel, l, i), y}, colours[l]);
        }
    }
}

// The lines of a panel: a path through each run of points between gaps, a
// dot for a run of one; over names a dot for each point.
void drawLines(Svg& svg, const Layout& layout, std::size_t panel) {
    const Point corner = cornerOf(layout, panel);
    const std::vector<double>& distances = layout.distances[panel];
    drawGaps(svg, layout, panel);
    for (std::size_t l = 0; l < layout.lines; ++l) {
        const std::string colour = colours[l];
        const auto y = [&](std::size_t i) {
            return place(layout.y[panel], distances[l * layout.xCount + i], corner.y + panelHeight,
                         corner.y);
        };
        if (layout.categorical) {
            for (std::size_t i = 0; i < layout.xCount; ++i) {
                if (!std::isnan(distances[l * layout.xCount + i]))
                    svg.circle({xOf(layout, panel, l, i), y(i)}, 3, "fill=\"" + colour + "\"");
            }
            continue;
        }
        std::vector<std::vector<Point>> paths;
        for (const std::vector<std::size_t>& run : runsOf(layout, panel, l)) {
            std::vector<Point> points;
            for (const std::size_t i : run) points.push_back({xOf(layout, panel, l, i), y(i)});
            if (points.size() == 1) svg.circle(points[0], 3, "fill=\"" + colour + "\"");
            if (points.size() > 1) paths.push_back(points);
        }
        if (!paths.empty())
            svg.path(paths, "fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\"");
    }
    if (std::all_of(distances.begin(), distances.end(), [](double d) { return std::isnan(d); })) {
        svg.text({corner.x + layout.plotWidth / 2, corner.y + panelHeight / 2},
                 "no scenario stopped",
                 fontSize(font::label) + " text-anchor=\"middle\" fill=\"#555\"");
    }
}

void drawPanel(Svg& svg, const Layout& layout, const Design& grid, std::size_t panel) {
    const Point corner = cornerOf(layout, panel);
    const std::vector<std::string>& heading = layout.headings[panel];
    for (std::size_t k = 0; k < heading.size(); ++k) {
        const double y = corner.y - 8 - (heading.size() - 1 - k) * noteLine;
        svg.text({corner.x, y}, heading[k], fontSize(font::label) + " font-weight=\"bold\"");
    }
    drawAxes(svg, layout, panel, titleOf(grid.axes[0]));
    drawLines(svg, layout, panel);
}

}  // namespace

void checkChartable(const Design& grid) {
    if (grid.sample.count != 0) throw ScenarioError("--plot: draws a grid, not a sample");
    if (grid.axes.empty()) throw ScenarioError("--plot: needs at least one --grid");
    if (grid.axes.size() > 1 && grid.axes[1].size() > maxChartLines)
        throw ScenarioError(
            "--plot: " + grid.axes[1].name + " has " + std::to_string(grid.axes[1].size()) +
            " values, the chart draws at most " + std::to_string(maxChartLines) + " lines");
    if (panelCount(grid) > maxChartPanels)
        throw ScenarioError("--plot: the axes after the second make " +
                            std::to_string(panelCount(grid)) + " panels, at most " +
                            std::to_string(maxChartPanels));
}

std::string renderSweepSvg(const Design& grid, const std::vector<SweepRow>& rows, float stopSpeed) {
    const Layout layout = layoutOf(grid, rows, stopSpeed);
    std::string title;
    for (const std::string& line : layout.title) title += (title.empty() ? "" : " ") + line;
    Svg svg(layout.width, layout.height, title);
    double y = 30;
    for (const std::string& line : layout.title) {
        svg.text({margin, y}, line, fontSize(font::title) + " font-weight=\"bold\"");
        y += titleLine;
    }
    y += 20 - titleLine;
    for (const std::string& line : layout.note) {
        svg.text({margin, y}, line, fontSize(font::label) + " fill=\"#555\"");
        y += noteLine;
    }
    drawLegend(svg, layout);
    for (std::size_t panel = 0; panel < layout.panels; ++panel) drawPanel(svg, layout, grid, panel);
    return svg.finish();
}

}  // namespace charts
