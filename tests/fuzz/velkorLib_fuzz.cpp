// Both builds of velkorLib, the fast one and the literal one, against the
// oracle (tests/oracle), bit for bit, on calls decoded from the fuzzer's
// bytes; NaN bits too, except where two NaN operands met. Where a call is
// outside the limits the rules set (a table of fewer than 2 or more than 23
// points), the library chooses, and the fast build must give the literal
// one's bits. A difference aborts.
//
// The decoding is structured to reach where a fault hides: single midpoints
// after extended sums, subnormal results and the bottom of the normal range,
// signed zeros at each index, table end points and equal breakpoints.
//
// Input: one byte picks the routine (value modulo 4), then
// - transferIO, transferOI: a byte with n (modulo 25); a byte of flags, bit 0
//   fresh histories (+0.0, as after first-step initialisation), bit 1 zeros
//   from index 2 up in both coefficient arrays (of the drawn values' signs),
//   bits 2 to 4 the number of calls less one, bit 5 a midpoint, bit 6 signed
//   zeros; den, num, and unless fresh the output and input histories,
//   max(n, 2) values each; one input per call. A midpoint: a value c, a
//   byte for the product's shape and a byte for its sign and binade; the
//   first call's first statement then gives c, and the second adds a
//   product of about half a last place of c (see midpointFactors). Signed
//   zeros: a 32-bit mask, lowest byte first, of the entries of den, num and
//   both histories (in turn, by index) that become a zero of their sign;
// - lookup: a byte with the count (modulo 25); a byte of flags, bit 0 the
//   breakpoints sorted, bit 1 equal breakpoints, bit 2 a segment on a
//   midpoint, bit 3 signed zeros; the breakpoints, the spare breakpoint
//   x[count], the values; for bit 1 a byte with the index of a group and
//   one with its length; for bit 2 a byte with the segment, a byte with the
//   ratio and three bytes with the value step (see segmentMidpoint); for
//   bit 3 a 32-bit mask of points whose breakpoint (even bits) or value (odd
//   bits) becomes a zero; a byte with the number of inputs less one (modulo
//   8); each input a byte that says how it is made (see tableInput);
// - an inline rule: a byte with the rule (modulo 9), a byte with the
//   ZeroComparison code (modulo 9, so codes outside 1 to 6 too); a, b, c and
//   the output's previous value.
// Each call of transferIO with n = 5 and each table input is also evaluated
// by the block's kernel in both builds (forms.hpp), the kernel chosen before
// the first and kept across them.
// A value is one byte: below 0x60 it picks one of the specials below (modulo
// their count); from 0x60 to 0x6f a subnormal, from 0x70 to 0x7f a normal
// in one of the eight lowest binades, its sign from the byte's lowest bit
// and its fraction from the next three bytes; else the next four bytes are
// its bits, lowest byte first. Past the end of the data every byte reads 0.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "compare.hpp"
#include "forms.hpp"
#include "oracle.hpp"
#include "oracle_rule.hpp"

