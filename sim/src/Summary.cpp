#include "sim/Summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "sim/NumberText.hpp"
#include "sim/Text.hpp"
#include "sim/Variables.hpp"

namespace sim {

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::stopped:
            return "stopped";
        case Outcome::cycle:
            return "cycle";
        case Outcome::outOfRange:
            return "out_of_range";
        case Outcome::cap:
            return "cap";
        case Outcome::runaway:
            return "runaway";
    }
    return "";
}

namespace {

// A unit in the last place of a single at x, x finite and not negative.
float lastPlace(float x) {
    return std::nextafter(x, HUGE_VALF) - x;
}

}  // namespace

// The lanes gather what this reads of a lane's record (takeRunState, sim/src/Lanes.cpp).
RunState runState(const Tarvel_topLevel& m, const study::State& state, long controlEvery,
                  long step) {
    RunState s{};
    s.study[0] = state.pressure, s.study[1] = state.vehicle, s.study[2] = state.lag,
    s.study[3] = state.wheel, s.study[4] = state.ground;
    s.tick = m.tick;
    const velkorLib::TransferFunction* blocks[] = {&m.brakePressureIntegrator,
                                                   &m.vehicleSpeedIntegrator, &m.pressureLag,
                                                   &m.wheelSpeedIntegrator};
    RunState::Block* into[] = {&s.pressure, &s.vehicle, &s.lag, &s.wheel};
    for (int i = 0; i < 4; ++i) {
        into[i]->out = blocks[i]->out;
        std::memcpy(into[i]->inputs, blocks[i]->inputHistory, sizeof into[i]->inputs);
        std::memcpy(into[i]->outputs, blocks[i]->outputHistory, sizeof into[i]->outputs);
    }
    // a controller that acts once a period holds its ports over the rest
    if (controlEvery > 1) {
        s.phase = step % controlEvery;
        const float held[] = {m.slipError.in2, m.slipError.out, m.slipErrorRelay.value,
                              m.bangBang.in,   m.bangBang.out,  m.pressureLag.in};
        std::memcpy(s.held, held, sizeof held);
    }
    const AbsState& a = state.abs;
    const double control[] = {a.angle,     a.sinceTooth, a.interval, a.measured,
                              a.reference, a.lastSpeed,  a.timer,    a.lastError};
    const std::int32_t flags[] = {a.sensing, a.controlling, a.phase, a.pulse, a.passed, a.dumped};
    std::memcpy(s.control, control, sizeof control);
    std::memcpy(s.controlFlags, flags, sizeof flags);
    return s;
}

namespace {

// The bytes of a state from from up to to.
bool sameBytes(const RunState& a, const RunState& b, const void* from, const void* to) {
    const std::size_t at = static_cast<const char*>(from) - reinterpret_cast<const char*>(&a);
    const std::size_t size = static_cast<const char*>(to) - static_cast<const char*>(from);
    return std::memcmp(reinterpret_cast<const char*>(&a) + at,
                       reinterpret_cast<const char*>(&b) + at, size) == 0;
}

// Whether a and b are the same state but for the brake pressure
// integrator's (its outputs, in single and in double): where the brake
// stays released, a pressure state wound further below the limit changes
// nothing. The vehicle speed's state first, which differs most often.
bool sameButPressure(const RunState& a, const RunState& b) {
    return a.vehicle.out == b.vehicle.out && a.study[1] == b.study[1] &&
           sameBytes(a, b, &a.study[1], &a.pressure) &&
           sameBytes(a, b, a.pressure.inputs, a.pressure.outputs) &&
           sameBytes(a, b, &a.vehicle, &a + 1);
}

bool same(const RunState& a, const RunState& b) {
    return sameButPressure(a, b) && sameBytes(a, b, &a, &a.study[1]) &&
           sameBytes(a, b, &a.pressure, a.pressure.inputs) &&
           sameBytes(a, b, a.pressure.outputs, &a.vehicle);
}

// Half a unit in the last place of x, finite, in the precision T.
template <typename T>
double halfLastPlace(T x) {
    x = std::fabs(x);
    return 0.5 * static_cast<double>(std::nextafter(x, static_cast<T>(HUGE_VAL)) - x);
}

}  // namespace

