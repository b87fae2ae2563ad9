// The quantiles of a sweep: over the scenarios that stopped, the 5th, 50th,
// 95th and 99th percentile and the mean of the stopping distance and of the
// stop time. tarvel-sweep --quantiles writes them and Python's
// tarvel.quantiles returns them, both from here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sim/Variables.hpp"

namespace sim {

inline constexpr int quantilePercents[] = {5, 50, 95, 99};
inline constexpr std::size_t quantileCount = sizeof quantilePercents / sizeof quantilePercents[0];

// The figures the quantiles are of, in the order they are written.
struct QuantileFigure {
    const char* name;  // the row's column
    const char* unit;
};
inline constexpr QuantileFigure quantileFigures[] = {{"stopping_distance", "ft"},
                                                     {"stop_time", "s"}};
inline constexpr std::size_t quantileFigureCount =
    sizeof quantileFigures / sizeof quantileFigures[0];

// A figure of one scenario: its number, and its text as the row writes it.
struct FigureValue {
    double number;
    std::string text;
};

// A figure over the scenarios that stopped: at each percent the value of
// nearest rank (the smallest with at least that share of the values at or
// below it), as the row writes it, and the mean, the values summed in
// increasing order.
struct Spread {
    std::string at[quantileCount];
    double mean = 0;
};

// What --quantiles writes: how many scenarios ran, how many stopped, and
// the spread of each figure over those (none when none stopped).
struct Quantiles {
    std::size_t scenarios = 0, stopped = 0;
    Spread figures[quantileFigureCount];
};

// The quantiles of scenarios run, from the distances and the times of
// those that stopped, which it sorts. A NaN sorts above every number.
Quantiles quantilesOf(std::size_t scenarios, std::vector<FigureValue>& distances,
                      std::vector<FigureValue>& times);

// "p5", "p50", ...: the name of the k-th percent.
std::string percentName(std::size_t k);

// One JSON object and its line end: {"scenarios": N, "stopped": M,
// "stopping_distance": {"p5": ..., "p50": ..., "p95": ..., "p99": ...,
// "mean": ...}, "stop_time": {...}}, each figure null when none stopped.
std::string quantilesJson(const Quantiles& quantiles);

// The same as lines for standard error, after "<program>: ": "M of N
// scenarios stopped; over them:", then a line for each figure, indented:
// "stopping_distance (ft): p5 ... p50 ... p95 ... p99 ... mean ...", the
// units named as units names them (the figures are in them already).
std::string quantilesText(const Quantiles& quantiles, Units units = Units::model);

}  // namespace sim
