// The fast forms of the library against the rules as written: every
// statement in extended precision, every term computed.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bits.hpp"
#include "operands.hpp"
#include "velkorLib/velkorLib.hpp"

using namespace velkorLib;

namespace {

using Ext = detail::Extended;

// transferIO exactly as its rules read.
float literalTransferIO(int n, float* outputHistory, float* inputHistory, const float* den,
                        const float* num, float in) {
    float acc = 0.0f;
    inputHistory[1] = in;
    for (int i = 1; i < n; ++i)
        acc = static_cast<float>(static_cast<Ext>(inputHistory[i]) * num[i] + acc);
    for (int j = 1; j < n; ++j)
        acc = static_cast<float>(acc - static_cast<Ext>(outputHistory[j]) * den[j]);
    acc = static_cast<float>(static_cast<Ext>(acc) / den[0]);
    outputHistory[0] = acc;
    for (int m = n - 1; m >= 1; --m) {
        inputHistory[m] = inputHistory[m - 1];
        outputHistory[m] = outputHistory[m - 1];
    }
    return acc;
}

// lookup exactly as its rules read, one point after the other.
float literalLookup(int n, const float* x, const float* y, float in) {
    if (n >= 2 && in > x[n - 1]) return detail::segment(x, y, n - 2, in);
    if (n >= 2 && in < x[0]) return detail::segment(x, y, 0, in);
    for (int i = 0; i < n; ++i) {
        if (in == x[i]) {
            int j = i;
            while (j + 1 < n && x[j + 1] == x[j]) ++j;
            if (j == i || x[i] > nearZero) return y[i];
            if (x[i] < -nearZero) return y[j];
            return j == i + 1 ? detail::pairMean(y[i], y[i + 1]) : y[i + 1];
        }
        if (i + 1 < n && x[i] < in && in < x[i + 1]) return detail::segment(x, y, i, in);
    }
    return 0.0f;
}

TEST(FastForms, MultiplyAddEqualsExtendedEvaluation) {
    Operands ops;
    for (int k = 0; k < 4000000; ++k) {
        float a, b, c;
        if (k % 8 == 0) {
            a = ops.any(), b = ops.any(), c = ops.any();
        } else {
            a = ops.near(static_cast<int>(ops.random() % 60) - 30);
            b = ops.near(static_cast<int>(ops.random() % 60) - 30);
            const int productExponent = static_cast<int>(ops.exponentOf(a) + ops.exponentOf(b));
            c = ops.near(productExponent + static_cast<int>(ops.random() % 81) - 40);
            if (k % 8 == 1) c = -(a * b) + ops.near(productExponent - 24);  // cancellation
            if (k % 8 == 2) b = 0.0f;
            if (k % 8 == 3) b = 1.0f, c = -a;  // an exact zero
            if (k % 8 == 4) b = k & 8 ? 1.0f : -1.0f;
        }
        ASSERT_TRUE(sameResult(detail::productPlusZero(a, b), detail::mulAddExtended(a, b, 0.0f)))
            << std::hex << bits(a) << " " << bits(b);
        ASSERT_TRUE(sameResult(detail::mulAdd(a, b, c), detail::mulAddExtended(a, b, c)))
            << std::hex << bits(a) << " " << bits(b) << " " << bits(c);
        ASSERT_TRUE(sameResult(detail::subMul(c, a, b), detail::subMulExtended(c, a, b)))
            << std::hex << bits(a) << " " << bits(b) << " " << bits(c);
    }
}

TEST(FastForms, MidpointsTakeTheExtendedForm) {
    // c + a * b lying exactly on, or within 2^-60 of, a midpoint between singles
    const float c = 1.0f + 0x1p-23f;
    const float cases[][2] = {
        {0x1p-24f, 1.0f},                                 // on it
        {0x1p-24f * (1.0f + 0x1p-18f), 1.0f - 0x1p-18f},  // 2^-60 below
        {0x1p-24f * (1.0f - 0x1p-23f), 1.0f + 0x1p-23f},  // 2^-70 below
        {0x1p-24f * (1.0f + 0x1p-23f), 1.0f + 0x1p-23f},  // above
    };
    for (const auto& ab : cases) {
        EXPECT_EQ(bits(detail::mulAdd(ab[0], ab[1], c)),
                  bits(detail::mulAddExtended(ab[0], ab[1], c)));
        EXPECT_EQ(bits(detail::subMul(c, -ab[0], ab[1])),
                  bits(detail::subMulExtended(c, -ab[0], ab[1])));
    }
    // Subnormal singles have their midpoints elsewhere: 65 * 2^-149 plus a
    // product 2^-197 short of 2^-150 lies 2^-56 of itself below a midpoint.
    const float a = fromBits(0x1921e58f), b = fromBits(0x1aca6691), tiny = fromBits(0x00000041);
    EXPECT_EQ(bits(detail::mulAdd(a, b, tiny)), 0x00000041u);
    EXPECT_EQ(bits(detail::subMul(tiny, -a, b)), 0x00000041u);
}

// Coefficient sets with zeros in every place, histories with zeros of both
// signs, huge and tiny values, infinities and NaNs, orders up to 13 (three
// blocks of four entries): the fast transferIO leaves the same result and the
// same histories as the literal one. Half the sets are first-order sections,
// some with one nonzero coefficient or one infinite or NaN entry up the arrays.
TEST(FastForms, TransferFunctionEqualsLiteralEvaluation) {
    constexpr int size = 13;
    Operands ops;
    for (int k = 0; k < 200000; ++k) {
        const int n = 1 + static_cast<int>(ops.random() % size);
        const bool firstOrder = k % 2 == 0;
        float den[size], num[size], oh[size], ih[size];
        for (int i = 0; i < size; ++i) {
            const bool zero = firstOrder ? i >= 2 : ops.random() % 3 != 0;
            const float signedZero = ops.random() & 1 ? -0.0f : 0.0f;
            den[i] = zero && i > 0 ? signedZero : ops.near(static_cast<int>(ops.random() % 8) - 4);
            num[i] = zero ? signedZero : ops.near(static_cast<int>(ops.random() % 8) - 4);
            oh[i] = !firstOrder && ops.random() % 10 == 0
                        ? ops.any()
                        : ops.near(static_cast<int>(ops.random() % 20) - 10);
            ih[i] = !firstOrder && ops.random() % 10 == 0
                        ? ops.any()
                        : ops.near(static_cast<int>(ops.random() % 20) - 10);
        }
        if (firstOrder && k % 3 == 0) {
            const int at = 2 + static_cast<int>(ops.random() % (size - 2));
            float* const arrays[] = {den, num, oh, ih};
            float* const entry = &arrays[ops.random() % 4][at];
            *entry = entry == &den[at] || entry == &num[at] ? ops.near(-3) : ops.any();
        }
        if (ops.random() % 4 == 0) den[0] = 1.0f;
        const float in = ops.random() % 10 == 0 ? ops.any() : ops.near(3);
        float ohFast[size], ihFast[size];
        std::copy(oh, oh + size, ohFast);
        std::copy(ih, ih + size, ihFast);
        const float expected = literalTransferIO(n, oh, ih, den, num, in);
        const float actual = transferIO(n, ohFast, ihFast, den, num, in);
        ASSERT_TRUE(sameResult(actual, expected)) << "n " << n << " case " << k;
        for (int i = 0; i < size; ++i) {
            ASSERT_TRUE(sameResult(ohFast[i], oh[i])) << "case " << k << " entry " << i;
            ASSERT_TRUE(sameResult(ihFast[i], ih[i])) << "case " << k << " entry " << i;
        }
    }
}

// The model's two coefficient sets over long runs of inputs.
TEST(FastForms, ModelCoefficientSetsEqualLiteralEvaluation) {
    std::mt19937 random(99);
    const float sets[][2] = {{-1.0f, 0.05f}, {-0.006738f, 99.33f}};
    for (const auto& set : sets) {
        float den[5] = {1.0f, set[0], 0, 0, 0}, num[5] = {0, set[1], 0, 0, 0};
        float oh[5] = {}, ih[5] = {}, ohFast[5] = {}, ihFast[5] = {};
        for (int k = 0; k < 200000; ++k) {
            const float inputs[] = {1.0f, -1.0f, 0.0f, fromBits(random() & 0xbfffffffu)};
            const float in = inputs[random() % 4];
            ASSERT_EQ(bits(transferIO(5, ohFast, ihFast, den, num, in)),
                      bits(literalTransferIO(5, oh, ih, den, num, in)))
                << "step " << k;
        }
    }
}

// Tables of every size up to the capacity: rising, with repeated points,
// with NaNs, or in any order; inputs on the points, between them, outside
// them and NaN. The skipping search gives what the rules in order give.
TEST(FastForms, LookupEqualsTheRulesInOrder) {
    std::mt19937 random(5);
    Operands ops;
    for (int k = 0; k < 300000; ++k) {
        const int n = static_cast<int>(random() % (arrayCapacity + 1));
        float x[arrayCapacity], y[arrayCapacity];
        float at = ops.near(-2);
        for (int i = 0; i < arrayCapacity; ++i) {
            switch (k % 4) {
                case 0:  // rising
                    at += ops.near(-4) * (at < 0 ? -1.0f : 1.0f) + 0.01f;
                    break;
                case 1:  // rising with repeats
                    if (random() % 3 != 0) at += 0.125f;
                    break;
                case 2:  // any order
                    at = static_cast<float>(static_cast<int>(random() % 9) - 4) * 0.25f;
                    break;
                default:  // rising with NaNs
                    at += 0.25f;
                    break;
            }
            x[i] = k % 4 == 3 && random() % 5 == 0 ? quietNaN() : at;
            y[i] = ops.near(0);
        }
        const int pick = n > 0 ? static_cast<int>(random() % n) : 0;
        const float inputs[] = {x[pick],
                                x[pick] + 0.0625f,
                                x[pick] - 0.03f,
                                ops.near(2),
                                -ops.near(2),
                                quietNaN(),
                                0.0f,
                                -0.0f};
        const float in = inputs[random() % 8];
        ASSERT_TRUE(sameResult(lookup(n, x, y, in), literalLookup(n, x, y, in)))
            << "case " << k << " n " << n << " in " << in;
    }
}

}  // namespace
