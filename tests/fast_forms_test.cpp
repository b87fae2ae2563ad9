// The library, its fast build and its literal one, against the oracle: the
// rules read again from their definitions, on a software x87 format of the
// test tree's own (tests/oracle). Bits are compared, a NaN's too, except
// where two NaN operands met.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "compare.hpp"
#include "forms.hpp"
#include "operands.hpp"
#include "oracle.hpp"
#include "oracle_rule.hpp"
#include "velkorLib/velkorLib.hpp"

using namespace velkorLib;

namespace {

using oracle::Ext;
using oracle::sameBits;

const Forms* const builds[] = {&fastForms, &literalForms};
const char* buildName(const Forms* f) {
    return f == &fastForms ? "fast" : "literal";
}

float oracleMulAdd(float a, float b, float c) {
    return (Ext::fromSingle(a) * Ext::fromSingle(b) + Ext::fromSingle(c)).single();
}
float oracleSubMul(float c, float a, float b) {
    return (Ext::fromSingle(c) - Ext::fromSingle(a) * Ext::fromSingle(b)).single();
}

// The multiply-add forms over every kind of operand: the whole range,
// nearby magnitudes with cancellations, unit and zero coefficients, exact
// zeros, products and sums at the bottom of the range, and NaNs with
// payloads. The fast forms and the extended ones the literal build takes.
TEST(FastForms, MultiplyAddEqualsExtendedEvaluation) {
    Operands ops;
    for (int k = 0; k < 4000000; ++k) {
        float a, b, c;
        if (k % 8 == 0) {
            a = ops.any(), b = ops.any(), c = ops.any();
            if (k % 64 == 0) (k & 64 ? a : c) = ops.nan();
        } else {
            a = ops.near(static_cast<int>(ops.random() % 60) - 30);
            b = ops.near(static_cast<int>(ops.random() % 60) - 30);
            const int productExponent = static_cast<int>(ops.exponentOf(a) + ops.exponentOf(b));
            c = ops.near(productExponent + static_cast<int>(ops.random() % 81) - 40);
            if (k % 8 == 1) c = -(a * b) + ops.near(productExponent - 24);  // cancellation
            if (k % 8 == 2) b = 0.0f;
            if (k % 8 == 3) b = 1.0f, c = -a;  // an exact zero
            if (k % 8 == 4) b = k & 8 ? 1.0f : -1.0f;
            if (k % 8 == 5) {  // products and sums at the bottom of the range
                a = ops.tiny();
                b = ops.near(static_cast<int>(ops.random() % 80) - 60);
                c = k & 8 ? ops.tiny() : ops.signedZero();
            }
            if (k % 8 == 6) a = ops.tiny(), b = ops.tiny(), c = ops.signedZero();  // underflow
        }
        const auto where = [&] {
            return ::testing::Message() << std::hex << bits(a) << " " << bits(b) << " " << bits(c);
        };
        float plusZero, sum, difference;
        const bool met = oracle::twoNaNsMetIn([&] {
            plusZero = oracleMulAdd(a, b, 0.0f);
            sum = oracleMulAdd(a, b, c);
            difference = oracleSubMul(c, a, b);
        });
        ASSERT_TRUE(sameBits(detail::productPlusZero(a, b), plusZero, met)) << where();
        ASSERT_TRUE(sameBits(detail::mulAdd(a, b, c), sum, met)) << where();
        ASSERT_TRUE(sameBits(detail::subMul(c, a, b), difference, met)) << where();
        ASSERT_TRUE(sameBits(detail::mulAddExtended(a, b, c), sum, met)) << where();
        ASSERT_TRUE(sameBits(detail::subMulExtended(c, a, b), difference, met)) << where();
    }
}

// c + a * b and c - a * b on, below and above a midpoint between singles,
// with c in every kind of binade: normal, the least normal one, and
// subnormal at the top (2^-127 to 2^-126, where the double path's underflow
// bound lies) and further down. a * b is half a last place of c times
// (1 - 2^-38), which 64 bits keep and 53 lose; (1 - 2^-46), which both
// lose; 1; or (1 + 2^-23).
TEST(FastForms, MidpointsTakeTheExtendedForm) {
    const std::uint32_t cs[] = {0x3f800001u, 0x00800001u, 0x00800002u, 0x007fffffu,
                                0x00600001u, 0x00400000u, 0x00000041u, 0x00000002u};
    const float factors[][2] = {
        {1.0f + 0x1p-19f, 1.0f - 0x1p-19f},  // 2^-38 below
        {1.0f + 0x1p-23f, 1.0f - 0x1p-23f},  // 2^-46 below
        {1.0f, 1.0f},                        // on it
        {1.0f + 0x1p-23f, 1.0f},             // above
    };
    for (const std::uint32_t cBits : cs) {
        for (const std::uint32_t sign : {0u, 0x80000000u}) {
            const float c = fromBits(cBits | sign);
            const int field = static_cast<int>(cBits >> 23);
            const int halfUlp = field == 0 ? -150 : field - 127 - 24;
            for (const auto& f : factors) {
                const float a = std::ldexp(f[0], halfUlp / 2);
                const float b = std::ldexp(f[1], halfUlp - halfUlp / 2) * (sign ? -1.0f : 1.0f);
                const auto where = [&] {
                    return ::testing::Message()
                           << std::hex << bits(a) << " " << bits(b) << " " << bits(c);
                };
                EXPECT_EQ(bits(detail::mulAdd(a, b, c)), bits(oracleMulAdd(a, b, c))) << where();
                EXPECT_EQ(bits(detail::subMul(c, -a, b)), bits(oracleSubMul(c, -a, b))) << where();
                EXPECT_EQ(bits(detail::mulAdd(-a, -b, c)), bits(oracleMulAdd(-a, -b, c)))
                    << where();
            }
        }
    }
    // Subnormal singles have their midpoints elsewhere: 65 * 2^-149 plus a
    // product 2^-197 short of 2^-150 lies 2^-56 of itself below a midpoint.
    const float a = fromBits(0x1921e58f), b = fromBits(0x1aca6691), tiny = fromBits(0x00000041);
    EXPECT_EQ(bits(detail::mulAdd(a, b, tiny)), 0x00000041u);
    EXPECT_EQ(bits(detail::subMul(tiny, -a, b)), 0x00000041u);
}

// The draws of the differential test below: coefficients below index 2 and
// from index 2 up, history entries and inputs.
struct TransferDraw {
    const char* name;
    float (*low)(Operands&);
    float (*high)(Operands&);
    float (*history)(Operands&);
    float (*input)(Operands&);
};

float moderate(Operands& ops) {
    return ops.near(static_cast<int>(ops.random() % 8) - 4);
}
float tinyOrModerate(Operands& ops) {
    switch (ops.random() % 4) {
        case 0:
            return ops.tiny();
        case 1:
            return ops.random() & 1 ? -1.0f : 1.0f;
        default:
            return moderate(ops);
    }
}
float tinyOrZero(Operands& ops) {
    return ops.random() % 3 == 0 ? ops.signedZero() : ops.tiny();
}
float zeroOrAny(Operands& ops) {
    return ops.random() & 1 ? ops.signedZero() : ops.any();
}
float zeroMostly(Operands& ops) {
    return ops.random() % 16 == 0 ? ops.any() : ops.signedZero();
}
float finiteMostly(Operands& ops) {
    return ops.random() % 16 == 0 ? ops.any() : tinyOrModerate(ops);
}
float any(Operands& ops) {
    return ops.any();
}

// Both transfer functions, both builds against the oracle, over orders 0 to 24:
// fresh histories (all +0.0, as after first-step initialisation) and used
// ones, den[0] of either sign, then one to three calls in a row. The result
// and every history entry must agree after each call.
TEST(FastForms, TransferFunctionsEqualTheOracle) {
    const TransferDraw draws[] = {
        // the first-order shortcut where products underflow and partial sums
        // round to either zero
        {"first-order, underflowing products", tinyOrModerate,
         [](Operands& o) { return o.signedZero(); }, tinyOrZero, tinyOrZero},
        {"first-order, nearby magnitudes", moderate, [](Operands& o) { return o.signedZero(); },
         [](Operands& o) { return o.near(static_cast<int>(o.random() % 20) - 10); },
         [](Operands& o) { return o.near(3); }},
        // now and then a nonzero coefficient or a special entry up the arrays
        {"nearly first-order", tinyOrModerate, zeroMostly, finiteMostly, tinyOrZero},
        {"zero coefficients of both signs anywhere", zeroOrAny, zeroOrAny, any, any},
        {"the whole range", any, any, any, any},
        {"NaNs with payloads", finiteMostly, zeroOrAny,
         [](Operands& o) { return o.random() % 8 == 0 ? o.nan() : finiteMostly(o); },
         [](Operands& o) { return o.random() % 4 == 0 ? o.nan() : o.any(); }},
    };
    constexpr int size = arrayCapacity;
    for (const TransferDraw& draw : draws) {
        Operands ops;
        for (int k = 0; k < 40000; ++k) {
            const int n = static_cast<int>(ops.random() % (size + 1));
            const bool oi = k & 1, fresh = ops.random() % 3 == 0;
            float den[size], num[size], oh[size], ih[size];
            for (int i = 0; i < size; ++i) {
                den[i] = i < 2 ? draw.low(ops) : draw.high(ops);
                num[i] = i < 2 ? draw.low(ops) : draw.high(ops);
                oh[i] = fresh ? 0.0f : draw.history(ops);
                ih[i] = fresh ? 0.0f : draw.history(ops);
            }
            if (ops.random() % 4 == 0) den[0] = ops.random() & 1 ? -1.0f : 1.0f;
            float ohBuild[2][size], ihBuild[2][size];
            for (int b = 0; b < 2; ++b) {
                std::copy(oh, oh + size, ohBuild[b]);
                std::copy(ih, ih + size, ihBuild[b]);
            }
            const int calls = 1 + static_cast<int>(ops.random() % 3);
            bool met = false;  // in this call or an earlier one: the histories may differ
            for (int call = 0; call < calls; ++call) {
                const float in = draw.input(ops);
                float expected;
                met |= oracle::twoNaNsMetIn([&] {
                    expected =
                        (oi ? oracle::transferOI : oracle::transferIO)(n, oh, ih, den, num, in);
                });
                for (int b = 0; b < 2; ++b) {
                    const Forms& f = *builds[b];
                    const float actual =
                        (oi ? f.transferOI : f.transferIO)(n, ohBuild[b], ihBuild[b], den, num, in);
                    const auto where = [&] {
                        return std::string(draw.name) + (oi ? ", transferOI" : ", transferIO") +
                               ", " + buildName(&f) + ", n " + std::to_string(n) + ", case " +
                               std::to_string(k) + ", call " + std::to_string(call);
                    };
                    ASSERT_TRUE(sameBits(actual, expected, met)) << where();
                    for (int i = 0; i < size; ++i) {
                        ASSERT_TRUE(sameBits(ohBuild[b][i], oh[i], met))
                            << where() << ", entry " << i;
                        ASSERT_TRUE(sameBits(ihBuild[b][i], ih[i], met))
                            << where() << ", entry " << i;
                    }
                }
            }
        }
    }
}

// Differences once found, histories +0.0 before the call: a partial sum that
// rounds to -0.0, which a later zero term turns into +0.0 or leaves.
TEST(FastForms, SignOfZeroRegressions) {
    struct Case {
        bool oi;
        std::uint32_t den[2], num[2], in;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {false, {0x3f800000, 0x3f800000}, {0, 0x3d4ccccd}, 0x80000001, 0x00000000},
        {false, {0xbf800000, 0x3f800000}, {0, 0x3d4ccccd}, 0x80000001, 0x80000000},
        {true, {0x3f800000, 0x3f800000}, {0x3d4ccccd, 0x80000000}, 0x80000001, 0x00000000},
    };
    for (const Case& c : cases) {
        const float den[5] = {fromBits(c.den[0]), fromBits(c.den[1]), 0, 0, 0};
        const float num[5] = {fromBits(c.num[0]), fromBits(c.num[1]), 0, 0, 0};
        float oh[5] = {}, ih[5] = {}, ohRules[5] = {}, ihRules[5] = {};
        const float in = fromBits(c.in);
        const float out =
            c.oi ? transferOI(5, oh, ih, den, num, in) : transferIO(5, oh, ih, den, num, in);
        EXPECT_EQ(bits((c.oi ? oracle::transferOI : oracle::transferIO)(5, ohRules, ihRules, den,
                                                                        num, in)),
                  c.expected);
        EXPECT_EQ(bits(out), c.expected) << std::hex << c.den[0] << " " << c.num[0];
    }
    // The lag block from its first step: the third output is +0.0, so a
    // later 1 / out is +infinity.
    TransferFunction lag{};
    const float lagDen[5] = {1.0f, fromBits(0xbbdcca71), 0, 0, 0};
    const float lagNum[5] = {0, fromBits(0x42c6a8f6), 0, 0, 0};
    std::copy(lagDen, lagDen + 5, lag.denParams);
    std::copy(lagNum, lagNum + 5, lag.numParams);
    for (const std::uint32_t in : {0x80000004u, 0u, 0u}) {
        lag.in = fromBits(in);
        evaluate(lag);
    }
    EXPECT_EQ(bits(lag.out), 0x00000000u);
}

// The model's two coefficient sets over long runs of inputs, by transferIO
// and by the block's kernel.
TEST(FastForms, ModelCoefficientSetsEqualTheOracle) {
    std::mt19937 random(99);
    const float sets[][2] = {{-1.0f, 0.05f}, {-0.006738f, 99.33f}};
    for (const auto& set : sets) {
        float den[5] = {1.0f, set[0], 0, 0, 0}, num[5] = {0, set[1], 0, 0, 0};
        float oh[5] = {}, ih[5] = {}, ohFast[5] = {}, ihFast[5] = {};
        TransferFunction block{};
        std::copy(den, den + 5, block.denParams);
        std::copy(num, num + 5, block.numParams);
        initialiseBlock(block);
        const TransferKernel kernel = chooseKernel(block);
        EXPECT_NE(kernel.form, TransferKernel::Form::general);
        for (int k = 0; k < 200000; ++k) {
            const float inputs[] = {1.0f, -1.0f, 0.0f, fromBits(random() & 0xbfffffffu)};
            const float in = inputs[random() % 4];
            const float expected = oracle::transferIO(5, oh, ih, den, num, in);
            ASSERT_EQ(bits(transferIO(5, ohFast, ihFast, den, num, in)), bits(expected))
                << "step " << k;
            block.in = in;
            evaluate(block, kernel);
            ASSERT_EQ(bits(block.out), bits(expected)) << "step " << k << ", by the kernel";
        }
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(bits(block.outputHistory[i]), bits(oh[i])) << i;
            EXPECT_EQ(bits(block.inputHistory[i]), bits(ih[i])) << i;
        }
    }
}

