#include "sim/Sample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/NumberText.hpp"
#include "sim/Scenario.hpp"
#include "sim/Text.hpp"

namespace sim {

namespace {

[[noreturn]] void fail(std::string_view text, const std::string& reason) {
    throw ScenarioError("--vary " + shownPath(text) + ": " + reason);
}

// The finaliser of SplitMix64: every bit of the input moves every bit of
// the output.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A double in [0, 1) from the top 53 bits.
double unitInterval(std::uint64_t bits) {
    return static_cast<double>(bits >> 11) * 0x1p-53;
}

// A standard normal value by Marsaglia's polar method: pairs of uniform
// points in the square until one lies inside the unit circle.
double standardNormal(std::uint64_t seed, std::uint64_t index, unsigned parameter,
                      unsigned attempt) {
    for (unsigned draw = 0; draw < 128; draw += 2) {
        const double u =
            2.0 * unitInterval(randomBits(seed, index, parameter, attempt, draw)) - 1.0;
        const double v =
            2.0 * unitInterval(randomBits(seed, index, parameter, attempt, draw + 1)) - 1.0;
        const double s = u * u + v * v;
        if (s > 0.0 && s < 1.0) return u * std::sqrt(-2.0 * logarithm(s) / s);
    }
    return 0.0;  // 64 misses in a row: a chance below 10^-42
}

std::vector<double> numbersIn(std::string_view text, std::string_view list) {
    std::vector<double> numbers;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view part = list.substr(start, comma - start);
        double number = 0;
        if (!parseDouble(part, number)) fail(text, notADouble(part));
        numbers.push_back(number);
        start = comma + 1;
    }
    return numbers;
}

}  // namespace

double logarithm(double x) {
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)); log m = 2 atanh(s), s = (m - 1) / (m + 1)
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < 0.70710678118654752) m *= 2.0, --e;
    const double s = (m - 1.0) / (m + 1.0), s2 = s * s;
    double sum = 0.0;
    for (int k = 23; k >= 1; k -= 2) sum = sum * s2 + 1.0 / k;
    constexpr double ln2High = 0x1.62e42fefa3800p-1, ln2Low = 0x1.ef35793c76730p-45;
    return (e * ln2Low + 2.0 * s * sum) + e * ln2High;
}

double exponential(double x) {
    if (x > 709.0) return HUGE_VAL;
    if (x < -745.0) return 0.0;
    // x = k ln 2 + r, |r| <= ln 2 / 2
    constexpr double ln2High = 0x1.62e42fefa3800p-1, ln2Low = 0x1.ef35793c76730p-45;
    const double k = std::nearbyint(x * 1.4426950408889634);
    const double r = (x - k * ln2High) - k * ln2Low;
    double sum = 1.0;
    for (int n = 17; n >= 1; --n) sum = 1.0 + sum * r / n;
    return std::ldexp(sum, static_cast<int>(k));
}

std::uint64_t randomBits(std::uint64_t seed, std::uint64_t index, unsigned parameter,
                         unsigned attempt, unsigned draw) {
    const std::uint64_t place =
        (std::uint64_t{parameter} << 40) ^ (std::uint64_t{attempt} << 16) ^ draw;
    return mix(mix(mix(seed) ^ index) ^ place);
}

double drawValue(const Distribution& d, std::uint64_t seed, std::uint64_t index, unsigned parameter,
                 unsigned attempt) {
    switch (d.kind) {
        case Distribution::normal:
            return d.a + d.b * standardNormal(seed, index, parameter, attempt);
        case Distribution::lognormal:
            return exponential(d.a + d.b * standardNormal(seed, index, parameter, attempt));
        case Distribution::uniform:
            return d.a + (d.b - d.a) * unitInterval(randomBits(seed, index, parameter, attempt, 0));
        case Distribution::choice: {
            // the top 32 bits scaled to the count of choices (fewer than 2^32)
            const std::uint64_t top = randomBits(seed, index, parameter, attempt, 0) >> 32;
            return static_cast<double>((top * d.choices.size()) >> 32);
        }
    }
    return 0.0;
}

std::string drawnText(const Distribution& d, std::uint64_t seed, std::uint64_t index,
                      unsigned parameter, unsigned attempt) {
    const double value = drawValue(d, seed, index, parameter, attempt);
    if (d.kind == Distribution::choice) return d.choices[static_cast<std::size_t>(value)];
    const float single = static_cast<float>(value);  // rounded once
    return std::isfinite(single) ? shortestDecimal(single) : "";
}

VariedParameter parseVaried(std::string_view text, Units units) {
    const std::size_t equals = text.find('=');
    const std::size_t open = text.find('(', equals == std::string_view::npos ? 0 : equals);
    if (equals == std::string_view::npos || equals == 0 || open == std::string_view::npos ||
        text.back() != ')')
        fail(text,
             "expected NAME=normal(MU,SIGMA), uniform(A,B), lognormal(MU,SIGMA) or "
             "choice(V1,V2,...)");
    VariedParameter varied{std::string(text.substr(0, equals)), {}};
    const std::string_view kind = text.substr(equals + 1, open - equals - 1);
    const std::string_view list = text.substr(open + 1, text.size() - open - 2);
    const bool surface = varied.name == "surface";
    const int index = parameterIndex(varied.name);
    // a surface, or a study choice: names, drawn by choice(...) only
    const bool named =
        surface || (index >= 0 && parameters[static_cast<std::size_t>(index)].choices != nullptr);
    if (!surface && index < 0)
        fail(text, shownPath(varied.name) + ": " +
                       (varied.name == "name" || varied.name == "friction"
                            ? "cannot be varied"
                            : "unknown parameter" + nearestKeys(varied.name, {"surface"})));
    Distribution& d = varied.distribution;
    if (kind == "choice") {
        d.kind = Distribution::choice;
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            std::string value(list.substr(start, comma - start));
            if (!named) {
                float number = 0;
                std::string shown, why;
                if (!parseValue(value, parameters[static_cast<std::size_t>(index)], units, number,
                                shown, why))
                    fail(text, varied.name + ": " + why);
                value = std::move(shown);
            }
            d.choices.push_back(std::move(value));
            start = comma + 1;
        }
        if (named) checkNames(varied.name, d.choices, "--vary " + shownPath(text));
        return varied;
    }
    if (surface) fail(text, "surface: only choice(...) of surfaces");
    if (named) fail(text, varied.name + ": only choice(...) of its names");
    const std::vector<double> numbers = numbersIn(text, list);
    if (kind != "normal" && kind != "uniform" && kind != "lognormal")
        fail(text, "unknown distribution " + quoted(std::string(kind)) +
                       "; known: normal uniform lognormal choice");
    if (numbers.size() != 2) fail(text, std::string(kind) + " takes two numbers");
    d.kind = kind == "normal"    ? Distribution::normal
             : kind == "uniform" ? Distribution::uniform
                                 : Distribution::lognormal;
    d.a = numbers[0];
    d.b = numbers[1];
    if (d.kind == Distribution::uniform && !(d.b > d.a)) fail(text, "B must be above A");
    if (d.kind != Distribution::uniform && !(d.b > 0.0)) fail(text, "SIGMA must be above 0");
    return varied;
}

void addVaried(Sample& sample, VariedParameter parameter) {
    for (const VariedParameter& other : sample.varied)
        if (other.name == parameter.name) fail(parameter.name, "varied twice");
    sample.varied.push_back(std::move(parameter));
}

}  // namespace sim
