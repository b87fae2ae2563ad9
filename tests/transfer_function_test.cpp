/*
 * Checks a discrete transfer function bit for bit: outputs are compared as 32-bit patterns, so a
 * one-unit rounding change, a wrong zero sign or an altered NaN payload shows up where a float
 * comparison could miss it. The helpers build a block holding only parameters, and evaluate()
 * copies these into the working coefficients on its first step before computing an output from the
 * input and output histories. Other tests call transferIO and transferOI directly on plain arrays
 * to reach orders and coefficients the block does not use. State lives in the histories, so the
 * order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "bits.hpp"
#include "velkorLib/velkorLib.hpp"

using namespace velkorLib;

namespace {

// A block with the model's coefficient sets, initialised as in its first step.
TransferFunction makeBlock(float den1, float num1) {
    // Value initialisation leaves the initialised flag at zero, which makes the first evaluate()
    // load the parameters.
    TransferFunction block{};
    const float den[5] = {1.0f, den1, 0.0f, 0.0f, 0.0f};
    const float num[5] = {0.0f, num1, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 5; ++i) {
        block.denParams[i] = den[i];
        block.numParams[i] = num[i];
    }
    // This pattern is a NaN, so a history entry that was not cleared on the first step would turn
    // the outputs into NaN instead of going unnoticed.
    for (float& v : block.inputHistory) v = fromBits(0x7fc0dead);  // garbage until initialised
    for (float& v : block.outputHistory) v = fromBits(0x7fc0dead);
    return block;
}

// With den[1] = -1 the recursion is y = y_prev + 0.05 * u.
TransferFunction integrator() {
    return makeBlock(-1.0f, 0.05f);
}
// The recursion is y = 0.006738 * y_prev + 99.33 * u, which settles near 100.004 for a constant
// input of 1.
TransferFunction lag() {
    return makeBlock(-0.006738f, 99.33f);
}

// Takes the block by value, so the caller's block keeps its state and can start another sequence
// from the beginning.
std::vector<std::uint32_t> run(TransferFunction block, const std::vector<float>& inputs) {
    std::vector<std::uint32_t> outputs;
    for (float in : inputs) {
        block.in = in;
        evaluate(block);
        EXPECT_EQ(bits(block.outputHistory[0]), bits(block.out));
        // The shift after each step copies the new output to entry 1, where the next step reads it
        // as the previous output.
        EXPECT_EQ(bits(block.outputHistory[1]), bits(block.out));
        outputs.push_back(bits(block.out));
    }
    return outputs;
}

// The expected sequences below depend on these exact single-precision values.
TEST(TransferFunction, ModelCoefficientsAreExact) {
    EXPECT_EQ(bits(0.05f), 0x3d4ccccdu);
    EXPECT_EQ(bits(-0.006738f), 0xbbdcca71u);
    EXPECT_EQ(bits(99.33f), 0x42c6a8f6u);
}

TEST(TransferFunction, IntegratorAccumulatesInSinglePrecision) {
    const std::vector<float> ones(8, 1.0f);
    // Each sum is rounded to float before it is fed back, so the error builds up: after eight
    // steps the result is 0x3eccccce, one unit above the float nearest to 0.4.
    EXPECT_EQ(run(integrator(), ones),
              (std::vector<std::uint32_t>{0x3d4ccccd, 0x3dcccccd, 0x3e19999a, 0x3e4ccccd,
                                          0x3e800000, 0x3e99999a, 0x3eb33334, 0x3eccccce}));
}

TEST(TransferFunction, LagSequences) {
    const std::uint32_t rise[] = {0x42c6a8f6, 0x42c7ffa3, 0x42c801f2, 0x42c801f6, 0x42c801f6};
    const std::vector<float> ones(5, 1.0f), minusOnes(5, -1.0f);
    EXPECT_EQ(run(lag(), ones), std::vector<std::uint32_t>(std::begin(rise), std::end(rise)));
    std::vector<std::uint32_t> fall;
    // Setting the sign bit negates each value; a negated input must give the mirrored sequence
    // because rounding to nearest is symmetric.
    for (std::uint32_t b : rise) fall.push_back(b | 0x80000000u);
    EXPECT_EQ(run(lag(), minusOnes), fall);

    // Once the input drops to 0 only the feedback remains, so each output is the previous one
    // times 0.006738: about 100.004, then 0.6738, then 0.00454.
    const std::vector<float> release{1, 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(run(lag(), release),
              (std::vector<std::uint32_t>{0x42c6a8f6, 0x42c7ffa3, 0x42c801f2, 0x42c801f6,
                                          0x3f2c7fd9, 0x3b94c648, 0x3800500c}));
}

// The fifth output tells one rounding at the store from a rounded product.
TEST(TransferFunction, LagKeepsTheProductUnrounded) {
    EXPECT_EQ(
        run(lag(), {1, 1, 1, -1, 1}),
        (std::vector<std::uint32_t>{0x42c6a8f6, 0x42c7ffa3, 0x42c801f2, 0xc2c54ff6, 0x42c5549d}));
}

// acc = u0 * b + c with c entered through num[1] = 1: the sum is rounded to a
// 64-bit significand first, which neither double precision nor a fused
// multiply-add reproduces.
TEST(TransferFunction, MultiplyAddRoundsThroughSixtyFourBits) {
    struct Row {
        float a, b, c;
        std::uint32_t out;
    };
    const float c = 1.0f + 0x1p-23f;
    const Row rows[] = {
        // exact sum just below a midpoint, 61 bits long: double rounds it onto the midpoint
        {0x1p-24f * (1.0f + 0x1p-18f), 1.0f - 0x1p-18f, c, 0x3f800001u},
        // exact sum 2^-70 below a midpoint: 64 bits round onto it, ties go to even
        {0x1p-24f * (1.0f - 0x1p-23f), 1.0f + 0x1p-23f, c, 0x3f800002u},
    };
    for (const Row& r : rows) {
        float outputHistory[3] = {}, inputHistory[3] = {};
        const float den[3] = {1.0f, 0.0f, 0.0f};
        const float num[3] = {0.0f, 1.0f, r.b};
        // The first call only loads r.a: its shift moves the value to entry 2, where num[2] = r.b
        // multiplies it in the next call. The output it leaves behind has no effect, since den[1]
        // and den[2] are zero.
        transferIO(3, outputHistory, inputHistory, den, num, r.a);
        EXPECT_EQ(bits(transferIO(3, outputHistory, inputHistory, den, num, r.c)), r.out);
    }
}

TEST(TransferFunction, OutputInputVariantLagsOneSample) {
    TransferFunction block = integrator();
    // Calling transferOI directly bypasses evaluate(), so den and num must be filled and the
    // histories cleared here first.
    initialiseBlock(block);
    std::vector<std::uint32_t> outputs;
    for (int k = 0; k < 4; ++k) {
        // The output is formed before the new input can contribute, hence the leading 0 followed
        // by the integrator sequence one sample late.
        outputs.push_back(bits(
            transferOI(5, block.outputHistory, block.inputHistory, block.den, block.num, 1.0f)));
    }
    EXPECT_EQ(outputs,
              (std::vector<std::uint32_t>{0x00000000, 0x3d4ccccd, 0x3dcccccd, 0x3e19999a}));
    EXPECT_EQ(bits(block.inputHistory[0]), bits(1.0f));
}

TEST(TransferFunction, IgnoresNumZeroAndKeepsInputHistoryZero) {
    TransferFunction block = integrator();
    // A NaN coefficient would spoil the sum even when multiplied by a zero input, so a finite
    // result shows that num[0] is not used.
    block.numParams[0] = quietNaN();
    const std::vector<float> ones(8, 1.0f);
    TransferFunction copy = block;
    EXPECT_EQ(run(block, ones)[7], 0x3eccccceu);
    for (float in : ones) {
        copy.in = in;
        evaluate(copy);
    }
    EXPECT_EQ(bits(copy.inputHistory[0]), 0u);
    EXPECT_EQ(bits(copy.inputHistory[1]), 0u);  // the shift copies entry 0 up
    EXPECT_EQ(bits(copy.inputHistory[2]), bits(1.0f));
}

TEST(TransferFunction, FirstStepInitialisationRunsOnce) {
    TransferFunction block = lag();
    block.in = 1.0f;
    evaluate(block);
    EXPECT_EQ(block.initialised, 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bits(block.den[i]), bits(block.denParams[i]));
        EXPECT_EQ(bits(block.num[i]), bits(block.numParams[i]));
    }
    block.numParams[1] = 1000.0f;  // parameters are not read again
    evaluate(block);
    // This is the second value of the lag's step response; a reread num[1] of 1000 would give
    // roughly 1000.7.
    EXPECT_EQ(bits(block.out), 0x42c7ffa3u);
}

TEST(TransferFunction, DegenerateOrders) {
    struct Row {
        int n;
        float den0;
        std::uint32_t io, oi;  // results of transferIO and transferOI for in = 3, num[0] = 2
    };
    // At order 1 transferIO has no terms to sum and returns 0 / den[0], so a negative den[0] gives
    // -0, while transferOI gives 3 * 2 / 2 = 3. At order 0 or below both have an empty sum, but
    // den[0] still divides.
    const Row rows[] = {
        {1, 2.0f, 0x00000000u, bits(3.0f)},
        {1, -2.0f, 0x80000000u, bits(-3.0f)},
        {0, 4.0f, 0x00000000u, 0x00000000u},
        {-3, -4.0f, 0x80000000u, 0x80000000u},
    };
    for (const Row& r : rows) {
        for (bool io : {true, false}) {
            float outputHistory[6], inputHistory[6];
            // The 9s mark untouched entries, and the 5s in the coefficients would change the
            // result if a term beyond the order were summed.
            std::fill(std::begin(outputHistory), std::end(outputHistory), 9.0f);
            std::fill(std::begin(inputHistory), std::end(inputHistory), 9.0f);
            const float den[6] = {r.den0, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f};
            const float num[6] = {2.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f};
            const float out = io ? transferIO(r.n, outputHistory, inputHistory, den, num, 3.0f)
                                 : transferOI(r.n, outputHistory, inputHistory, den, num, 3.0f);
            EXPECT_EQ(bits(out), io ? r.io : r.oi) << "n " << r.n << " io " << io;
            EXPECT_EQ(bits(outputHistory[0]), bits(out));
            EXPECT_EQ(bits(outputHistory[1]), bits(9.0f));  // nothing shifts
            EXPECT_EQ(bits(inputHistory[io ? 1 : 0]), bits(3.0f));
            EXPECT_EQ(bits(inputHistory[io ? 0 : 1]), bits(9.0f));
            for (int i = 2; i < 6; ++i) {  // nothing beyond entry 1 is touched
                EXPECT_EQ(bits(inputHistory[i]), bits(9.0f));
                EXPECT_EQ(bits(outputHistory[i]), bits(9.0f));
            }
        }
    }
    float outputHistory[2] = {}, inputHistory[2] = {};
    const float zero[2] = {0.0f, 0.0f};
    // An empty sum divided by a zero den[0] is 0 / 0, hence NaN.
    EXPECT_TRUE(isNaNBits(bits(transferIO(1, outputHistory, inputHistory, zero, zero, 1.0f))));
}

TEST(TransferFunction, ZeroLeadingCoefficientGivesInfinityOrNaN) {
    TransferFunction block = integrator();
    block.denParams[0] = 0.0f;
    block.in = 1.0f;
    evaluate(block);
    // 0.05 / 0 is positive infinity, whereas the idle block below computes 0 / 0.
    EXPECT_EQ(bits(block.out), 0x7f800000u);
    TransferFunction idle = integrator();
    idle.denParams[0] = 0.0f;
    idle.in = 0.0f;
    evaluate(idle);
    EXPECT_TRUE(isNaNBits(bits(idle.out)));
}

TEST(TransferFunction, NaNAndInfinityStayForEver) {
    for (TransferFunction block : {integrator(), lag()}) {
        block.in = 1.0f;
        evaluate(block);
        TransferFunction infinite = block;
        block.in = signallingNaN();
        evaluate(block);
        // The input must pass through the history as raw bits; an arithmetic operation on it would
        // quiet the signalling NaN.
        EXPECT_EQ(bits(block.inputHistory[2]), bits(signallingNaN()));
        EXPECT_TRUE(isNaNBits(bits(block.out)));
        // Six more steps outlast the five-entry input history, so by the end the NaN survives only
        // through the fed-back outputs.
        for (int k = 0; k < 6; ++k) {
            block.in = 1.0f;
            evaluate(block);
            EXPECT_TRUE(isNaNBits(bits(block.out)));
        }

        infinite.in = -inf;
        evaluate(infinite);
        EXPECT_EQ(bits(infinite.out), 0xff800000u);
        for (int k = 0; k < 6; ++k) {
            infinite.in = 1.0f;
            evaluate(infinite);
            // Infinity becomes NaN one step later, because the stored infinite values are
            // multiplied by zero coefficients such as num[2].
            EXPECT_TRUE(isNaNBits(bits(infinite.out)));
        }
    }
}

TEST(Init, StoresRoundedSinglesAndReturnsOne) {
    float dst[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    EXPECT_EQ(init(0, dst), 1);
    // A count of zero or less stores nothing, even when a value is passed.
    EXPECT_EQ(init(-2, dst, 1.0), 1);
    EXPECT_EQ(bits(dst[0]), bits(7.0f));
    // The doubles are narrowed to float: 1e40 exceeds the float range and becomes infinity with
    // its sign kept, and -0.0 keeps its sign bit.
    EXPECT_EQ(init(4, dst, 0.1, 1e40, -1e40, -0.0), 1);
    EXPECT_EQ(bits(dst[0]), 0x3dcccccdu);
    EXPECT_EQ(bits(dst[1]), 0x7f800000u);
    EXPECT_EQ(bits(dst[2]), 0xff800000u);
    EXPECT_EQ(bits(dst[3]), 0x80000000u);
}

}  // namespace