// The kernels of transfer functions of the model's order, chosen for the
// block once, against the oracle over runs of calls: first-order sets with
// den[1] = -1, 1 or another value, den[0] = 1 or another, the terms from
// index 2 up zeros of either sign, and now and then a set that is not
// first-order, or a history entry under those terms that is not finite,
// which the general kernel takes. Histories that start finite, zero or
// not; inputs that make the sums round to either zero or below the normal
// range, or an infinity or a NaN that then stays in the history; the
// double path's sum on, beside and below a midpoint between singles. The
// output and every history entry must agree after each call.
TEST(FastForms, TransferKernelsEqualTheOracle) {
    using Form = TransferKernel::Form;
    Operands ops(41);
    const auto pick = [&](std::initializer_list<float> values) {
        return values.begin()[ops.random() % values.size()];
    };
    int chosen[4] = {};
    for (int k = 0; k < 120000; ++k) {
        float den[5], num[5], oh[5], ih[5];
        const bool fresh = ops.random() % 3 == 0;
        den[0] = ops.random() % 4 == 0
                     ? pick({-1.0f, moderate(ops), tinyOrModerate(ops), ops.any()})
                     : 1.0f;
        den[1] = pick(
            {-1.0f, 1.0f, fromBits(0xbbdcca71), moderate(ops), tinyOrModerate(ops), ops.any()});
        num[0] = ops.any();
        num[1] = pick({fromBits(0x3d4ccccd), fromBits(0x42c6a8f6), moderate(ops), ops.tiny(),
                       ops.signedZero(), ops.any()});
        for (int i = 2; i < 5; ++i) {
            den[i] = ops.random() % 64 == 0 ? ops.any() : ops.signedZero();
            num[i] = ops.random() % 64 == 0 ? ops.any() : ops.signedZero();
        }
        for (int i = 0; i < 5; ++i) {
            oh[i] = fresh ? 0.0f : finiteMostly(ops);
            ih[i] = fresh ? 0.0f : finiteMostly(ops);
        }
        std::vector<float> inputs;
        if (k % 8 == 7) {
            // c + a b with a b about half a last place of c (see
            // MidpointsTakeTheExtendedForm), the double path's sum
            const std::uint32_t cs[] = {0x3f800001u, 0x00800001u, 0x007fffffu,
                                        0x00600001u, 0x00000041u, 0xc2c54ff6u};
            const float c = fromBits(cs[ops.random() % std::size(cs)]);
            const int field = static_cast<int>(bits(c) >> 23 & 0xffu);
            const int halfUlp =
                (field == 0 ? -150 : field - 151) + static_cast<int>(ops.random() % 3) - 1;
            const float factors[][2] = {{1.0f + 0x1p-19f, 1.0f - 0x1p-19f},
                                        {1.0f + 0x1p-23f, 1.0f - 0x1p-23f},
                                        {1.0f, 1.0f},
                                        {1.0f + 0x1p-23f, 1.0f}};
            const auto& f = factors[ops.random() % 4];
            oh[1] = std::ldexp(f[0], halfUlp / 2);
            den[1] = -std::ldexp(f[1], halfUlp - halfUlp / 2) * (ops.random() & 1 ? -1.0f : 1.0f);
            num[1] = 1.0f;
            den[0] = 1.0f;
            inputs.push_back(c);
        }
        const int calls = 1 + static_cast<int>(ops.random() % 8);
        while (static_cast<int>(inputs.size()) < calls) {
            switch (ops.random() % 8) {
                case 0:
                    inputs.push_back(ops.any());
                    break;
                case 1:
                    inputs.push_back(ops.random() % 2 ? ops.nan() : pick({inf, -inf}));
                    break;
                case 2:
                case 3:
                    inputs.push_back(tinyOrZero(ops));
                    break;
                default:
                    inputs.push_back(moderate(ops));
                    break;
            }
        }
        TransferFunction block{};
        std::copy(den, den + 5, block.den);
        std::copy(num, num + 5, block.num);
        std::copy(oh, oh + 5, block.outputHistory);
        std::copy(ih, ih + 5, block.inputHistory);
        block.initialised = 1;
        const TransferKernel kernel = chooseKernel(block);
        ++chosen[static_cast<int>(kernel.form)];
        bool met = false;  // in this call or an earlier one: the histories may differ
        for (int call = 0; call < calls; ++call) {
            const float in = inputs[static_cast<std::size_t>(call)];
            float expected;
            met |= oracle::twoNaNsMetIn(
                [&] { expected = oracle::transferIO(5, oh, ih, den, num, in); });
            block.in = in;
            evaluate(block, kernel);
            const auto where = [&] {
                return ::testing::Message()
                       << "case " << k << ", form " << static_cast<int>(kernel.form) << ", call "
                       << call << ", in " << std::hex << bits(in) << ", den " << bits(den[0]) << " "
                       << bits(den[1]) << ", num " << bits(num[1]);
            };
            ASSERT_TRUE(sameBits(block.out, expected, met)) << where();
            for (int i = 0; i < 5; ++i) {
                ASSERT_TRUE(sameBits(block.outputHistory[i], oh[i], met))
                    << where() << ", entry " << i;
                ASSERT_TRUE(sameBits(block.inputHistory[i], ih[i], met))
                    << where() << ", entry " << i;
            }
        }
    }
    for (const Form form :
         {Form::general, Form::plusOutput, Form::minusOutput, Form::weightedOutput})
        EXPECT_GT(chosen[static_cast<int>(form)], 5000) << "form " << static_cast<int>(form);
}

