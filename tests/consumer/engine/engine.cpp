// A program outside the project on the engine: the model's own run through
// the simulation layer, and a scenario on a built-in surface, checked by
// their figures' bits.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sim/Run.hpp>
#include <sim/Scenario.hpp>

// A name of this program's own: the engine keeps its names in namespaces.
struct ModelParameters {};

static std::uint32_t bits(float value) {
    std::uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

static sim::StopSummary stopOf(const tarvel::ModelParameters& parameters) {
    sim::Run run(parameters);
    run.advance(400, sim::everyStep, [](long) { return true; });
    return run.summary();
}

int main() {
    const sim::StopSummary own = stopOf(tarvel::ModelParameters{});
    sim::Scenario wet;
    sim::applySetting(wet, "surface=wet");
    sim::finishScenario(wet);
    const sim::StopSummary onWet = stopOf(wet.parameters);
    std::printf("%ld %ld %08x %ld\n", own.wheelLockStep, own.vehicleStopStep,
                bits(own.stoppingDistance), onWet.wheelLockStep);
    return own.wheelLockStep == 249 && own.vehicleStopStep == 301 &&
                   bits(own.stoppingDistance) == bits(743.4875f) && onWet.wheelLockStep == 248
               ? 0
               : 1;
}
