#include "sim/Figures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/NumberText.hpp"
#include "sim/Run.hpp"

namespace sim {

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

// The largest friction of the table, or of the curve over slip 0 to 1 (by
// 10^-5, at standstill, where Burckhardt's speed term is largest).
double peakOf(const ModelParameters& p) {
    const FrictionCurve curve = frictionCurve(p);
    if (curve.kind != FrictionCurveKind::table) {
        double peak = curveFriction(curve, 0.0f, 0.0f);
        for (int i = 1; i <= 100000; ++i)
            peak = std::max<double>(peak, curveFriction(curve, i * 1e-5f, 0.0f));
        return peak;
    }
    const FrictionTable& table = p.friction;
    double peak = table.friction[0];
    for (int i = 1; i < table.count; ++i) peak = std::max<double>(peak, table.friction[i]);
    return peak;
}

// The friction's slope at slip 0: the table's first segment, or the curve's
// over its first 10^-4 of slip.
double slopeAtZero(const ModelParameters& p) {
    const FrictionCurve curve = frictionCurve(p);
    if (curve.kind != FrictionCurveKind::table) return curveFriction(curve, 1e-4f, 0.0f) / 1e-4;
    const FrictionTable& t = p.friction;
    if (t.count < 2) return 0;
    return (static_cast<double>(t.friction[1]) - t.friction[0]) /
           (static_cast<double>(t.slip[1]) - t.slip[0]);
}

// The unit in the last place of a single at x.
double ulpAt(double x) {
    const float f = static_cast<float>(x);
    return static_cast<double>(std::nextafter(f, HUGE_VALF)) - f;
}

// What a step cannot integrate, and the figures that say so.
struct StepCheck {
    enum { fit, unstable, rounding } problem = fit;
    double bound = 0;         // the speed below which the wheel's step is unstable
    double deceleration = 0;  // at the peak friction
    double distance = 0;      // that the peak friction stops in
};

StepCheck checkStep(const ModelParameters& p, bool doubleStates) {
    StepCheck c;
    const double h = p.integratorStep, v0 = p.initialVehicleSpeed;
    const double load = p.wheelLoad, radius = p.wheelRadius;
    const double reach = radius * radius * p.inverseInertia - p.inverseMass;
    c.bound = h * load * slopeAtZero(p) * reach / 2;
    if (c.bound > 0.5 * v0 && c.bound > p.absCutoffSpeed && v0 > 0) {
        c.problem = StepCheck::unstable;
        return c;
    }
    if (doubleStates || !(v0 > 0)) return c;
    c.deceleration = -p.inverseMass * load * peakOf(p);
    if (!(c.deceleration > 0)) return c;
    c.distance = v0 * v0 / (2 * c.deceleration);
    if (h * c.deceleration < 16 * ulpAt(v0) || h * v0 < 16 * ulpAt(c.distance))
        c.problem = StepCheck::rounding;
    return c;
}

}  // namespace

bool stepUnfit(const ModelParameters& p, bool doubleStates) {
    return checkStep(p, doubleStates).problem != StepCheck::fit;
}

namespace {

std::string stepLimit(const ModelParameters& p, bool doubleStates) {
    const StepCheck c = checkStep(p, doubleStates);
    const double h = p.integratorStep, v0 = p.initialVehicleSpeed;
    const std::string step = "integrator_step " + shortestDecimal(p.integratorStep) + " s: ";
    switch (c.problem) {
        case StepCheck::fit:
            break;
        case StepCheck::unstable:
            return step + "below " + sixDigits(c.bound) +
                   " ft/s the wheel's explicit step is unstable on this surface (h N k (R^2 / I + "
                   "1 / m) / 2), more than half the start speed of " +
                   sixDigits(v0) + " ft/s: take a step below " + sixDigits(h * 0.5 * v0 / c.bound) +
                   " s, as the study preset's 0.001 (tools/scenario/examples/study.toml)";
        case StepCheck::rounding:
            return step + "the model's single-precision states take increments of " +
                   sixDigits(h * c.deceleration) + " ft/s on a speed of " + sixDigits(v0) +
                   " and " + sixDigits(h * v0) + " ft on a distance of up to " +
                   sixDigits(c.distance) +
                   ", within 16 units in their last place: a finer step loses more than it "
                   "gains; a study choice keeps the states in double (the study preset, "
                   "tools/scenario/examples/study.toml)";
    }
    return "";
}

// A valve delay that is no whole number of the controller's samples.
std::string valveRounding(const ModelParameters& p) {
    if (!(p.valveDelay > 0.0f)) return "";
    const long every = controlSteps(p.integratorStep, p.controllerPeriod);
    const long samples = valveSamples(p.integratorStep, p.controllerPeriod, p.valveDelay);
    const double sample = static_cast<double>(p.integratorStep) * every,
                 taken = static_cast<double>(samples) * sample;
    if (std::fabs(taken - p.valveDelay) <= 1e-6 * p.valveDelay) return "";
    return "valve_delay " + shortestDecimal(p.valveDelay) + " s is not a whole number of the " +
           (every > 1 ? "controller's periods" : "integrator's steps") + " of " +
           sixDigits(sample) + " s: taken as " + std::to_string(samples) + " of them, " +
           sixDigits(taken) + " s";
}

}  // namespace

