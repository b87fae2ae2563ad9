#include <gtest/gtest.h>

#include "bits.hpp"
#include "velkorLib/velkorLib.hpp"

using namespace velkorLib;

namespace {

struct Case {
    float in;
    std::uint32_t out;
};

const float belowTolerance = fromBits(0x38d1b717);  // nearest single to 0.0001, just below it
const float aboveTolerance = fromBits(0x38d1b718);

TEST(Saturation, LimitsFirstMatchWins) {
    const Case cases[] = {
        {1500.0f, bits(1500.0f)},
        {2000.0f, bits(1500.0f)},
        {-1.0f, bits(0.0f)},
        {0.0f, bits(0.0f)},
        {-0.0f, 0x80000000u},
        {inf, bits(1500.0f)},
        {-inf, bits(0.0f)},
        {750.5f, bits(750.5f)},
        {quietNaN(), bits(quietNaN())},
        {signallingNaN(), bits(signallingNaN())},
    };
    for (const Case& c : cases) {
        Saturation block{1500.0f, 0.0f, c.in, 7.0f};
        compute(block);
        EXPECT_EQ(bits(block.out), c.out) << "in " << std::hex << bits(c.in);
    }
}

TEST(Saturation, LimitsAreNotOrdered) {
    Saturation block{0.0f, 10.0f, 5.0f, 7.0f};  // upper below lower: upper test runs first
    compute(block);
    EXPECT_EQ(bits(block.out), bits(0.0f));
    block.in = -3.0f;
    compute(block);
    EXPECT_EQ(bits(block.out), bits(10.0f));
}

TEST(Sign, DeadBandAndConstants) {
    const Case cases[] = {
        {belowTolerance, 0x00000000u},
        {aboveTolerance, 0x3f800000u},
        {-belowTolerance, 0x00000000u},
        {-aboveTolerance, 0xbf800000u},
        {0.0f, 0x00000000u},
        {-0.0f, 0x00000000u},
        {quietNaN(), 0x00000000u},
        {inf, 0x3f800000u},
        {-inf, 0xbf800000u},
    };
    for (const Case& c : cases) {
        Sign block{c.in, 5.0f};
        compute(block);
        EXPECT_EQ(bits(block.out), c.out) << "in " << std::hex << bits(c.in);
    }
}

TEST(ZeroComparison, EveryCodeAndTheEdges) {
    struct Row {
        std::int32_t code;
        float in;
        std::uint32_t out;
    };
    const std::uint32_t one = 0x3f800000u, zero = 0u;
    const Row rows[] = {
        {1, 0.0f, one},
        {1, -0.0f, one},
        {1, belowTolerance, one},
        {1, aboveTolerance, zero},
        {1, -belowTolerance, one},
        {1, -aboveTolerance, zero},
        {1, quietNaN(), zero},
        {6, 0.0f, zero},
        {6, -0.0f, zero},
        {6, belowTolerance, zero},
        {6, aboveTolerance, one},
        {6, -aboveTolerance, one},
        {6, quietNaN(), zero},
        {2, -0.0f, one},
        {4, -0.0f, one},
        {3, -0.0f, zero},
        {5, -0.0f, zero},
        {2, 1.0f, zero},
        {3, -1.0f, one},
        {4, -1.0f, zero},
        {5, 1.0f, one},
        {2, quietNaN(), zero},
        {3, quietNaN(), zero},
        {4, quietNaN(), zero},
        {5, quietNaN(), zero},
    };
    for (const Row& r : rows) {
        ZeroComparison block{r.code, r.in, 5.0f};
        compute(block);
        EXPECT_EQ(bits(block.out), r.out) << "code " << r.code << " in " << std::hex << bits(r.in);
    }
}

TEST(ZeroComparison, UnknownCodeLeavesOutput) {
    for (std::int32_t code : {0, 7, -1, 1000}) {
        for (float in : {0.0f, 1.0f, -1.0f, quietNaN()}) {
            ZeroComparison block{code, in, fromBits(0x12345678)};
            compute(block);
            EXPECT_EQ(bits(block.out), 0x12345678u) << "code " << code;
        }
    }
}

TEST(Sum, SignPatternsAndSignedZero) {
    Sum sum{3.0f, 5.0f, 0.0f};
    compute(sum, SumSigns::plusPlus);
    EXPECT_EQ(bits(sum.out), bits(8.0f));
    compute(sum, SumSigns::plusMinus);
    EXPECT_EQ(bits(sum.out), bits(-2.0f));
    compute(sum, SumSigns::minusPlus);
    EXPECT_EQ(bits(sum.out), bits(2.0f));

    // Equal inputs give +0.0 under both differences, negative zeros included.
    for (float v : {2.5f, -2.5f, 0.0f, -0.0f}) {
        Sum equal{v, v, 1.0f};
        compute(equal, SumSigns::minusPlus);
        EXPECT_EQ(bits(equal.out), 0u);
        compute(equal, SumSigns::plusMinus);
        EXPECT_EQ(bits(equal.out), 0u);
    }
}

TEST(Divide, ZeroDivisorGivesIeeeResults) {
    struct Row {
        float in1, in2;
        std::uint32_t out;
    };
    const Row rows[] = {{1.0f, 0.0f, 0x7f800000u},
                        {1.0f, -0.0f, 0xff800000u},
                        {-1.0f, 0.0f, 0xff800000u},
                        {6.0f, 4.0f, bits(1.5f)}};
    for (const Row& r : rows) {
        Divide block{r.in1, r.in2, 0.0f};
        compute(block);
        EXPECT_EQ(bits(block.out), r.out);
    }
    Divide nan{0.0f, 0.0f, 0.0f};
    compute(nan);
    EXPECT_TRUE(isNaNBits(bits(nan.out)));
}

// Two rules in a row, inlined into one function as the step inlines them,
// on inputs the compiler cannot see: where the first makes the default NaN
// of an invalid operation, a compiler that knows the constant may fold it
// into the next rule and lose its sign (c - -NaN taken as c + NaN). Every
// next rule, with a number beside the NaN, gives ffc00000 again.
template <typename First, typename Next>
__attribute__((noinline)) std::uint32_t chained(First first, Next next, float a, float b, float c) {
    return bits(next(first(a, b), c));
}

template <typename First, typename... Nexts>
void expectDefaultNaN(const char* made, First first, float a, float b, Nexts... nexts) {
    int k = 0;
    const auto check = [&](auto next) {
        volatile float va = a, vb = b, vc = 2.5f;
        EXPECT_EQ(chained(first, next, va, vb, vc), 0xffc00000u) << made << ", next rule " << k++;
    };
    (check(nexts), ...);
}

TEST(Chains, TheDefaultNaNSurvivesTheNextRule) {
    const auto plus = [](float in1, float in2) {
        Sum block{in1, in2, 0.0f};
        compute(block, SumSigns::plusPlus);
        return block.out;
    };
    const auto minus = [](float in1, float in2) {
        Sum block{in1, in2, 0.0f};
        compute(block, SumSigns::plusMinus);
        return block.out;
    };
    const auto reversed = [](float in1, float in2) {
        Sum block{in1, in2, 0.0f};
        compute(block, SumSigns::minusPlus);
        return block.out;
    };
    const auto product = [](float in1, float in2) {
        Product block{in1, in2, 0.0f};
        compute(block);
        return block.out;
    };
    const auto gain = [](float factor, float in) {
        Gain block{in, 0.0f, factor};
        compute(block);
        return block.out;
    };
    const auto divide = [](float in1, float in2) {
        Divide block{in1, in2, 0.0f};
        compute(block);
        return block.out;
    };
    // an integrator holding c, its sample of the NaN
    const auto integrate = [](float in, float c) {
        float out[5] = {c, c}, history[5] = {}, den[5] = {1.0f, -1.0f}, num[5] = {0.0f, 0.05f};
        return transferIO(5, out, history, den, num, in);
    };
    const auto swap = [](auto rule) { return [rule](float x, float c) { return rule(c, x); }; };
    const auto next = [&](const char* made, auto first, float a, float b) {
        expectDefaultNaN(made, first, a, b, plus, swap(plus), minus, swap(minus), reversed,
                         swap(reversed), product, gain, swap(gain), divide, swap(divide),
                         integrate);
    };
    next("inf - inf", minus, inf, inf);
    next("inf + -inf", plus, inf, -inf);
    next("inf - inf, in2 first", reversed, -inf, -inf);
    next("0 x inf", product, 0.0f, inf);
    next("a gain of 0 x inf", gain, 0.0f, -inf);
    next("0 / 0", divide, 0.0f, -0.0f);
    next("inf / inf", divide, -inf, inf);
}

TEST(Transfer, CopiesBitsToEveryDestination) {
    for (float v : {-0.0f, quietNaN(), signallingNaN(), -inf, fromBits(0x00000001)}) {
        float a = 1.0f, b = 2.0f, c = 3.0f;
        transfer(v, a, b, c);
        EXPECT_EQ(bits(a), bits(v));
        EXPECT_EQ(bits(b), bits(v));
        EXPECT_EQ(bits(c), bits(v));
    }
}

}  // namespace
