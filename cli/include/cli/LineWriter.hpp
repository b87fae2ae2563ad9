// Output of the step lines: each value as "%f\n" writes it for the value
// widened to double, in the C locale, buffered and written with write(2).
// Other line formats can write into the same buffer with reserve() and
// commit().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cli {

// Longest line formatLine writes: the largest float has 39 integer digits.
constexpr std::size_t maxLineLength = 48;

// Writes the line for value at out and returns its end. Exact: the six
// decimals are rounded from the binary value, ties to even, whatever the
// rounding mode; "inf", "nan" and their signed forms as the C library has them.
char* formatLine(float value, char* out);

// "00", "01", ... "99".
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
inline constexpr DigitPairs digitPairs{};

// The values formatLineFast takes: the finite ones below 2^40.
inline bool onFastPath(std::uint32_t bits) {
    return ((bits >> 23) & 0xffu) < 127u + 40u;
}

// The line of a zero or a subnormal, which rounds to zero: the commonest
// line, as "%f" writes it with the value's sign.
inline char* formatZeroLine(std::uint32_t bits, char* out) {
    if (bits >> 31) *out++ = '-';
    std::memcpy(out, "0.000000\n", 9);
    return out + 9;
}

// Fast path of formatLine.
inline char* formatLineFast(std::uint32_t bits, char* out) {
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    const std::uint64_t mantissa = exponent ? (bits & 0x7fffffu) | 0x800000u : bits & 0x7fffffu;
    const int shift =
        150 - static_cast<int>(exponent ? exponent : 1);  // value = mantissa / 2^shift
    std::uint64_t micros;  // value * 10^6, rounded to nearest, ties to even
    if (shift <= 0) {
        micros = (mantissa << -shift) * 1000000u;
    } else if (shift >= 64) {
        micros = 0;
    } else {
        const std::uint64_t scaled = mantissa * 1000000u;
        micros = scaled >> shift;
        const std::uint64_t rest = scaled - (micros << shift),
                            half = std::uint64_t{1} << (shift - 1);
        micros += rest > half || (rest == half && (micros & 1u));
    }
    if (bits >> 31) *out++ = '-';
    if (micros == 0) {  // zeros and whatever rounds to zero, the commonest line
        std::memcpy(out, "0.000000\n", 9);
        return out + 9;
    }
    std::uint64_t whole = micros / 1000000u;
    const auto fraction = static_cast<std::uint32_t>(micros % 1000000u);
    if (whole < 10u) {
        *out++ = static_cast<char>('0' + whole);
    } else {
        char digits[20];
        int n = 0;
        for (; whole != 0; whole /= 10u) digits[n++] = static_cast<char>('0' + whole % 10u);
        while (n > 0) *out++ = digits[--n];
    }
    // the six decimals two at a time
    const std::uint32_t rest = fraction % 10000u;
    out[0] = '.';
    std::memcpy(out + 1, digitPairs.text + 2 * (fraction / 10000u), 2);
    std::memcpy(out + 3, digitPairs.text + 2 * (rest / 100u), 2);
    std::memcpy(out + 5, digitPairs.text + 2 * (rest % 100u), 2);
    out[7] = '\n';
    return out + 8;
}

class LineWriter {
  public:
    // Writes to fd, line-buffered when it is a terminal and fully buffered
    // otherwise, with writeAll() (Signals.hpp): a stop signal is looked at
    // when the buffer is written out. A failed write prints "<program>: write
    // error: <reason>" to standard error and ends the process with status 1.
    LineWriter(int fd, const char* program);
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Writes the line of one value.
    void line(float value) {
        char* out = reserve(maxLineLength);
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if ((bits & 0x7f800000u) == 0) {
            commit(formatZeroLine(bits, out));
        } else {
            commit(onFastPath(bits) ? formatLineFast(bits, out) : formatLine(value, out));
        }
    }

    // Room for at least `length` more characters, at most `capacity`:
    // flushes first when the buffer lacks it.
    char* reserve(std::size_t length) {
        if (static_cast<std::size_t>(end_ - next_) < length) flush();
        return next_;
    }

    // Takes what was written from reserve() up to `end`, which ends a line.
    void commit(char* end) {
        next_ = end;
        if (lineBuffered_) flush();
    }

    // Writes out what the buffer holds.
    void flush();

    // Writes out what the buffer holds, then the `size` bytes at `lines`
    // (whole lines, 1 to capacity bytes) again and again for ever, as many
    // whole copies a write as the buffer takes. It ends as the writes of
    // line() do: by a stop signal after a whole line, or by a write error.
    [[noreturn]] void repeat(const char* lines, std::size_t size);

    static constexpr std::size_t capacity = 64 * 1024;

  private:
    int fd_;
    const char* program_;
    bool lineBuffered_;
    char* next_;
    char* end_;
    char buffer_[capacity];
};

}  // namespace cli