namespace {

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float fromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

constexpr std::uint32_t specials[] = {
    0x00000000, 0x80000000,                          // zeros
    0x3f800000, 0xbf800000,                          // 1, -1
    0x3d4ccccd, 0x42c6a8f6, 0xbbdcca71,              // the model's 0.05, 99.33, -0.006738
    0x00000001, 0x80000001, 0x00000004, 0x80000004,  // subnormals
    0x007fffff, 0x00800000, 0x80800000,              // either side of the normal range
    0x00400000, 0x00400001, 0x80600001,              // the top subnormal binade
    0x7f7fffff, 0xff7fffff, 0x7f800000, 0xff800000,  // the largest, infinities
    0x7fc00000, 0xffc12345, 0x7f800001, 0xff812345,  // NaNs, two signalling
    0x3f000000, 0x40000000, 0x38d1b717, 0x38d1b718,  // 0.5, 2, either side of 0.0001
    0xb8d1b717, 0xb8d1b718, 0x3f800001, 0x4b000001,  // the same negated, last bits
};

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    unsigned byte() { return at_ < size_ ? data_[at_++] : 0u; }
    std::uint32_t word(int bytes) {
        std::uint32_t w = 0;
        for (int i = 0; i < bytes; ++i) w |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return w;
    }
    float value() {
        const unsigned pick = byte();
        if (pick < 0x60) return fromBits(specials[pick % std::size(specials)]);
        const std::uint32_t sign = (pick & 1u) << 31;
        if (pick < 0x70) return fromBits(sign | (word(3) & 0x7fffffu));
        if (pick < 0x80)
            return fromBits(sign | ((pick >> 1 & 7u) + 1) << 23 | (word(3) & 0x7fffffu));
        return fromBits(word(4));
    }
    std::vector<float> values(int count) {
        std::vector<float> v(static_cast<std::size_t>(count));
        for (float& x : v) x = value();
        return v;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

[[noreturn]] void differ(const char* build, const char* what, int index, float got, float want) {
    std::fprintf(stderr, "velkorLib, %s build: %s [%d]: %08x, expected %08x\n", build, what, index,
                 static_cast<unsigned>(bitsOf(got)), static_cast<unsigned>(bitsOf(want)));
    std::abort();
}

void check(const char* build, const char* what, int index, float got, float want, bool met) {
    if (!oracle::sameBits(got, want, met)) differ(build, what, index, got, want);
}

// Two factors whose product is 2^e times 1 - j^2 2^-46 (just below a power
// of two), 1 (on it) or 1 + j 2^-23 (above), by shape modulo 3, j from the
// shape's other bits.
void midpointFactors(unsigned shape, int e, float& a, float& b) {
    const float j = static_cast<float>(1 + (shape >> 2 & 31u));
    const float up = 1.0f + j * 0x1p-23f, down = 1.0f - j * 0x1p-23f;
    const float pairs[][2] = {{up, down}, {1.0f, 1.0f}, {up, 1.0f}};
    a = std::ldexp(pairs[shape % 3][0], e / 2);
    b = std::ldexp(pairs[shape % 3][1], e - e / 2);
}

// The exponent of half a last place of c as a single.
int halfPlace(float c) {
    const int field = static_cast<int>(bitsOf(c) >> 23 & 0xffu);
    return field == 0 ? -150 : field - 151;
}

struct Arrays {
    std::vector<float> den, num, oh, ih;
};

void transfer(Reader& in, bool oi) {
    const int n = static_cast<int>(in.byte() % 25);
    const unsigned flags = in.byte();
    const bool fresh = flags & 1u, firstOrder = flags & 2u;
    const int calls = 1 + static_cast<int>(flags >> 2 & 7u);
    const int size = n > 2 ? n : 2;
    Arrays s{in.values(size), in.values(size), std::vector<float>(size, 0.0f),
             std::vector<float>(size, 0.0f)};
    if (firstOrder) {
        for (int i = 2; i < size; ++i) {
            s.den[i] = std::signbit(s.den[i]) ? -0.0f : 0.0f;
            s.num[i] = std::signbit(s.num[i]) ? -0.0f : 0.0f;
        }
    }
    if (!fresh) {
        s.oh = in.values(size);
        s.ih = in.values(size);
    }
    std::vector<float> inputs;
    if (flags & 0x20u) {
        // the first statement gives c: c x 1, or for transferOI with the
        // other input term zero; the next one adds about half a last place
        const float c = in.value();
        const unsigned shape = in.byte(), place = in.byte();
        float a, b;
        midpointFactors(shape, halfPlace(c) + static_cast<int>(place >> 1 & 3u) - 1, a, b);
        if (place & 1u) b = -b;
        if (oi) {
            s.num[0] = 1.0f, s.num[1] = b, s.ih[1] = a;
        } else {
            s.num[1] = 1.0f, s.oh[1] = a, s.den[1] = -b;
        }
        inputs.push_back(c);
    }
    if (flags & 0x40u) {
        const std::uint32_t mask = in.word(4);
        std::vector<float>* arrays[] = {&s.den, &s.num, &s.oh, &s.ih};
        for (int k = 0; k < 32; ++k) {
            std::vector<float>& a = *arrays[k % 4];
            const std::size_t i = static_cast<std::size_t>(k / 4);
            if (mask >> k & 1u && i < a.size()) a[i] = std::signbit(a[i]) ? -0.0f : 0.0f;
        }
    }
    while (static_cast<int>(inputs.size()) < calls) inputs.push_back(in.value());
    Arrays fast = s, literal = s;
    const bool byKernel = !oi && n == 5;  // the model's order: the block's kernel too
    Arrays kernelArrays[2] = {s, s};
    std::int32_t kernels[2] = {-1, -1};
    const char* name = oi ? "transferOI" : "transferIO";
    bool met = false;
    for (int call = 0; call < calls; ++call) {
        const float x = inputs[static_cast<std::size_t>(call)];
        float want;
        met |= oracle::twoNaNsMetIn([&] {
            want = (oi ? oracle::transferOI : oracle::transferIO)(n, s.oh.data(), s.ih.data(),
                                                                  s.den.data(), s.num.data(), x);
        });
        for (const Forms* f : {&fastForms, &literalForms}) {
            Arrays& a = f == &fastForms ? fast : literal;
            const char* build = f == &fastForms ? "fast" : "literal";
            const float got = (oi ? f->transferOI : f->transferIO)(n, a.oh.data(), a.ih.data(),
                                                                   a.den.data(), a.num.data(), x);
            check(build, name, call, got, want, met);
            for (int i = 0; i < size; ++i) {
                check(build, "outputHistory", i, a.oh[i], s.oh[i], met);
                check(build, "inputHistory", i, a.ih[i], s.ih[i], met);
            }
            if (!byKernel) continue;
            const int b = f == &fastForms ? 0 : 1;
            Arrays& k = kernelArrays[b];
            const float byItsKernel = f->transferKernel(k.oh.data(), k.ih.data(), k.den.data(),
                                                        k.num.data(), x, &kernels[b]);
            check(build, "transferIO by the block's kernel", call, byItsKernel, want, met);
            for (int i = 0; i < size; ++i) {
                check(build, "outputHistory by the kernel", i, k.oh[i], s.oh[i], met);
                check(build, "inputHistory by the kernel", i, k.ih[i], s.ih[i], met);
            }
        }
    }
}

// Points a and a + 1 on a segment whose value at v is a midpoint between
// singles: x[a] = 0, x[a+1] = r 2^s, v = p 2^s, y[a] = 0, y[a+1] = r k 2^t,
// so that the exact value p k 2^t is odd and one bit longer than a single.
// The quotient formed first lands beside it.
float segmentMidpoint(Reader& in, std::vector<float>& x, std::vector<float>& y, int count) {
    const int a = static_cast<int>(in.byte() % static_cast<unsigned>(count - 1));
    const unsigned ratio = in.byte();
    const std::uint32_t step = in.word(3);
    const int r = 3 + 2 * static_cast<int>(ratio % 16u);             // odd, 3 to 33
    const int p = 1 + static_cast<int>((ratio >> 4) * r % (3 * r));  // 1 to 3r - 1
    // k odd, so that r k has 24 bits at most and p k 25 bits
    std::uint32_t k = ((step | 1u) % (0x1000000u / static_cast<std::uint32_t>(r))) | 1u;
    while (static_cast<std::uint64_t>(p) * k < 0x1000000u) k = k << 1 | 1u;
    if (static_cast<std::uint64_t>(r) * k >= 0x1000000u) k = (0x1000000u / r - 1) | 1u;
    const int s = static_cast<int>(step >> 20 & 7u) - 3, t = static_cast<int>(step >> 23 & 1u) - 20;
    x[a] = 0.0f, x[a + 1] = std::ldexp(static_cast<float>(r), s);
    y[a] = 0.0f, y[a + 1] = std::ldexp(static_cast<float>(r * k), t);
    return std::ldexp(static_cast<float>(p), s);
}

// A table input by its first byte modulo 8: a value read as it is; a
// breakpoint (index from the next byte); the next single above or below a
// breakpoint; the first or the last breakpoint; halfway between two; a
// zero of either sign; the segment input.
float tableInput(Reader& in, const std::vector<float>& x, int count, float segmentInput) {
    const unsigned how = in.byte();
    if (count == 0 || how % 8 == 0) return in.value();
    const int i = static_cast<int>(in.byte() % static_cast<unsigned>(count));
    switch (how % 8) {
        case 1:
            return x[i];
        case 2:
            return std::nextafter(x[i], how & 8u ? -INFINITY : INFINITY);
        case 3:
            return how & 8u ? x[count - 1] : x[0];
        case 4:
            return i + 1 < count ? (x[i] + x[i + 1]) / 2 : x[i] * 2;
        case 5:
            return how & 8u ? -0.0f : 0.0f;
        case 6:
            return segmentInput;
        default:
            return std::nextafter(how & 8u ? x[count - 1] : x[0], how & 16u ? -INFINITY : INFINITY);
    }
}

void lookup(Reader& in) {
    const int count = static_cast<int>(in.byte() % 25);
    const unsigned flags = in.byte();
    std::vector<float> x = in.values(count + 1), y = in.values(count);
    if (flags & 1u)
        std::sort(x.begin(), x.begin() + count,  // NaNs last
                  [](float a, float b) { return a < b || (a == a && b != b); });
    if (flags & 2u && count >= 2) {
        const int at = static_cast<int>(in.byte() % static_cast<unsigned>(count - 1));
        const int length = 2 + static_cast<int>(in.byte() % 3u);
        for (int i = at + 1; i < std::min(count, at + length); ++i) x[i] = x[at];
    }
    float segmentInput = 0.0f;
    if (flags & 4u && count >= 2) segmentInput = segmentMidpoint(in, x, y, count);
    if (flags & 8u) {
        const std::uint32_t mask = in.word(4);
        for (int k = 0; k < 32; ++k) {
            std::vector<float>& a = k % 2 ? y : x;
            const std::size_t i = static_cast<std::size_t>(k / 2);
            if (mask >> k & 1u && i < a.size()) a[i] = std::signbit(a[i]) ? -0.0f : 0.0f;
        }
    }
    const int inputs = 1 + static_cast<int>(in.byte() % 8);
    std::int32_t kernels[2] = {-1, -1};
    for (int k = 0; k < inputs; ++k) {
        const float v = tableInput(in, x, count, segmentInput);
        const float fast = fastForms.lookup(count, x.data(), y.data(), v);
        const float literal = literalForms.lookup(count, x.data(), y.data(), v);
        const float fastKernel = fastForms.lookupKernel(count, x.data(), y.data(), v, &kernels[0]);
        const float literalKernel =
            literalForms.lookupKernel(count, x.data(), y.data(), v, &kernels[1]);
        float want;
        const bool met =
            oracle::twoNaNsMetIn([&] { want = oracle::lookup(count, x.data(), y.data(), v); });
        check("fast", "lookup", k, fast, want, met);
        check("literal", "lookup", k, literal, want, met);
        check("fast", "lookup by the block's kernel", k, fastKernel, want, met);
        check("literal", "lookup by the block's kernel", k, literalKernel, want, met);
    }
}

void rule(Reader& in) {
    const auto which = static_cast<Rule>(in.byte() % static_cast<unsigned>(Rule::count));
    const auto operatorCode = static_cast<std::int32_t>(in.byte() % 9);
    const float a = in.value(), b = in.value(), c = in.value(), out = in.value();
    float want;
    const bool met =
        oracle::twoNaNsMetIn([&] { want = oracleRule(which, operatorCode, a, b, c, out); });
    const int index = static_cast<int>(which);
    check("fast", "inline rule", index, fastForms.rule(which, operatorCode, a, b, c, out), want,
          met);
    check("literal", "inline rule", index, literalForms.rule(which, operatorCode, a, b, c, out),
          want, met);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    switch (in.byte() % 4) {
        case 0:
            transfer(in, false);
            break;
        case 1:
            transfer(in, true);
            break;
        case 2:
            lookup(in);
            break;
        default:
            rule(in);
            break;
    }
    return 0;
}
