// The wheel-speed sensor of a study: what a toothed wheel measures at a
// steady, a falling and a stopped wheel, and the noise drawn from the seed
// and the step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/AbsControl.hpp"

namespace {

AbsControl sensor(long teeth, double step, double noise = 0, std::uint64_t seed = 0) {
    AbsControl c;
    c.teeth = teeth, c.step = c.period = step, c.noise = noise, c.seed = seed;
    return c;
}

std::uint64_t bitsOf(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// At a steady speed every tooth interval is the speed's, whether a tooth
// passes every few steps or many pass in one step; after a step change the
// sensor keeps the old speed until a tooth has passed at the new one.
TEST(WheelSensor, ToothIntervalsGiveTheSpeed) {
    struct Case {
        long teeth;
        double step;
        float speed;
    };
    const Case cases[] = {
        {48, 0.0002, 90.0f},       // a tooth every 7.3 steps
        {48, 0.05, 70.4f},         // 26.9 teeth a step
        {1, 0.001, 3.0f},          // a tooth every 2.09 s
        {100, 0.001, 62.831853f},  // a tooth every step
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.teeth);
        const AbsControl c = sensor(k.teeth, k.step);
        AbsState s;
        const double tooth = 2 * M_PI / k.teeth, interval = tooth / k.speed;
        const long steps = std::lround(5 * interval / k.step) + 3;
        long step = 1;
        for (; step <= steps; ++step)
            EXPECT_NEAR(senseWheel(c, s, k.speed, step), k.speed, 1e-9 * k.speed);
        // half the speed: the old one until a tooth comes, then the tooth's
        // interval, half at the new speed; the new speed after a whole one
        const float half = k.speed / 2;
        const double first = senseWheel(c, s, half, step++);
        EXPECT_NEAR(first, k.speed, 1e-9 * k.speed);
        for (double t = k.step; t < 3 * interval - k.step; t += k.step)
            senseWheel(c, s, half, step++);
        EXPECT_GT(senseWheel(c, s, half, step++), half * (1 - 1e-9));
        for (double t = 0; t < 2 * interval; t += k.step) senseWheel(c, s, half, step++);
        EXPECT_NEAR(senseWheel(c, s, half, step), half, 1e-9 * half);
    }
}

// A wheel that stops reads the tooth over the time since its last tooth:
// at most that speed, falling towards 0.
TEST(WheelSensor, StoppedWheelReadsFallingToZero) {
    const AbsControl c = sensor(48, 0.001);
    AbsState s;
    long step = 1;
    for (; step <= 100; ++step) senseWheel(c, s, 20.0f, step);
    double last = senseWheel(c, s, 0.0f, step++);
    const double tooth = 2 * M_PI / 48;
    for (int k = 1; k <= 3000; ++k, ++step) {
        const double measured = senseWheel(c, s, 0.0f, step);
        EXPECT_LE(measured, last);
        last = measured;
    }
    EXPECT_LT(last, tooth / 2.9);
    EXPECT_GT(last, 0.0);
}

// The noise is a function of the seed and the step alone: the same bits
// for the same pair, whatever came before; other seeds other values; a
// standard normal over 20000 steps; the measured speed never below 0.
TEST(WheelSensor, NoiseIsTheSeedsAndTheSteps) {
    const AbsControl one = sensor(0, 0.001, 0.5, 1), other = sensor(0, 0.001, 0.5, 2);
    AbsState a, b, c;
    constexpr int n = 20000;
    double sum = 0, squares = 0;
    int same = 0;
    for (long step = 1; step <= n; ++step) {
        const double x = senseWheel(one, a, 10.0f, step);
        if (step % 3 == 0) {  // a sensor that asks every third step only
            EXPECT_EQ(bitsOf(senseWheel(one, c, 10.0f, step)), bitsOf(x));
        }
        same += bitsOf(senseWheel(other, b, 10.0f, step)) == bitsOf(x);
        const double z = (x - 10.0) / 0.5;
        sum += z, squares += z * z;
    }
    EXPECT_EQ(same, 0);
    const double mean = sum / n, spread = std::sqrt(squares / n - mean * mean);
    EXPECT_NEAR(mean, 0.0, 0.03);
    EXPECT_NEAR(spread, 1.0, 0.03);
    const AbsControl loud = sensor(0, 0.001, 5.0, 1);
    AbsState d;
    for (long step = 1; step <= 1000; ++step) EXPECT_GE(senseWheel(loud, d, 1.0f, step), 0.0);
}

}  // namespace
