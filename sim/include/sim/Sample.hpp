// Monte Carlo designs: scenarios whose parameters are drawn at random, each
// from a distribution given as text ("NAME=normal(MU,SIGMA)"). The draws come
// from a counter-based generator: a value is a hash of the seed, the
// scenario's index, the parameter's place and the attempt, so a scenario is
// the same whichever thread, shard or machine makes it, and in any order.
// The arithmetic is the code's own (no library logarithm or exponential),
// so the draws are the same bits on every processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Variables.hpp"

namespace sim {

struct Distribution {
    enum Kind { normal, uniform, lognormal, choice } kind = normal;
    double a = 0, b = 0;               // MU and SIGMA, or A and B
    std::vector<std::string> choices;  // as applied: numbers in their shortest form
};

// A parameter drawn for each scenario.
struct VariedParameter {
    std::string name;  // a parameter's key, or "surface" (choice only)
    Distribution distribution;
};

struct Sample {
    std::size_t count = 0;  // scenarios
    std::uint64_t seed = 0;
    std::vector<VariedParameter> varied;
    // A scenario whose draws the checks refuse is drawn again (a truncated
    // distribution) rather than refusing the design.
    bool redraw = false;
};

// Tries of a scenario's draws before its design is refused.
constexpr unsigned maxAttempts = 100;

// "NAME=normal(MU,SIGMA)", "NAME=uniform(A,B)", "NAME=lognormal(MU,SIGMA)"
// (of the logarithm) or "NAME=choice(V1,V2,...)"; SIGMA above 0, B above A.
// The numbers in units: a number drawn is the value given in them, rounded
// once to a single there, and runs as a setting of it in them does. Throws
// ScenarioError.
VariedParameter parseVaried(std::string_view text, Units units = Units::model);

// Adds a varied parameter; throws ScenarioError when it is varied already.
void addVaried(Sample& sample, VariedParameter parameter);

// 64 random bits for (seed, index, parameter, attempt, draw).
std::uint64_t randomBits(std::uint64_t seed, std::uint64_t index, unsigned parameter,
                         unsigned attempt, unsigned draw);

// A value of the distribution for those coordinates, as a double (for a
// choice, the place of the choice).
double drawValue(const Distribution& distribution, std::uint64_t seed, std::uint64_t index,
                 unsigned parameter, unsigned attempt);

// The value drawn as applied: a number rounded once to a single, in its
// shortest form, or a choice; "" when the draw is not a finite single.
std::string drawnText(const Distribution& distribution, std::uint64_t seed, std::uint64_t index,
                      unsigned parameter, unsigned attempt);

// The natural logarithm and the exponential, within a few units in the last
// place, the same bits everywhere.
double logarithm(double x);
double exponential(double x);

}  // namespace sim