StopSummary::StopSummary(const ModelParameters& p, long horizonSteps)
    : handOverSpeed(p.absCutoffSpeed),
      clock(p.integratorStep),
      horizon(horizonSteps),
      vehicleStart(p.initialVehicleSpeed),
      wheelStart(p.initialWheelSpeed),
      doubleStates(takesStudyWay(p)) {
    // m v + I w / R is what the tyre's force moves between the vehicle and
    // the wheel; as a speed of the vehicle, v + k w
    momentumFactor = -static_cast<double>(p.inverseMass) /
                     (static_cast<double>(p.inverseInertia) * p.wheelRadius);
    // each state, about its start speed below it, rounds by at most half a
    // unit in its last place a step
    roundingPerStep =
        doubleStates ? halfLastPlace(static_cast<double>(vehicleStart)) +
                           momentumFactor * halfLastPlace(static_cast<double>(wheelStart))
                     : halfLastPlace(vehicleStart) + momentumFactor * halfLastPlace(wheelStart);
}

long StopSummary::cycleWindow() const {
    const double perSecond = 1.0 / clock.stepSeconds();
    return perSecond >= 1e9 ? 1000000000L : std::max(20L, std::lround(perSecond));
}

void StopSummary::see(long step, const TracedPorts& ports) {
    steps = step;
    look_ = Look::none;
    if (wheelLockStep == 0 && ports[column("wheel_speed")] == 0.0f) wheelLockStep = step;
    // the figures are those of the outcome: the stop, the cycle or the step
    // before the model left its range
    if (vehicleStopStep != 0 || outOfRangeStep != 0 || cycleStep != 0 || runawayStep != 0) return;
    // a port is not finite where its exponent bits are all ones
    std::uint32_t bits[columnCount];
    std::memcpy(bits, ports.data(), sizeof bits);
    std::uint32_t notFinite = 0;
    for (const std::uint32_t b : bits) notFinite |= (b & 0x7f800000u) == 0x7f800000u;
    if (notFinite != 0) {
        for (std::size_t i = 0; i < columnCount; ++i) {
            if (!std::isfinite(ports[i])) {
                outOfRangeStep = step, outOfRangeColumn = i;
                return;
            }
        }
    }
    const float speed = ports[column("vehicle_speed")];
    // The speed is the start speed plus a state, so that it moves in units
    // of the larger of the two: a rise of one such unit is rounding.
    if (step > 1 && speed > lastSpeed &&
        speed - lastSpeed > lastPlace(std::max(lastSpeed, startSpeed)) + pullRise &&
        speed - lastSpeed > speedRise) {
        speedRise = speed - lastSpeed, speedRiseStep = step;
    }
    // a state that repeats rises somewhere in its period, or holds the speed
    if (step > 1 && speed > lastSpeed) look_ = Look::repeat;
    lastSpeed = speed;
    if (ports[column("brake_torque")] != 0.0f) brakeStep = step;
    if (speed == 0.0f) vehicleStopStep = step;
    stoppingDistance = ports[column("distance")];
    const float slip = ports[column("slip")];
    if (step == 1 || (slip > peakSlip && !(speed < handOverSpeed))) peakSlip = slip;
    if (step == 1) startSpeed = speed, window = cycleWindow(), windowLeft = 0;
    if (fastMark.step == 0 && speed <= 0.8 * startSpeed) fastMark = {step, speed, stoppingDistance};
    if (slowMark.step == 0 && speed <= 0.1 * startSpeed) slowMark = {step, speed, stoppingDistance};
    if (vehicleStopStep != 0) {
        look_ = Look::none;
        return;
    }
    // a window starts at step 1 and ends every cycleWindow() steps after
    if (windowLeft == 0) windowLeft = window, windowSpeed = speed, windowSum = 0;
    windowSum += speed;
    // A runaway: the speed rose over each of three windows in a row, to above
    // its start (a window that ends on this step).
    if (windowLeft == 1 && speed - windowSpeed > lastPlace(windowSpeed)) {
        if (risingEnd != step - window) risingWindows = 0;
        ++risingWindows, risingEnd = step;
        if (risingWindows >= cycleWindows && speed > startSpeed) {
            runawayStep = step, runawaySpeed = speed;
            look_ = Look::none;
            return;
        }
    }
    // A speed that never fell is no cycle (nothing brakes); a cycle swings
    // without falling window after window.
    if (--windowLeft == 0 && !(speed < windowSpeed) && windowSpeed < startSpeed) {
        const double mean = windowSum / static_cast<double>(window);
        mean_ = static_cast<float>(mean);
        look_ = Look::repeat;
        // Nor is a window in which the speed stayed the same, but for a unit
        // in its last place that a free-rolling wheel's slip flips back and
        // forth: the vehicle rolls free while the brake is off.
        const double unit = lastPlace(windowSpeed);
        if (speed - windowSpeed <= unit && std::fabs(mean - windowSpeed) <= unit) return;
        look_ = Look::still;
    }
}