std::string stepWarning(const ModelParameters& p, bool doubleStates) {
    const std::string step = stepLimit(p, doubleStates), valve = valveRounding(p);
    return step.empty() ? valve : valve.empty() ? step : step + "; " + valve;
}

namespace {

// The distance to standstill from v0 under a deceleration that rises from
// a0 at the rate jerk up to cap and stays there.
double rampedDistance(double v0, double a0, double jerk, double cap) {
    if (!(cap > 0)) return none;
    a0 = std::min(a0, cap);
    const double ramp = jerk > 0 ? (cap - a0) / jerk : 0;
    if (ramp > 0 && v0 <= a0 * ramp + jerk * ramp * ramp / 2) {  // it stops within the ramp
        const double t = (-a0 + std::sqrt(a0 * a0 + 2 * jerk * v0)) / jerk;
        return v0 * t - a0 * t * t / 2 - jerk * t * t * t / 6;
    }
    if (!(jerk > 0) && a0 < cap) return none;  // the force never reaches its limit
    const double v = v0 - a0 * ramp - jerk * ramp * ramp / 2;
    return v0 * ramp - a0 * ramp * ramp / 2 - jerk * ramp * ramp * ramp / 6 + v * v / (2 * cap);
}

double lockedWheelDistance(ModelParameters p, long maxSteps, const std::function<bool()>& goOn) {
    p.desiredSlip = 1.0f;
    // whatever the scenario's controller and sensor: the bang-bang on the
    // true slip, which never releases the brake
    p.controller = 0.0f, p.wheelSpeedTeeth = 0.0f, p.wheelSpeedNoise = 0.0f;
    Run run(p, maxSteps);
    run.advance(
        maxSteps,
        [](long, const TracedPorts& ports) { return ports[column("vehicle_speed")] != 0; },
        [&](long) { return !goOn || goOn(); });
    return run.summary().stopped() ? run.summary().stoppingDistance : none;
}

// The pressure's cycles of the run up to step: each fall of the brake
// pressure below nine tenths of the peak it rose to; NaN where goOn said no.
double pressureCycles(const ModelParameters& p, long steps, const std::function<bool()>& goOn) {
    Run run(p);
    long cycles = 0;
    float last = 0, peak = 0;
    bool rising = false;
    const bool whole = run.advance(
        steps,
        [&](long, const TracedPorts& ports) {
            const float pressure = ports[column("brake_pressure")];
            if (pressure > last) {
                rising = true, peak = pressure;
            } else if (rising && pressure < 0.9 * peak) {
                ++cycles, rising = false;
            }
            last = pressure;
            return true;
        },
        [&](long) { return !goOn || goOn(); });
    return whole ? static_cast<double>(cycles) : none;
}

}  // namespace

StopFigures noFigures() {
    return {none, none, none, none, none, none, none, none, none};
}

