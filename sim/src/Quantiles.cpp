/*
 * Sorts the distances and times of the scenarios that stopped, takes quantiles and a mean of each,
 * and writes them as JSON or plain text. quantilesOf fills a Quantiles record, and both writers
 * read it in the order of quantileFigures, so entry 0 there must describe the distances and entry
 * 1 the times. With no distances, stopped is 0 and both writers give the counts without figures.
 */
#include "sim/Quantiles.hpp"

#include <algorithm>
#include <cmath>

#include "sim/NumberText.hpp"

namespace sim {

namespace {

Spread spreadOf(std::vector<FigureValue>& values) {
    Spread spread;
    if (values.empty()) return spread;
    // a NaN above every number keeps the order strict for any table Python is given
    std::sort(values.begin(), values.end(), [](const FigureValue& a, const FigureValue& b) {
        return a.number < b.number || (std::isnan(b.number) && !std::isnan(a.number));
    });
    // Summed after the sort, so the rounding of the mean does not depend on the order the
    // scenarios came in. One NaN makes the mean NaN.
    double sum = 0;
    for (const FigureValue& value : values) sum += value.number;
    const std::size_t n = values.size();
    for (std::size_t k = 0; k < quantileCount; ++k) {
        // the smallest value with at least the percent of the values at or below it
        const std::size_t rank = (static_cast<std::size_t>(quantilePercents[k]) * n + 99) / 100;
        // Ranks count from 1: for 25 percent of 10 values, (250 + 99) / 100 is 3, so index 2. The
        // max keeps a rank of 0, from a percent of 0, off index -1.
        spread.at[k] = values[std::max<std::size_t>(rank, 1) - 1].text;
    }
    spread.mean = sum / static_cast<double>(n);
    return spread;
}

}  // namespace

Quantiles quantilesOf(std::size_t scenarios, std::vector<FigureValue>& distances,
                      std::vector<FigureValue>& times) {
    Quantiles quantiles;
    quantiles.scenarios = scenarios;
    quantiles.stopped = distances.size();
    // Sorts the caller's vector in place, so its scenario order is lost.
    quantiles.figures[0] = spreadOf(distances);
    quantiles.figures[1] = spreadOf(times);
    return quantiles;
}

std::string percentName(std::size_t k) {
    return "p" + std::to_string(quantilePercents[k]);
}

std::string quantilesJson(const Quantiles& quantiles) {
    std::string text = "{\"scenarios\": " + std::to_string(quantiles.scenarios) +
                       ", \"stopped\": " + std::to_string(quantiles.stopped);
    for (std::size_t f = 0; f < quantileFigureCount; ++f) {
        text += std::string(", \"") + quantileFigures[f].name + "\": ";
        if (quantiles.stopped == 0) {
            text += "null";
            continue;
        }
        const Spread& spread = quantiles.figures[f];
        text += "{";
        for (std::size_t k = 0; k < quantileCount; ++k)
            text += "\"" + percentName(k) + "\": " + spread.at[k] + ", ";
        // The mean comes last in every object, which is why each quantile can end in a comma.
        text += "\"mean\": " + shortestDecimal(spread.mean) + "}";
    }
    return text + "}\n";
}

std::string quantilesText(const Quantiles& quantiles, Units units) {
    std::string text = std::to_string(quantiles.stopped) + " of " +
                       std::to_string(quantiles.scenarios) + " scenarios stopped";
    if (quantiles.stopped == 0) return text + "\n";
    text += "; over them:\n";
    for (std::size_t f = 0; f < quantileFigureCount; ++f) {
        const Spread& spread = quantiles.figures[f];
        text += std::string("  ") + quantileFigures[f].name + " (" +
                unitName(quantileFigures[f].unit, units) + "):";
        for (std::size_t k = 0; k < quantileCount; ++k)
            text += " " + percentName(k) + " " + spread.at[k];
        text += " mean " + shortestDecimal(spread.mean) + "\n";
    }
    return text;
}

}  // namespace sim