void StopSummary::lookAt(const RunState& state) {
    const Look look = look_;
    look_ = Look::none;
    repeatPeriod_ = 0;
    if (look == Look::none) return;
    const double pressure = state.pressureState(doubleStates);
    // Brent's search: each state looked at is compared with the one kept,
    // which is replaced by the state of the 1st, 2nd, 4th, 8th... look, so
    // that a repeat of any period is found within about twice the looks of
    // its start and its period. A state equal to the one kept, or equal to
    // it but for a pressure state no higher while the brake stayed released,
    // steps on as it did from there for ever.
    ++looks_;
    if (looks_ > 1 && sameButPressure(state, kept_) &&
        (same(state, kept_) ||
         (brakeStep <= keptStep_ && pressure <= kept_.pressureState(doubleStates)))) {
        cycleStep = steps;
        repeatPeriod_ = steps - keptStep_;
        cycleSpeed = mean_;  // until the caller gives the period's
        return;
    }
    if (looks_ == nextKept_) kept_ = state, keptStep_ = steps, nextKept_ *= 2;
    if (look != Look::still) return;

    // Without the brake the tyre only moves momentum between the vehicle and
    // the wheel: the vehicle cannot come to rest while it keeps its share.
    const double vehicle = doubleStates ? state.study[1] : state.vehicle.out;
    const double wheel = doubleStates ? state.study[3] : state.wheel.out;
    const double momentum = (static_cast<double>(vehicleStart) + vehicle) +
                            momentumFactor * (static_cast<double>(wheelStart) + wheel);
    if (stillWindows == 0 || stillEnd != steps - window) {
        stillWindows = 0, stillSpeed = windowSpeed;
        stillMomentum = momentum, stillPressure = pressure;
    }
    ++stillWindows, stillEnd = steps;
    stillMomentum = std::min(stillMomentum, momentum);
    if (stillWindows < cycleWindows || lastSpeed < stillSpeed) return;
    // the brake released from the first window on, the controller winding
    // it further off since its end, and a momentum the rounding cannot use
    // up within the run
    if (brakeStep > stillEnd - stillWindows * window || !(pressure < stillPressure)) return;
    if (!(stillMomentum > roundingPerStep * static_cast<double>(horizon))) return;
    cycleStep = steps;
    cycleSpeed = mean_;
}

namespace {

// "step 249 at 12.4 s", or what was seen instead.
std::string when(long step, const StopSummary& summary) {
    if (step == 0) return "not within the " + std::to_string(summary.steps) + " steps run";
    return "step " + std::to_string(step) + " at " + summary.clock.text(step) + " s";
}

// A finite value as its shortest decimal; JSON has no infinity or NaN.
std::string jsonNumber(float value) {
    return std::isfinite(value) ? shortestDecimal(value) : "null";
}

std::string jsonStep(long step) {
    return step == 0 ? "null" : std::to_string(step);
}

std::string jsonTime(long step, const StopSummary& summary) {
    return step == 0 ? "null" : summary.clock.text(step);
}

}  // namespace

std::string summaryText(const StopSummary& summary, const std::string& scenario, Units units) {
    // the model's own summary names its units so
    const std::string length = units == Units::si ? " m" : " model units",
                      speed = units == Units::si ? " m/s" : " model units";
    const std::string distance = shortestDecimal(inUnits(summary.stoppingDistance, "ft", units));
    std::string text = "scenario:          " + printable(scenario) + ", " +
                       std::to_string(summary.steps) + " steps of " + summary.clock.text(2) +
                       " s\n";
    text += "wheel locks:       " + when(summary.wheelLockStep, summary) + "\n";
    if (summary.outcome() == Outcome::cycle) {
        text += "vehicle stops:     no standstill: from " + when(summary.cycleStep, summary) +
                " the speed swings about " +
                shortestDecimal(inUnits(summary.cycleSpeed, "ft/s", units)) + speed +
                ", no longer falling\n";
    } else if (summary.outcome() == Outcome::runaway) {
        text += "vehicle stops:     no standstill: by " + when(summary.runawayStep, summary) +
                " the speed has risen over " +
                summary.clock.text(StopSummary::cycleWindows * summary.window + 1) + " s, to " +
                shortestDecimal(inUnits(summary.runawaySpeed, "ft/s", units)) + speed +
                ": the braked vehicle runs away, pulled on by more than its tyre holds\n";
    } else {
        text += "vehicle stops:     " + when(summary.vehicleStopStep, summary) + "\n";
    }
    if (summary.speedRose()) {
        text += "speed rose:        by " +
                shortestDecimal(inUnits(summary.speedRise, "ft/s", units)) + speed + " at " +
                when(summary.speedRiseStep, summary) + ": the wheel drove the vehicle on" +
                (summary.stopped() ? ", so this is no plain braking stop\n" : "\n");
    }
    if (summary.stopped()) {
        text += "stopping distance: " + distance + length + ", at the stop\n";
        text += "peak slip:         " + shortestDecimal(summary.peakSlip) + ", up to the stop\n";
        if (summary.steps > summary.vehicleStopStep) {
            text += "after the stop (steps " + std::to_string(summary.vehicleStopStep + 1) +
                    " on) the model is outside its range: take these figures, not the last row\n";
        }
    } else if (summary.outOfRange()) {
        const std::string before = "before step " + std::to_string(summary.outOfRangeStep);
        text += "distance:          " + distance + length + ", " + before +
                ", where the model leaves its range\n";
        text += "peak slip:         " + shortestDecimal(summary.peakSlip) + ", " + before + "\n";
        text += "from step " + std::to_string(summary.outOfRangeStep) + " at " +
                summary.clock.text(summary.outOfRangeStep) + " s " +
                columns[summary.outOfRangeColumn].name +
                " is not a finite number: the model is outside its range, and the vehicle "
                "does not stop within it\n";
    } else if (summary.outcome() == Outcome::cycle) {
        text += "distance:          " + distance + length + ", where the cycle was found\n";
        text += "peak slip:         " + shortestDecimal(summary.peakSlip) + ", up to there\n";
    } else if (summary.outcome() == Outcome::runaway) {
        text += "distance:          " + distance + length + ", where the runaway was found\n";
        text += "peak slip:         " + shortestDecimal(summary.peakSlip) + ", up to there\n";
    } else {
        text += "distance:          " + distance + length + ", at the last step; still moving\n";
        text +=
            "peak slip:         " + shortestDecimal(summary.peakSlip) + ", up to the last step\n";
    }
    return text;
}

