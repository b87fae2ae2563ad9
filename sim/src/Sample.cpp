#include "sim/Sample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/CounterRandom.hpp"
#include "sim/NumberText.hpp"
#include "sim/Scenario.hpp"
#include "sim/Text.hpp"

namespace sim {

namespace {

[[noreturn]] void fail(std::string_view text, const std::string& reason) {
    throw ScenarioError("--vary " + shownPath(text) + ": " + reason);
}

using counterRandom::standardNormal;
using counterRandom::unitInterval;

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
    return counterRandom::logarithm(x);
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
    return counterRandom::bits(seed, index, parameter, attempt, draw);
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