// The table kernel against the oracle over walks of inputs, each from the
// one before: to a point, beside one, a little further, outside the table,
// to NaN or a zero, so that the point it tries first is hit, missed and
// left. Rising tables of 2 to 23 points, in every kind of spacing, through
// both zeros, with a spare point below, above or NaN; tables with repeated
// points, NaNs or in any order take the general kernel. The point the
// kernel keeps stays one of the table's.
TEST(FastForms, LookupKernelEqualsTheOracle) {
    Operands ops(43);
    int rising = 0;
    for (int k = 0; k < 30000; ++k) {
        const int n = 2 + static_cast<int>(ops.random() % 22);
        LookupTable block{};
        float at = k % 4 == 3 ? fromBits(0x80000000u | ops.random() % 40) : ops.near(-2);
        for (int i = 0; i < n; ++i) {
            switch (k % 4) {
                case 0:  // rising
                    at += std::fabs(ops.near(-4)) + 0.01f;
                    break;
                case 1:  // rising by steps of a few places, now and then repeated
                    at =
                        fromBits(bits(at) + (at < 0 ? -1 : 1) * static_cast<int>(ops.random() % 4));
                    if (ops.random() % 4 == 0) at += 0.125f;
                    break;
                case 2:  // any order, now and then NaN
                    at = ops.random() % 16 == 0 ? ops.nan()
                                                : ops.near(static_cast<int>(ops.random() % 8) - 4);
                    break;
                default:  // subnormal steps through both zeros
                    at += fromBits(1 + ops.random() % 4);
                    break;
            }
            block.x[i] = at;
            block.y[i] = ops.random() % 8 == 0 ? ops.any() : ops.near(0);
        }
        const float spares[] = {0.0f, block.x[0], ops.near(4), quietNaN(), -inf};
        block.x[n] = spares[ops.random() % std::size(spares)];
        if (block.x[n] == block.x[n - 1]) block.x[n] = quietNaN();  // within the limits
        block.count = n;
        block.initialised = 1;
        LookupKernel kernel = chooseKernel(block);
        rising += kernel.rising;
        float in = block.x[ops.random() % n];
        for (int step = 0; step < 16; ++step) {
            const int i = static_cast<int>(ops.random() % n);
            switch (ops.random() % 10) {
                case 0:
                    in = block.x[i];
                    break;
                case 1:
                    in = fromBits(bits(block.x[i]) + (ops.random() & 1 ? 1 : -1));
                    break;
                case 2:
                    in = i + 1 < n ? block.x[i] + (block.x[i + 1] - block.x[i]) / 2 : block.x[i];
                    break;
                case 3:
                    in = block.x[ops.random() & 1 ? 0 : n - 1] + ops.near(-1) * 8;
                    break;
                case 4:
                    in = ops.random() & 1 ? quietNaN() : ops.signedZero();
                    break;
                case 5:
                    in = ops.any();
                    break;
                default:  // a little way on
                    in = fromBits(bits(in) + static_cast<std::uint32_t>(ops.random() % 64) - 32);
                    break;
            }
            float expected;
            const bool met =
                oracle::twoNaNsMetIn([&] { expected = oracle::lookup(n, block.x, block.y, in); });
            block.in = in;
            evaluate(block, kernel);
            ASSERT_TRUE(sameBits(block.out, expected, met))
                << "case " << k << " n " << n << " step " << step << " in " << std::hex << bits(in);
            ASSERT_TRUE(kernel.point >= 0 && kernel.point < n) << "case " << k << " step " << step;
        }
    }
    EXPECT_GT(rising, 10000);
}