StopFigures stopFigures(const ModelParameters& p, const StopSummary& s, long maxSteps,
                        const std::function<bool()>& goOn) {
    StopFigures f;
    const double v0 = p.initialVehicleSpeed;
    f.peakFriction = peakOf(p);
    f.frictionDeceleration = -static_cast<double>(p.inverseMass) * p.wheelLoad;
    const double peakDeceleration = f.peakFriction * f.frictionDeceleration;
    f.peakBound = peakDeceleration > 0 ? v0 * v0 / (2 * peakDeceleration) : none;

    // the braking force is the brake torque over the radius while the tyre
    // holds it; the pressure rises at the lag's steady rate gain / (1 - pole)
    const double perPressure =
        -static_cast<double>(p.inverseMass) * p.brakeGain / static_cast<double>(p.wheelRadius);
    // (its steady gain where the pole rounds to 1: a step far below the lag's time constant)
    const double pole = p.pressureLagPole,
                 rate = pole < 1.0 ? p.pressureLagGain / (1.0 - pole) : p.pressureLagSteadyGain;
    const double cap = std::min(peakDeceleration, perPressure * p.pressureMax);
    f.rampIdeal = perPressure > 0 && rate > 0
                      ? rampedDistance(v0, perPressure * p.initialPressure, perPressure * rate, cap)
                      : none;

    f.lockedDistance = lockedWheelDistance(p, maxSteps, goOn);
    const bool stopped = s.stopped();
    f.meanDeceleration =
        stopped && s.vehicleStopStep > 1 ? v0 / s.clock.seconds(s.vehicleStopStep) : none;
    const StopSummary::Mark &fast = s.fastMark, &slow = s.slowMark;
    f.adhesionUtilisation =
        stopped && fast.step != 0 && slow.step > fast.step && peakDeceleration > 0
            ? (double(fast.speed) * fast.speed - double(slow.speed) * slow.speed) /
                  (2 * (double(slow.distance) - fast.distance)) / peakDeceleration
            : none;
    f.absGain = stopped ? 1 - s.stoppingDistance / f.lockedDistance : none;
    f.pressureCycles =
        stopped && s.vehicleStopStep > 1
            ? pressureCycles(p, s.vehicleStopStep, goOn) / s.clock.seconds(s.vehicleStopStep)
            : none;
    return f;
}

namespace {

// A figure to a reader's precision: six digits, "none" for NaN.
std::string shown(double value, const char* unit) {
    if (std::isnan(value)) return "none";
    return sixDigits(value) + unit;
}

std::string json(double value) {
    return std::isfinite(value) ? shortestDecimal(static_cast<float>(value)) : "null";
}

}  // namespace

// The figures of lengths and accelerations in units.
StopFigures inUnits(StopFigures f, Units units) {
    const double ft = units == Units::si ? footInMetres : 1.0;
    for (double* length : {&f.frictionDeceleration, &f.peakBound, &f.rampIdeal, &f.lockedDistance,
                           &f.meanDeceleration})
        *length *= ft;
    return f;
}

std::string figuresText(const StopFigures& figures, Units units) {
    const StopFigures f = inUnits(figures, units);
    const std::string ft = std::string(" ") + unitName("ft", units),
                      acceleration = std::string(" ") + unitName("ft/s^2", units);
    std::string text;
    text +=
        "locked wheel:      " + shown(f.lockedDistance, ft.c_str()) + ", brake never released\n";
    text += "ABS gain:          " + shown(100 * f.absGain, "%") + " of the locked-wheel distance\n";
    text += "peak bound:        " + shown(f.peakBound, ft.c_str()) + ", v0^2 / (2 x " +
            shown(f.peakFriction, "") + " x " +
            shown(f.frictionDeceleration, acceleration.c_str()) + ")\n";
    text += "ramp-limited:      " + shown(f.rampIdeal, ft.c_str()) +
            ", the peak bound behind the brake's pressure ramp\n";
    text += "mean deceleration: " + shown(f.meanDeceleration, acceleration.c_str()) +
            ", v0 / stop time\n";
    text += "adhesion used:     " + shown(100 * f.adhesionUtilisation, "%") +
            " of the peak, from 0.8 v0 to 0.1 v0\n";
    text += "pressure cycles:   " + shown(f.pressureCycles, " a second") +
            ", falls of the brake pressure by a tenth from a peak\n";
    return text;
}

std::string figuresJson(const StopFigures& figures, Units units) {
    const StopFigures f = inUnits(figures, units);
    return ",\"locked_distance\":" + json(f.lockedDistance) + ",\"abs_gain\":" + json(f.absGain) +
           ",\"peak_friction\":" + json(f.peakFriction) +
           ",\"friction_deceleration\":" + json(f.frictionDeceleration) +
           ",\"peak_bound\":" + json(f.peakBound) + ",\"ramp_limited\":" + json(f.rampIdeal) +
           ",\"mean_deceleration\":" + json(f.meanDeceleration) +
           ",\"adhesion_utilisation\":" + json(f.adhesionUtilisation) +
           ",\"pressure_cycles\":" + json(f.pressureCycles);
}

}  // namespace sim