std::string summaryJson(const StopSummary& summary, const std::string& scenario, Units units) {
    const long atStop = summary.stopped()        ? summary.vehicleStopStep
                        : summary.cycleStep != 0 ? summary.cycleStep
                        : summary.runaway()      ? summary.runawayStep
                        : summary.outOfRange()   ? summary.outOfRangeStep - 1
                                                 : summary.steps;
    // only where it happened, so that every other summary stays as it was
    const std::string outOfRange =
        summary.outOfRange()
            ? ",\"out_of_range_step\":" + std::to_string(summary.outOfRangeStep) +
                  ",\"out_of_range_time\":" + jsonTime(summary.outOfRangeStep, summary) +
                  ",\"out_of_range_column\":\"" + columns[summary.outOfRangeColumn].name + "\""
            : "";
    const std::string distance = jsonNumber(inUnits(summary.stoppingDistance, "ft", units));
    // only where it happened, as above
    const std::string runaway =
        summary.runaway()
            ? ",\"runaway_step\":" + std::to_string(summary.runawayStep) +
                  ",\"runaway_time\":" + jsonTime(summary.runawayStep, summary) +
                  ",\"runaway_speed\":" + jsonNumber(inUnits(summary.runawaySpeed, "ft/s", units))
            : "";
    const std::string rise =
        summary.speedRose()
            ? ",\"speed_rose\":" + jsonNumber(inUnits(summary.speedRise, "ft/s", units)) +
                  ",\"speed_rose_step\":" + std::to_string(summary.speedRiseStep)
            : "";
    return "{\"scenario\":" + jsonString(scenario) + ",\"steps\":" + std::to_string(summary.steps) +
           ",\"wheel_lock_step\":" + jsonStep(summary.wheelLockStep) +
           ",\"wheel_lock_time\":" + jsonTime(summary.wheelLockStep, summary) +
           ",\"vehicle_stop_step\":" + jsonStep(summary.vehicleStopStep) +
           ",\"vehicle_stop_time\":" + jsonTime(summary.vehicleStopStep, summary) +
           ",\"stopped\":" + (summary.stopped() ? "true" : "false") +
           ",\"stopping_distance\":" + (summary.stopped() ? distance : "null") +
           ",\"distance_time\":" + jsonTime(atStop, summary) + ",\"end_distance\":" + distance +
           ",\"peak_slip\":" + jsonNumber(summary.peakSlip) + outOfRange + ",\"outcome\":\"" +
           outcomeName(summary.outcome()) + "\"" + rise +
           ",\"cycle_step\":" + jsonStep(summary.cycleStep) +
           ",\"cycle_time\":" + jsonTime(summary.cycleStep, summary) + ",\"cycle_speed\":" +
           (summary.cycleStep == 0 ? "null"
                                   : jsonNumber(inUnits(summary.cycleSpeed, "ft/s", units))) +
           runaway + (units == Units::si ? ",\"units\":\"si\"" : "") + "}\n";
}

}  // namespace sim
