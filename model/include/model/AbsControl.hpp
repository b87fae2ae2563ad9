// A study's controllers and wheel-speed sensor, beside the model's
// bang-bang controller on the true slip.
//
//   sensor: the controllers see the wheel speed a toothed wheel gives (the
//     speed over the last tooth interval, or less where no tooth has come
//     for longer), with Gaussian noise drawn from the seed and the step,
//     instead of the true speed.
//   rule-based: the wheel-deceleration and slip threshold logic that
//     anti-lock systems are described with in the open literature (U.
//     Kiencke and L. Nielsen, "Automotive Control Systems", Springer, 2000,
//     section on ABS; S. M. Savaresi and M. Tanelli, "Active Braking Control
//     Systems Design for Vehicles", Springer, 2010; W. Pasillas-Lepine,
//     "Hybrid modeling and limit cycle analysis for a class of five-phase
//     anti-lock brake algorithms", Vehicle System Dynamics 44(2), 2006): the
//     pressure is built, held or dumped by thresholds on the wheel's
//     circumferential acceleration and on the slip from a reference speed,
//     which the controller estimates from the wheel speed alone: it follows
//     the wheel where the wheel is faster, else falls at a bounded slope.
//   proportional-integral: the pressure follows kp e + ki (integral of e), e
//     the slip error, in incremental (velocity) form: each period the
//     command asks for the change of that pressure at the valve's rate, and
//     what the valve's range (-1 to 1) or the pressure's limits cut off is
//     dropped, so that nothing winds up (K. J. Astrom and T. Hagglund,
//     "Advanced PID Control", ISA, 2006, on windup and incremental forms).
//
// Each works in double from the singles of the record and gives its
// results rounded to single once.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/CounterRandom.hpp"
#include "model/ModelParameters.hpp"

namespace tarvel {

enum class ControllerKind { bangBang, ruleBased, pi };

// The controller and the sensor a record chooses.
struct AbsControl {
    ControllerKind kind = ControllerKind::bangBang;
    double step = 0.05;    // the integrators' step, s
    double period = 0.05;  // the controller's period, s
    double radius = 1.25;  // the wheel's, ft
    // the rule-based controller's thresholds (ft/s^2, a slip, s) and its
    // slow build's pulses in controller periods
    double deceleration = 0, acceleration = 0, accelerationHigh = 0, slip = 0, slope = 0;
    double holdTime = 0;
    long pulseBuild = 1, pulseHold = 0;
    // the PI controller's gains, and the pressure rate of a whole command
    double proportional = 0, integral = 0, fullRate = 1;
    // the sensor: teeth (0 none), noise (rad/s, 0 none), seed
    long teeth = 0;
    double noise = 0;
    std::uint64_t seed = 0;

