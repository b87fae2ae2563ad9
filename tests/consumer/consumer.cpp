// A program outside the project: checks two known results by their bits.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <velkorLib/velkorLib.hpp>

static std::uint32_t bits(float value) {
    std::uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

int main() {
    float outputHistory[5], inputHistory[5], den[5], num[5];
    velkorLib::init(5, outputHistory, 0.0, 0.0, 0.0, 0.0, 0.0);
    velkorLib::init(5, inputHistory, 0.0, 0.0, 0.0, 0.0, 0.0);
    velkorLib::init(5, den, 1.0, -1.0, 0.0, 0.0, 0.0);
    velkorLib::init(5, num, 0.0, double{0.05f}, 0.0, 0.0, 0.0);
    float sum = 0.0f;
    for (int k = 0; k < 8; ++k) {
        sum = velkorLib::transferIO(5, outputHistory, inputHistory, den, num, 1.0f);
    }
    const float x[] = {0.1f, 0.15f}, y[] = {0.8f, 0.97f};
    const float friction = velkorLib::lookup(2, x, y, 0.125f);
    std::printf("%08x %08x\n", bits(sum), bits(friction));
    return bits(sum) == 0x3eccccceu && bits(friction) == 0x3f628f5cu ? 0 : 1;
}
