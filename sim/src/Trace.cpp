#include "sim/Trace.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace sim {

std::string columnName(const char* name, const char* modelUnit, Units units) {
    std::string text = name;
    if (units != Units::si || *modelUnit == '\0') return text;
    text += '_';
    for (const char* c = unitName(modelUnit, units); *c != '\0'; ++c)
        text += *c == '/' || *c == ' ' ? '_' : *c == '^' ? '\0' : *c;
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

std::string traceHeader(Units units, ColumnSet shown) {
    std::string header = std::string(stepColumn) + "," + columnName(timeColumn, "s", units);
    for (std::size_t i = 0; i < columnCount; ++i)
        if (shown >> i & 1u)
            header.append(",").append(columnName(columns[i].name, columns[i].unit, units));
    return header + "\n";
}

// The shortest decimal of the step, read as digits and a scale; a step
// outside 1e-30 to below 10^9 s (scenarios allow no other) is taken as 0.05.
StepClock::StepClock(float stepSeconds) {
    Decimal step;
    if (!(stepSeconds > 0.0f) || !parseDecimal(shortestDecimal(stepSeconds), step)) return;
    std::uint64_t digits = step.digits;
    int scale = -step.exponent;  // digits * 10^-scale
    for (; scale < 0 && digits < 100000000; ++scale) digits *= 10;
    if (scale < 0 || scale > 40) return;
    digits_ = digits;
    scale_ = scale;
}

// The double nearest the exact decimal: one rounding of the quotient while
// both of its terms are exact doubles, else read from the decimal's text.
double StepClock::seconds(long step) const {
    const std::uint64_t units = static_cast<std::uint64_t>(step - 1) * digits_;
    if (units <= std::uint64_t{1} << 53 && scale_ <= 22) {
        double power = 1.0;  // 10^scale_, exact
        for (int i = 0; i < scale_; ++i) power *= 10.0;
        return static_cast<double>(units) / power;
    }
    return std::strtod(text(step).c_str(), nullptr);
}

char* StepClock::format(long step, char* out) const {
    return writeDecimal({false, static_cast<std::uint64_t>(step - 1) * digits_, -scale_}, out);
}

std::string StepClock::text(long step) const {
    char out[maxDecimalLength];
    return std::string(out, format(step, out));
}

char* formatRow(long step, const TracedPorts& ports, const StepClock& clock, char* out,
                ColumnSet shown) {
    char* const end = out + maxRowLength;
    out = std::to_chars(out, end, step).ptr;
    *out++ = ',';
    out = clock.format(step, out);
    for (std::size_t i = 0; i < columnCount; ++i) {
        if ((shown >> i & 1u) == 0) continue;
        *out++ = ',';
        out = std::to_chars(out, end, ports[i]).ptr;
    }
    *out++ = '\n';
    return out;
}

}  // namespace sim
