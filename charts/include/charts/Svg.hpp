// The SVG writer of the charts: one prolog and font set, numbers as they are
// written into a picture, one tick rule, text measured by estimate, and the
// elements the charts draw.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace charts {

// A coordinate or length: one decimal.
std::string fixed(double value);

// A value a reader sees, as a tick label: six significant digits at most.
std::string number(double value);

// text for XML content or an attribute value: markup characters escaped, a
// control character or a byte that starts no UTF-8 character as U+FFFD.
std::string escaped(std::string_view text);

// The font sizes of the charts (the family is the prolog's).
namespace font {
constexpr double title = 17, axisTitle = 13, label = 12, note = 11;
}

// font-size="12"
std::string fontSize(double size);

// Width of a label: a little more than the widest average of DejaVu Sans
// and Arial, 0.62 of the font size a character (a UTF-8 character counts
// once); bold 0.66.
double textWidth(std::string_view text, double fontSize, bool bold = false);

// text broken at spaces into lines no wider than width; a word wider than
// that stands alone on its line.
std::vector<std::string> wrapped(const std::string& text, double width, double fontSize,
                                 bool bold = false);

struct Range {
    double low, high;
};

// Tick spacing of 1, 2 or 5 times a power of ten giving four to eight ticks.
double tickStep(Range range);

// The range from low to high widened to whole ticks at both ends.
Range niceRange(double low, double high);

// The ticks of a range that niceRange gave: low, low + step, ... to high.
std::vector<double> ticks(Range range);

// The labels of ticks step apart: six significant digits, or as many more
// as tell neighbours apart; a value within a millionth of a step of 0 as 0.
std::vector<std::string> tickLabels(const std::vector<double>& ticks, double step);

struct Point {
    double x, y;
};

// A rectangle of the picture, x0 to x1 across and y0 to y1 down.
struct Box {
    double x0, y0, x1, y1;
};

// Whether the line through points (a curve, or a run of one point) passes
// through box: a point inside it, or a segment across it.
bool crosses(const std::vector<Point>& line, const Box& box);

// Where a legend, or any other box, goes: the first of the places (most
// wanted first) that no line passes through and no box taken overlaps, or,
// where every place has some, the one with the fewest.
struct Place {
    std::size_t index;  // of the place
    bool clear;         // of every line and box
};
Place clearestPlace(const std::vector<Box>& places, const std::vector<std::vector<Point>>& lines,
                    const std::vector<Box>& taken);

// A picture being written. Style is a run of attributes as written,
// `fill="none" stroke="#999"`; line, rect and text write their position
// first and the style after it, circle, polyline, polygon and path the
// style first.
class Svg {
  public:
    // The prolog: the picture's size, its title and a white ground.
    Svg(double width, double height, const std::string& title);

    void line(Point from, Point to, const std::string& style);
    void text(Point at, const std::string& words, const std::string& style);
    // Text read from bottom to top, turned about its anchor.
    void verticalText(Point at, const std::string& words, const std::string& style);
    // kind is the element's class, or "" for none.
    void rect(Point corner, double width, double height, const std::string& style,
              const std::string& kind = "");
    void circle(Point centre, double radius, const std::string& style);
    // The points each followed by a space.
    void polyline(const std::vector<Point>& points, const std::string& style);
    void polygon(const std::vector<Point>& points, const std::string& style);
    // One path of several runs of points, each drawn from its first point on.
    void path(const std::vector<std::vector<Point>>& runs, const std::string& style);
    // Elements between the two belong to a group of class kind.
    void beginGroup(const std::string& kind);
    void endGroup();

    // The document, closed.
    std::string finish();

  private:
    std::string out_;
};

}  // namespace charts