// Tables of every size up to the capacity: rising, with repeated points,
// with NaNs, in subnormal steps through both zeros, or in any order over the
// whole range; inputs on the points, next to them, between them, outside
// them, subnormal, zeros of both signs and NaN. Both builds give the
// oracle's bits, for tables of all 24 points and for a spare point equal to
// the last (a third of the tables with repeats) too.
TEST(FastForms, LookupEqualsTheOracle) {
    std::mt19937 random(5);
    Operands ops;
    for (int k = 0; k < 360000; ++k) {
        const int n = static_cast<int>(random() % (arrayCapacity + 1));
        float x[arrayCapacity], y[arrayCapacity];
        float at = k % 6 == 4 ? fromBits(0x80000000u | random() % 40) : ops.near(-2);
        for (int i = 0; i < arrayCapacity; ++i) {
            y[i] = ops.near(0);
            switch (k % 6) {
                case 0:  // rising
                    at += ops.near(-4) * (at < 0 ? -1.0f : 1.0f) + 0.01f;
                    break;
                case 1:  // rising with repeats, now and then a signed zero
                    if (random() % 3 != 0) at += 0.125f;
                    if (random() % 8 == 0) y[i] = ops.signedZero();
                    break;
                case 2:  // any order
                    at = static_cast<float>(static_cast<int>(random() % 9) - 4) * 0.25f;
                    break;
                case 3:  // rising with NaNs
                    at += 0.25f;
                    if (random() % 8 == 0) y[i] = ops.nan();
                    break;
                case 4:  // subnormal steps through both zeros, tiny values
                    at += fromBits(random() % 4);
                    if (at == 0.0f) at = ops.signedZero();
                    y[i] = ops.tiny();
                    break;
                default:  // the whole range, in any order
                    at = ops.any();
                    y[i] = ops.any();
                    break;
            }
            x[i] = k % 6 == 3 && random() % 5 == 0 ? quietNaN() : at;
        }
        const int pick = n > 0 ? static_cast<int>(random() % n) : 0;
        const float inputs[] = {x[pick],
                                x[pick] + 0.0625f,
                                x[pick] - 0.03f,
                                fromBits(bits(x[pick]) + 1),
                                fromBits(bits(x[pick]) - 1),
                                ops.near(2),
                                -ops.near(2),
                                ops.tiny(),
                                quietNaN(),
                                0.0f,
                                -0.0f};
        const float in = inputs[random() % std::size(inputs)];
        const float fast = fastForms.lookup(n, x, y, in),
                    literal = literalForms.lookup(n, x, y, in);
        const auto where = [&] {
            return ::testing::Message()
                   << "case " << k << " n " << n << " in " << std::hex << bits(in);
        };
        float expected;
        const bool met = oracle::twoNaNsMetIn([&] { expected = oracle::lookup(n, x, y, in); });
        ASSERT_TRUE(sameBits(fast, expected, met)) << where();
        ASSERT_TRUE(sameBits(literal, expected, met)) << where();
    }
}