    bool sensor() const { return teeth > 0 || noise > 0; }
};

inline AbsControl absControl(const ModelParameters& p, long controlEvery) {
    AbsControl c;
    c.kind = static_cast<ControllerKind>(static_cast<int>(p.controller));
    c.step = p.integratorStep;
    c.period = c.step * static_cast<double>(controlEvery);
    c.radius = p.wheelRadius;
    c.deceleration = p.ruleDeceleration, c.acceleration = p.ruleAcceleration;
    c.accelerationHigh = p.ruleAccelerationHigh, c.slip = p.ruleSlip;
    c.slope = p.ruleReferenceSlope, c.holdTime = p.ruleHoldTime;
    // whole periods, the nearest, at least one of building, at most 10^9
    const auto periods = [&](float seconds) {
        const double n = std::floor(seconds / c.period + 0.5);
        return n >= 0 && n < 1e9 ? static_cast<long>(n) : n >= 0 ? 1000000000L : 0L;
    };
    c.pulseBuild = std::max(1L, periods(p.rulePulseBuild));
    c.pulseHold = periods(p.rulePulseHold);
    c.proportional = p.piProportional, c.integral = p.piIntegral;
    c.fullRate = p.pressureLagSteadyGain;
    c.teeth = static_cast<long>(p.wheelSpeedTeeth);
    c.noise = p.wheelSpeedNoise;
    c.seed = static_cast<std::uint64_t>(p.noiseSeed);
    return c;
}

// What the sensor and the controller keep from one step to the next, in
// double; all 0 at the start.
struct AbsState {
    // the sensor: started; the angle turned since the last tooth; the time
    // since it and the last tooth interval, s; the speed measured this step
    std::int32_t sensing = 0;
    double angle = 0, sinceTooth = 0, interval = 0, measured = 0;
    // the controller: started; its phase, the periods in a slow build and
    // whether the wheel passed +a since the dump; the reference speed and
    // the wheel's circumferential speed at the last period, ft/s; the time
    // in the phase, s; the slip error at the last period
    std::int32_t controlling = 0, phase = 0, pulse = 0, passed = 0, dumped = 0;
    double reference = 0, lastSpeed = 0, timer = 0, lastError = 0;
};

// The rule-based controller's phases and the command of each: build the
// pressure (+1), hold it (0), dump it (-1), or build it in pulses.
enum RulePhase : std::int32_t {
    ruleBuild,      // until the wheel decelerates beyond -a
    ruleHold,       // until the slip passes its threshold, or the wheel recovers
    ruleDump,       // while beyond -a, or beyond the slip threshold and still slowing
    ruleRecover,    // while the wheel spins up
    ruleBuildFast,  // while the wheel accelerates beyond +A
    ruleBuildSlow,  // in pulses, until the wheel decelerates beyond -a
};

namespace absControlDetail {

// The wheel's noise at step, in standard deviations.
inline double noiseAt(std::uint64_t seed, long step) {
    return counterRandom::standardNormal(seed, static_cast<std::uint64_t>(step), 0, 0);
}

}  // namespace absControlDetail

// The wheel speed the controllers see on step (counted from 1), from the
// true wheel speed of the step: the true speed without a sensor; with
// teeth, the tooth angle over the last tooth interval, or over the time
// since the last tooth where that is longer (the wheel is at most that
// fast), from the teeth up to the step's start; with noise, that plus the
// noise, and never below 0. Then the wheel turns at its speed over the
// step, each tooth it passes timed within the step.
inline double senseWheel(const AbsControl& c, AbsState& s, float wheelSpeed, long step) {
    const double w = wheelSpeed;
    if (!c.sensor()) return s.measured = w;
    constexpr double turn = 6.28318530717958647693;
    const double tooth = c.teeth > 0 ? turn / static_cast<double>(c.teeth) : 0;
    if (c.teeth > 0 && s.sensing == 0) {
        // rolling at its speed before the step, as if for ever
        s.interval = w > 0 ? tooth / w : HUGE_VAL;
        s.sinceTooth = 0, s.angle = 0;
    }
    s.sensing = 1;
    double measured = w;
    if (c.teeth > 0) {
        measured = tooth / (s.interval > s.sinceTooth ? s.interval : s.sinceTooth);
        const double before = s.angle;
        s.angle = before + w * c.step;
        if (s.angle >= tooth) {
            // the teeth passed, counted so that what is left is below one
            double teeth = std::floor(s.angle / tooth);
            if (teeth * tooth > s.angle) teeth -= 1;
            if ((teeth + 1) * tooth <= s.angle) teeth += 1;
            // the last tooth passed, the time after the step's start
            const double last = (teeth * tooth - before) / w;
            s.interval = teeth >= 2 ? tooth / w : s.sinceTooth + last;
            s.sinceTooth = c.step - last;
            s.angle -= teeth * tooth;
        } else {
            s.sinceTooth += c.step;
        }
    }
    if (c.noise > 0) {
        measured += c.noise * absControlDetail::noiseAt(c.seed, step);
        if (measured < 0) measured = 0;
    }
    return s.measured = measured;
}

// The slip the controllers see where there is a sensor: the slip group's
// slip with the measured wheel speed, gain x (1 - measured / vehicle
// angular speed), rounded once.
inline float sensedSlip(const AbsState& s, float gain, float vehicleAngularSpeed) {
    return static_cast<float>(static_cast<double>(gain) *
                              (1.0 - s.measured / static_cast<double>(vehicleAngularSpeed)));
}

// The rule-based controller's command on a period, from the wheel speed
// it sees.
inline float ruleCommand(const AbsControl& c, AbsState& s) {
    const double T = c.period;
    const double speed = s.measured * c.radius;
    if (s.controlling == 0) {
        s.controlling = 1;
        s.reference = s.lastSpeed = speed;
        s.phase = ruleBuild;
    }
    const double a = (speed - s.lastSpeed) / T;  // the wheel's circumferential acceleration
    s.lastSpeed = speed;
    const double ramp = s.reference - c.slope * T;
    s.reference = speed > ramp ? speed : ramp;
    if (s.reference < 0) s.reference = 0;
    const double slip = s.reference > 0 ? 1.0 - speed / s.reference : 0.0;
    s.timer += T;

    const bool slowing = a < -c.deceleration;
    std::int32_t next = s.phase;
    switch (s.phase) {
        case ruleBuild:
            if (slowing) next = ruleHold;
            break;
        case ruleHold:
            if (slip > c.slip) {
                next = ruleDump;
            } else if (!slowing) {
                next = s.dumped != 0 ? ruleBuildSlow : ruleBuild;
            }
            break;
        case ruleDump:
            s.dumped = 1;
            if (!slowing && (slip <= c.slip || a >= 0))
                next = ruleRecover, s.passed = 0, s.timer = 0;
            break;
        case ruleRecover:
            if (a > c.accelerationHigh) {
                next = ruleBuildFast;
            } else if (a > c.acceleration) {
                s.passed = 1;
            } else if (s.passed != 0) {
                next = ruleBuildSlow;
            } else if (s.timer >= c.holdTime) {
                next = slip > c.slip ? ruleDump : ruleBuildSlow;
            }
            break;
        case ruleBuildFast:
            if (a <= c.accelerationHigh) next = ruleRecover, s.passed = 1;
            break;
        case ruleBuildSlow:
            if (slowing) next = ruleDump;
            break;
    }
    if (next == ruleBuildSlow && s.phase != ruleBuildSlow) s.pulse = 0;
    s.phase = next;
    switch (next) {
        case ruleBuild:
        case ruleBuildFast:
            return 1.0f;
        case ruleDump:
            return -1.0f;
        case ruleBuildSlow: {
            const bool building = s.pulse % (c.pulseBuild + c.pulseHold) < c.pulseBuild;
            ++s.pulse;
            return building ? 1.0f : 0.0f;
        }
        default:
            return 0.0f;
    }
}

// The PI controller's command on a period: the change of kp e + ki
// (integral of e) over the period at the full rate, within -1 to 1, and 0
// where the pressure stands at a limit it would push beyond.
inline float piCommand(const AbsControl& c, AbsState& s, float slipError, float pressure,
                       float pressureMin, float pressureMax) {
    const double e = slipError;
    if (s.controlling == 0) s.controlling = 1, s.lastError = e;
    double u =
        (c.proportional * (e - s.lastError) + c.integral * c.period * e) / (c.fullRate * c.period);
    s.lastError = e;
    if (u > 1.0) u = 1.0;
    if (u < -1.0) u = -1.0;
    if ((u > 0 && pressure >= pressureMax) || (u < 0 && pressure <= pressureMin)) u = 0;
    return static_cast<float>(u);
}

// The command of the chosen controller on a period, where it is not the
// bang-bang's: command is the bang-bang's on entry, which stays where the
// controller has handed over to plain braking.
inline void absCommand(const AbsControl& c, AbsState& s, float& command, float slipError,
                       float pressure, float pressureMin, float pressureMax, bool handedOver) {
    if (c.kind == ControllerKind::bangBang || handedOver) return;
    command = c.kind == ControllerKind::ruleBased
                  ? ruleCommand(c, s)
                  : piCommand(c, s, slipError, pressure, pressureMin, pressureMax);
}

}  // namespace tarvel

// The project's own code names these unqualified as well: its targets are
// built with TARVEL_GLOBAL_MODEL_NAMES (tarvel_target). A program of another
// project names them in the namespace, tarvel::ModelParameters.
#ifdef TARVEL_GLOBAL_MODEL_NAMES
using namespace tarvel;  // NOLINT: the project's own code only
#endif
