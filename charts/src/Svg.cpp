#include "charts/Svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "sim/NumberText.hpp"
#include "sim/Text.hpp"

namespace charts {

std::string fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string number(double value) {
    return sim::sixDigits(value);
}

std::string escaped(std::string_view text) {
    return sim::xmlText(text);
}

std::string fontSize(double size) {
    return "font-size=\"" + number(size) + "\"";
}

double textWidth(std::string_view text, double fontSize, bool bold) {
    const auto characters = std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    });
    return (bold ? 0.66 : 0.62) * fontSize * static_cast<double>(characters);
}

std::vector<std::string> wrapped(const std::string& text, double width, double fontSize,
                                 bool bold) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t to = text.find(' ', from);
        if (to == std::string::npos) to = text.size();
        const std::string word = text.substr(from, to - from);
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && textWidth(longer, fontSize, bold) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        from = to + 1;
    }
    lines.push_back(line);
    return lines;
}

double tickStep(Range range) {
    const double span = range.high - range.low;
    double step = std::pow(10.0, std::floor(std::log10(span)));
    for (double factor : {0.1, 0.2, 0.5, 1.0}) {
        if (span / (step * factor) <= 8.0) return step * factor;
    }
    return step;
}

Range niceRange(double low, double high) {
    if (!(high > low)) high = low + 1.0;
    const double step = tickStep({low, high});
    return {std::floor(low / step) * step, std::ceil(high / step) * step};
}

std::vector<double> ticks(Range range) {
    const double step = tickStep(range);
    std::vector<double> values;
    for (double v = range.low; v <= range.high + step / 2; v += step) values.push_back(v);
    return values;
}

std::vector<std::string> tickLabels(const std::vector<double>& ticks, double step) {
    std::vector<std::string> labels;
    for (int digits = 6; digits <= 17; ++digits) {
        labels.clear();
        for (const double tick : ticks) {
            char text[40];
            std::snprintf(text, sizeof text, "%.*g", digits,
                          std::fabs(tick) < step / 1e6 ? 0.0 : tick);
            labels.push_back(text);
        }
        if (std::adjacent_find(labels.begin(), labels.end()) == labels.end()) break;
    }
    return labels;
}

bool crosses(const std::vector<Point>& line, const Box& box) {
    auto inside = [&](Point p) {
        return p.x >= box.x0 && p.x <= box.x1 && p.y >= box.y0 && p.y <= box.y1;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (inside(line[i])) return true;
        if (i == 0) continue;
        // the segment from a to b clipped to the box: what is left of it
        const Point a = line[i - 1], b = line[i];
        double from = 0, to = 1;
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double sides[4][2] = {
            {-dx, a.x - box.x0}, {dx, box.x1 - a.x}, {-dy, a.y - box.y0}, {dy, box.y1 - a.y}};
        bool across = true;
        for (const auto& [p, q] : sides) {
            if (p == 0) {
                if (q < 0) across = false;  // beside the box and parallel to that side
            } else if (p < 0) {
                from = std::max(from, q / p);
            } else {
                to = std::min(to, q / p);
            }
        }
        if (across && from <= to) return true;
    }
    return false;
}

Place clearestPlace(const std::vector<Box>& places, const std::vector<std::vector<Point>>& lines,
                    const std::vector<Box>& taken) {
    std::size_t best = 0, fewest = SIZE_MAX;
    for (std::size_t k = 0; k < places.size(); ++k) {
        const Box& box = places[k];
        std::size_t met = 0;
        for (const std::vector<Point>& line : lines) met += crosses(line, box);
        for (const Box& other : taken) {
            met += box.x0 < other.x1 && other.x0 < box.x1 && box.y0 < other.y1 && other.y0 < box.y1;
        }
        if (met == 0) return {k, true};
        if (met < fewest) best = k, fewest = met;
    }
    return {best, false};
}

Svg::Svg(double width, double height, const std::string& title) {
    out_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) +
        " " + number(height) +
        "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n"
        "<title>" +
        escaped(title) +
        "</title>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

void Svg::line(Point from, Point to, const std::string& style) {
    out_ += "<line x1=\"" + fixed(from.x) + "\" y1=\"" + fixed(from.y) + "\" x2=\"" + fixed(to.x) +
            "\" y2=\"" + fixed(to.y) + "\" " + style + "/>\n";
}

void Svg::text(Point at, const std::string& words, const std::string& style) {
    out_ += "<text x=\"" + fixed(at.x) + "\" y=\"" + fixed(at.y) + "\" " + style + ">" +
            escaped(words) + "</text>\n";
}

void Svg::verticalText(Point at, const std::string& words, const std::string& style) {
    text(at, words, style + " transform=\"rotate(-90 " + fixed(at.x) + " " + fixed(at.y) + ")\"");
}

void Svg::rect(Point corner, double width, double height, const std::string& style,
               const std::string& kind) {
    out_ += "<rect " + (kind.empty() ? "" : "class=\"" + kind + "\" ") + "x=\"" + fixed(corner.x) +
            "\" y=\"" + fixed(corner.y) + "\" width=\"" + fixed(width) + "\" height=\"" +
            fixed(height) + "\" " + style + "/>\n";
}

void Svg::circle(Point centre, double radius, const std::string& style) {
    out_ += "<circle " + style + " r=\"" + fixed(radius) + "\" cx=\"" + fixed(centre.x) +
            "\" cy=\"" + fixed(centre.y) + "\"/>\n";
}

void Svg::polyline(const std::vector<Point>& points, const std::string& style) {
    out_ += "<polyline " + style + " points=\"";
    for (const Point& p : points) out_ += fixed(p.x) + "," + fixed(p.y) + " ";
    out_ += "\"/>\n";
}

void Svg::polygon(const std::vector<Point>& points, const std::string& style) {
    out_ += "<polygon " + style + " points=\"";
    for (std::size_t i = 0; i < points.size(); ++i)
        out_ += (i == 0 ? "" : " ") + fixed(points[i].x) + "," + fixed(points[i].y);
    out_ += "\"/>\n";
}

void Svg::path(const std::vector<std::vector<Point>>& runs, const std::string& style) {
    std::string d;
    for (const std::vector<Point>& run : runs) {
        for (std::size_t i = 0; i < run.size(); ++i)
            d += (d.empty() ? "" : " ") + std::string(i == 0 ? "M" : "L") + fixed(run[i].x) + " " +
                 fixed(run[i].y);
    }
    out_ += "<path " + style + " d=\"" + d + "\"/>\n";
}

void Svg::beginGroup(const std::string& kind) {
    out_ += "<g class=\"" + kind + "\">\n";
}

void Svg::endGroup() {
    out_ += "</g>\n";
}

std::string Svg::finish() {
    return out_ + "</svg>\n";
}

}  // namespace charts
