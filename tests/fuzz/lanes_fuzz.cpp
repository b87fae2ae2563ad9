// The lane engine against the model, bit for bit: up to eight scenarios
// decoded from bytes run side by side in lanes, every port of every step
// against the model stepped by velkorLib's literal build (a study's against
// its run alone), and every row against runScenario. Where a scenario's
// parameters hold one NaN at most, NaNs are compared by their bits too.
//
// Input: a byte of lanes (1 to 16) and one of the step cap (8 to 2048 in
// steps of 8), then scenarios of 27 bytes each: a byte that picks which
// parameters change, a byte that picks the friction table's form, eleven
// 16-bit codes, each a hard value (zeros, infinities, NaNs, subnormals, the
// neighbours of the tolerance) or the model's value scaled, a byte of the
// study's choices (bit 0 clamped states, bits 1-2 the table's extension,
// bit 3 a cut-off speed, bits 4-5 a friction curve, bits 6-7 a controller
// period of 1 to 4 steps), a byte of the plant's (bit 0 drag, bit 1
// rolling resistance, bits 2-3 a grade up, down or steeply down, bit 4
// load transfer, bit 5 onto the rear axle, bit 6 limits of the pressure's
// rate, bit 7 a valve delay of two samples) and one of the controller's and
// the sensor's (bits 0-1 the controller, bit 2 a toothed wheel, bit 3
// noise, bits 4-7 its seed); what is short reads as zeros.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "lanes_literal.hpp"
#include "sim/Lanes.hpp"
#include "sim/Run.hpp"