// The inline rules of both builds against the oracle. Pairs of operands
// from the whole range, close in magnitude (so sums cancel and round), at
// the bottom of the range (subnormal operands and results, products that
// underflow), around the normal boundary, and NaNs with payloads or
// invalid operations (inf - inf, 0 x inf, 0 / 0) by the side.
TEST(FastForms, InlineRulesEqualTheOracle) {
    using Draw = void (*)(Operands&, float&, float&);
    const Draw draws[] = {
        [](Operands& o, float& a, float& b) { a = fromBits(o.random()), b = fromBits(o.random()); },
        [](Operands& o, float& a, float& b) {
            a = fromBits(o.random()), b = fromBits(bits(a) ^ (o.random() & 0x807fffffu));
        },
        [](Operands& o, float& a, float& b) {
            a = o.tiny(),
            b = o.random() & 1 ? o.tiny() : o.near(static_cast<int>(o.random() % 60) - 30);
        },
        [](Operands& o, float& a, float& b) {
            a = o.near(-126 + static_cast<int>(o.random() % 40) - 20);
            b = o.near(static_cast<int>(o.random() % 40) - 20);
        },
        [](Operands& o, float& a, float& b) {
            const float specials[] = {0.0f, -0.0f, inf, -inf, 1.0f, o.nan(), o.nan()};
            a = specials[o.random() % 7], b = o.random() & 1 ? specials[o.random() % 7] : o.any();
            if (o.random() & 1) std::swap(a, b);
        },
    };
    Operands ops(20261222);
    for (const Draw draw : draws) {
        for (int k = 0; k < 200000; ++k) {
            float a, b;
            draw(ops, a, b);
            const float c = ops.any(), out = ops.any();
            const std::int32_t code = static_cast<std::int32_t>(ops.random() % 9);
            constexpr int rules = static_cast<int>(Rule::count);
            float expected[rules];
            bool met[rules];
            for (int r = 0; r < rules; ++r) {
                met[r] = oracle::twoNaNsMetIn(
                    [&] { expected[r] = oracleRule(static_cast<Rule>(r), code, a, b, c, out); });
            }
            for (const Forms* f : builds) {
                for (int r = 0; r < rules; ++r) {
                    const float actual = f->rule(static_cast<Rule>(r), code, a, b, c, out);
                    ASSERT_TRUE(sameBits(actual, expected[r], met[r]))
                        << buildName(f) << " rule " << r << ": " << std::hex << bits(a) << " "
                        << bits(b) << " " << bits(c) << " code " << code << ", oracle "
                        << bits(expected[r]) << ", library " << bits(actual);
                }
            }
        }
    }
}

}  // namespace
