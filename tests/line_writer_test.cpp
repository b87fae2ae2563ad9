// cli/LineWriter: each value's line as "%f\n" writes it, whatever the rounding
// mode, and the lines buffered into a file or line by line on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cfenv>
#include <cstdio>
#include <random>
#include <string>

#include "bits.hpp"
#include "cli/LineWriter.hpp"

using namespace cli;

namespace {

std::string formatted(float value) {
    char text[maxLineLength];
    return std::string(text, formatLine(value, text));
}

std::string printed(float value) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%f\n", static_cast<double>(value));
    return std::string(text, static_cast<std::size_t>(n));
}

TEST(FormatLine, EdgeValuesAsPrintfWritesThem) {
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 inf,
                                 -inf,
                                 quietNaN(),
                                 -quietNaN(),
                                 signallingNaN(),
                                 std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(),
                                 70.4f,
                                 1000.0f,
                                 0x1p40f,
                                 0x1p40f - 0x1p16f,
                                 -0x1p40f};
    // ties at the sixth decimal: k / 2^7 = ...5 exactly at the seventh
    for (int k = 1; k < 200; ++k) values.push_back(static_cast<float>(k) * 0x1p-7f);
    for (int k = 1; k < 200; ++k) values.push_back(static_cast<float>(k) * 0x1p-20f);
    // powers of ten and their neighbours
    for (float p = 1e-10f; p < 3e38f; p *= 10.0f) {
        values.push_back(p);
        values.push_back(std::nextafter(p, 0.0f));
        values.push_back(std::nextafter(p, inf));
    }
    // values 5e-7 around the rounding point of the last decimal
    for (float base : {5e-7f, 1.5e-6f, 2.5e-6f, 0.0000005f + 1.0f}) {
        float v = base;
        for (int k = 0; k < 20; ++k) v = std::nextafter(v, 0.0f);
        for (int k = 0; k < 40; ++k, v = std::nextafter(v, inf)) values.push_back(v);
    }
    for (float v : values) {
        EXPECT_EQ(formatted(v), printed(v)) << std::hex << bits(v);
        EXPECT_EQ(formatted(-v), printed(-v)) << std::hex << bits(-v);
    }
}

TEST(FormatLine, RandomBitPatternsAsPrintfWritesThem) {
    std::mt19937 random(4242);
    for (int k = 0; k < 1000000; ++k) {
        // every other pattern has an exponent in the fast path's range
        std::uint32_t b = random();
        if (k & 1) b = (b & 0x807fffffu) | ((100u + b % 80u) << 23);
        const float v = fromBits(b);
        ASSERT_EQ(formatted(v), printed(v)) << std::hex << b;
    }
}

TEST(FormatLine, IgnoresTheRoundingMode) {
    const float v = 0x1p-7f * 3.0f;  // 0.0234375: a tie at the sixth decimal
    const std::string expected = formatted(v);
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        EXPECT_EQ(formatted(v), expected);
        EXPECT_EQ(formatted(-v), "-" + expected);
    }
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(expected, "0.023438\n");
}

std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    return text;
}

TEST(LineWriter, FullyBufferedIntoAFile) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = fileno(file);
    std::string expected;
    {
        LineWriter writer(fd, "test");
        for (int k = 0; k < 3; ++k) {
            writer.line(1.5f);
            expected += "1.500000\n";
        }
        EXPECT_EQ(lseek(fd, 0, SEEK_END), 0);  // nothing written yet
        for (int k = 0; k < 30000; ++k) {      // several buffers full
            writer.line(static_cast<float>(k) * 0.25f);
            expected += printed(static_cast<float>(k) * 0.25f);
        }
        // zeros and subnormals, which the writer takes straight to their
        // line, either side of the least normal
        for (const std::uint32_t b : {0x00000000u, 0x00000001u, 0x007fffffu, 0x00800000u}) {
            for (const float v : {fromBits(b), -fromBits(b)}) {
                writer.line(v);
                expected += printed(v);
            }
        }
        const off_t written = lseek(fd, 0, SEEK_END);
        EXPECT_GT(written, 0);
        EXPECT_LT(written, static_cast<off_t>(expected.size()));
    }
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(readAll(fd), expected);
    std::fclose(file);
}

TEST(LineWriter, LineBufferedOnATerminal) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    LineWriter writer(slave, "test");
    writer.line(70.4f);
    char text[64];
    const ssize_t n = read(master, text, sizeof text);  // the line is there already
    EXPECT_EQ(std::string(text, n > 0 ? n : 0), "70.400002\r\n");
    close(master);
    close(slave);
}

}  // namespace