namespace {

struct Bytes {
    const std::uint8_t* data;
    std::size_t size, at = 0;
    std::uint8_t next() { return at < size ? data[at++] : 0; }
    std::uint16_t next16() { return static_cast<std::uint16_t>(next() << 8 | next()); }
};

float fromBits(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// A code's value in place of usual.
float value(std::uint16_t code, float usual) {
    const std::uint32_t hard[] = {0x00000000u, 0x80000000u, 0x7f800000u, 0xff800000u,
                                  0x7fc00000u, 0xffc00001u, 0x00000001u, 0x807fffffu,
                                  0x00800000u, 0x38d1b717u, 0x38d1b718u, 0xb8d1b717u,
                                  0x3f800000u, 0xbf800000u, 0x7f7fffffu, 0x257ffea4u};
    if (code >> 12 == 0) return fromBits(hard[code & 15]);
    if (code >> 12 == 1) return fromBits(static_cast<std::uint32_t>(code) << 20 | code);
    // usual x 2^(e) x (1 + m / 4096), e from -8 to 7
    const int e = static_cast<int>(code >> 8 & 15) - 8;
    return std::ldexp(usual * (1.0f + static_cast<float>(code & 255) / 256.0f), e) *
           (code >> 12 == 15 ? -1.0f : 1.0f);
}

ModelParameters scenario(Bytes& in) {
    ModelParameters p;
    float ModelParameters::*const fields[] = {&ModelParameters::initialVehicleSpeed,
                                              &ModelParameters::desiredSlip,
                                              &ModelParameters::pressureLagGain,
                                              &ModelParameters::pressureLagPole,
                                              &ModelParameters::wheelLoad,
                                              &ModelParameters::inverseMass,
                                              &ModelParameters::inverseInertia,
                                              &ModelParameters::integratorStep,
                                              &ModelParameters::vehicleSpeedMin,
                                              &ModelParameters::epsilon,
                                              &ModelParameters::brakeGain};
    const unsigned changes = in.next();
    const unsigned table = in.next();
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const std::uint16_t code = in.next16();
        if (changes >> (i % 8) & 1u) p.*fields[i] = value(code, p.*fields[i]);
    }
    p.initialWheelSpeed = p.initialVehicleSpeed * p.inverseRadius;
    if (table & 1u) {  // the table's points moved, some repeated, from the bits of the form
        for (int i = 1; i < p.friction.count; ++i)
            if (table >> (1 + i % 7) & 1u) p.friction.slip[i] = p.friction.slip[i - 1];
    }
    if (table & 0x80u) p.friction.count = 2 + static_cast<std::int32_t>(table >> 1 & 15);
    const unsigned study = in.next();
    p.integratorLimits = static_cast<float>(study & 1u);
    p.frictionExtension =
        static_cast<float>(study >> 1 & 3u) == 3.0f ? 0.0f : static_cast<float>(study >> 1 & 3u);
    if (study & 8u) p.absCutoffSpeed = 0.5f * p.initialVehicleSpeed;
    p.frictionCurve = static_cast<float>((study >> 4 & 3u) % 3u);
    if (study >> 6 != 0)
        p.controllerPeriod = static_cast<float>(1 + (study >> 6)) * p.integratorStep;
    const unsigned plant = in.next();
    if (plant & 1u) p.dragArea = 2.0f;
    if (plant & 2u) p.rollingResistance = 0.015f;
    const float grades[] = {0.0f, 0.1f, -0.1f, -0.6f};
    p.roadGrade = grades[plant >> 2 & 3u];
    if (plant & 16u) p.cgHeight = 1.8f;
    if (plant & 32u) p.axle = 1.0f;
    if (plant & 64u) p.pressureBuildRate = 50.0f, p.pressureDumpRate = 80.0f;
    if (plant & 128u) p.valveDelay = 2.0f * std::max(p.integratorStep, p.controllerPeriod);
    const unsigned control = in.next();
    p.controller = static_cast<float>((control & 3u) % 3u);
    if (control & 4u) p.wheelSpeedTeeth = 48.0f;
    if (control & 8u) p.wheelSpeedNoise = 0.5f, p.noiseSeed = static_cast<float>(control >> 4);
    return p;
}

// The same bits; with nans, any two NaNs.
bool same(float a, float b, bool nans = true) {
    std::uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y || (nans && a != a && b != b);
}

// More than one NaN among the parameters: which one an operation keeps
// where two meet is the compiler's choice of operand order.
bool nans(const ModelParameters& p) {
    int count = 0;
    for (const sim::Parameter& row : sim::parameters) count += std::isnan(p.*row.field);
    return count > 1;
}

// The ports of each step of a scenario alone, by the model's fast build.
std::vector<sim::TracedPorts> runPorts(const ModelParameters& p, long steps) {
    sim::Run run(p);
    std::vector<sim::TracedPorts> ports;
    run.advance(
        steps,
        [&](long, const sim::TracedPorts& t) {
            ports.push_back(t);
            return true;
        },
        [](long) { return true; });
    return ports;
}

[[noreturn]] void differ(const char* what, std::size_t scenario, long step) {
    std::fprintf(stderr, "lanes differ from the model: %s, scenario %zu, step %ld\n", what,
                 scenario, step);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{data, size};
    const unsigned lanes = 1 + in.next() % 16;
    const long maxSteps = 8 + 8 * static_cast<long>(in.next());
    std::vector<ModelParameters> scenarios;
    while (in.at < in.size && scenarios.size() < 8) scenarios.push_back(scenario(in));
    if (scenarios.empty()) return 0;

    for (const bool watched : {true, false}) {
        sim::LaneEngine engine(lanes, maxSteps, 0.0f, false);
        std::map<std::size_t, std::vector<sim::TracedPorts>> ports;
        if (watched) {
            engine.watch(
                [&](std::size_t tag, long, const sim::TracedPorts& p) { ports[tag].push_back(p); });
        }
        std::map<std::size_t, sim::SweepRow> rows;
        for (std::size_t next = 0; next < scenarios.size() || !engine.idle();) {
            for (; next < scenarios.size() && !engine.full(); ++next)
                engine.start(next, scenarios[next]);
            if (!engine.idle()) engine.step();
            for (auto& [tag, row] : engine.takeFinished()) rows[tag] = row;
        }
        for (std::size_t i = 0; i < scenarios.size(); ++i) {
            const sim::SweepRow expected = sim::runScenario(scenarios[i], maxSteps);
            const sim::StopSummary &a = rows.at(i).summary, &b = expected.summary;
            if (a.steps != b.steps || a.wheelLockStep != b.wheelLockStep ||
                a.vehicleStopStep != b.vehicleStopStep || a.cycleStep != b.cycleStep ||
                a.outOfRangeStep != b.outOfRangeStep ||
                !same(a.stoppingDistance, b.stoppingDistance) || !same(a.peakSlip, b.peakSlip) ||
                !same(a.cycleSpeed, b.cycleSpeed))
                differ("the row", i, a.steps);
            if (!watched) continue;
            const std::vector<sim::TracedPorts> literal =
                sim::takesStudyWay(scenarios[i]) ? runPorts(scenarios[i], a.steps)
                                                 : literalColumns(scenarios[i], a.steps);
            const bool anyNaN = nans(scenarios[i]);
            const std::vector<sim::TracedPorts>& seen = ports[i];
            if (seen.size() != literal.size()) differ("the steps", i, 0);
            for (std::size_t k = 0; k < seen.size(); ++k)
                for (std::size_t c = 0; c < sim::columnCount; ++c)
                    if (!same(seen[k][c], literal[k][c], anyNaN))
                        differ(sim::columns[c].name, i, static_cast<long>(k) + 1);
        }
    }
    return 0;
}
