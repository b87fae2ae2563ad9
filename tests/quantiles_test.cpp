// The sweep's quantiles: nearest ranks, the order of the numbers (not of
// their texts), the mean summed in that order, and the two ways they are
// written, as tarvel-sweep and Python take them.
#include "sim/Quantiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using sim::FigureValue;

// A double's 64 bits, to compare it exactly.
std::uint64_t bits(double value) {
    std::uint64_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

// The values 1 to n, shuffled, each written as its number.
std::vector<FigureValue> oneTo(std::size_t n) {
    std::vector<FigureValue> values;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t v = (i * 7919) % n + 1;
        values.push_back({static_cast<double>(v), std::to_string(v)});
    }
    return values;
}

// p5, p50, p95 and p99 of 1 to n: the smallest value with at least that
// share of the values at or below it, ceil(p n / 100), and never below 1.
TEST(Quantiles, AreOfNearestRank) {
    const struct {
        std::size_t n;
        std::vector<std::string> at;
    } cases[] = {
        {1, {"1", "1", "1", "1"}},       {2, {"1", "1", "2", "2"}},
        {19, {"1", "10", "19", "19"}},   {20, {"1", "10", "19", "20"}},
        {21, {"2", "11", "20", "21"}},   {100, {"5", "50", "95", "99"}},
        {101, {"6", "51", "96", "100"}},
    };
    for (const auto& c : cases) {
        std::vector<FigureValue> distances = oneTo(c.n), times = oneTo(c.n);
        const sim::Quantiles q = sim::quantilesOf(c.n + 3, distances, times);
        EXPECT_EQ(q.scenarios, c.n + 3);
        EXPECT_EQ(q.stopped, c.n);
        for (const sim::Spread& spread : q.figures) {
            EXPECT_EQ(std::vector<std::string>(spread.at, spread.at + 4), c.at) << c.n;
            EXPECT_EQ(bits(spread.mean), bits((c.n + 1) / 2.0)) << c.n;
        }
    }
}

// The values are ranked by number and written by their own text; the sum
// runs from the smallest up (in the order given, 1e16 + 1 + 1 + 0.5 would
// lose all but 1e16), and a NaN, which a table of a Python user's own may
// hold, ranks above every number.
TEST(Quantiles, RankByNumberWriteByTextAndSumUpwards) {
    std::vector<FigureValue> distances = {{1e16, "1e+16"}, {1, "1.0"}, {1, "1.0"}, {0.5, "0.5"}};
    std::vector<FigureValue> times = {{NAN, "nan"}, {10, "10"}, {9, "9"}, {NAN, "nan"}};
    const sim::Quantiles q = sim::quantilesOf(4, distances, times);
    EXPECT_EQ(q.figures[0].at[0], "0.5");
    EXPECT_EQ(q.figures[0].at[1], "1.0");
    EXPECT_EQ(q.figures[0].at[3], "1e+16");
    EXPECT_EQ(bits(q.figures[0].mean), bits((((0.5 + 1) + 1) + 1e16) / 4));
    EXPECT_EQ(q.figures[1].at[0], "9");
    EXPECT_EQ(q.figures[1].at[1], "10");
    EXPECT_EQ(q.figures[1].at[2], "nan");
    EXPECT_TRUE(std::isnan(q.figures[1].mean));
}

TEST(Quantiles, AreWrittenAsJsonOrAsLines) {
    std::vector<FigureValue> distances = {{2.5, "2.5"}, {1, "1"}},
                             times = {{0.1, "0.1"}, {0.2, "0.2"}};
    const sim::Quantiles q = sim::quantilesOf(3, distances, times);
    EXPECT_EQ(sim::quantilesJson(q),
              "{\"scenarios\": 3, \"stopped\": 2, \"stopping_distance\": {\"p5\": 1, \"p50\": 1, "
              "\"p95\": 2.5, \"p99\": 2.5, \"mean\": 1.75}, \"stop_time\": {\"p5\": 0.1, \"p50\": "
              "0.1, \"p95\": 0.2, \"p99\": 0.2, \"mean\": 0.15000000000000002}}\n");
    EXPECT_EQ(sim::quantilesText(q),
              "2 of 3 scenarios stopped; over them:\n"
              "  stopping_distance (ft): p5 1 p50 1 p95 2.5 p99 2.5 mean 1.75\n"
              "  stop_time (s): p5 0.1 p50 0.1 p95 0.2 p99 0.2 mean 0.15000000000000002\n");
    std::vector<FigureValue> none;
    const sim::Quantiles nothing = sim::quantilesOf(5, none, none);
    EXPECT_EQ(sim::quantilesJson(nothing),
              "{\"scenarios\": 5, \"stopped\": 0, \"stopping_distance\": null, \"stop_time\": "
              "null}\n");
    EXPECT_EQ(sim::quantilesText(nothing), "0 of 5 scenarios stopped\n");
}

}  // namespace
