// Figures an engineer checks a stop against: the same scenario with the
// wheel locked, the bounds that friction and the brake's pressure ramp set,
// and what the stop made of them. In the model's units (ft, s).
#pragma once

#include <functional>
#include <string>

#include "model/ModelParameters.hpp"
#include "sim/Summary.hpp"

namespace sim {

// NaN for a figure that does not apply (a run that did not stop, a bound
// the scenario has no sense for).
struct StopFigures {
    double peakFriction;  // the largest coefficient of the table, or the curve's peak
    // the deceleration per unit of friction, -inverse_mass x wheel_load
    // (g / 4 for the model: a whole car braked through one wheel)
    double frictionDeceleration;
    // v0^2 / (2 mu_peak g_eff): no stop on this surface is shorter
    double peakBound;
    // The same, with the braking force rising as the brake pressure ramps
    // up (at the lag's steady rate, from initial_pressure, to its limit)
    // and held at the peak friction from there: the wheel's inertia and
    // the controller aside, the shortest stop this brake gives.
    double rampIdeal;
    double lockedDistance;    // the stop with the brake applied and never released
    double meanDeceleration;  // v0 / stop time
    // The mean deceleration from 0.8 v0 to 0.1 v0, (v1^2 - v2^2) / (2 (s2 - s1)),
    // over the peak friction's mu_peak g_eff.
    double adhesionUtilisation;
    double absGain;  // 1 - distance / lockedDistance: the share of the locked stop saved
    // The brake's cycles a second up to the stop: each fall of the brake
    // pressure by a tenth of the peak it rose to (a dump; smaller wobbles
    // are none), over the stop time.
    double pressureCycles;
};

// Every figure NaN.
StopFigures noFigures();

// The figures of a run's summary; the locked-wheel run is the same
// scenario with desired_slip 1 under the bang-bang controller on the true
// slip (the command stays on until the wheel locks, then holds the
// pressure), for at most maxSteps steps. It asks
// goOn() at the cadence of Run::advance whether to go on (a stop signal,
// a cancelled sweep): when it says no, the locked-wheel figures are NaN.
StopFigures stopFigures(const ModelParameters& parameters, const StopSummary& summary,
                        long maxSteps, const std::function<bool()>& goOn = nullptr);

// What a step cannot integrate in a scenario, for one line on standard
// error before it runs, or "" where it can: a step above the bound of the
// wheel's explicit step, h N k (R^2 / I + 1 / m) / 2 in speed, k the
// friction's slope at slip 0, when that bound lies above half the start
// speed and above the hand-over to plain braking (the stop is then mostly
// an artifact of the step); and in the model's own single-precision states,
// a step whose increments of the speed at the peak friction are below 16
// units in the last place of the start speed, or of the distance below 16
// of the distance the peak friction stops in (so that they round away).
// Besides, after "; " where both are said: a valve delay that is no whole
// number of the controller's samples, and the number it is taken as.
std::string stepWarning(const ModelParameters& parameters, bool doubleStates);
// Whether there is one, without the text: cheap enough for every scenario
// of a sweep.
bool stepUnfit(const ModelParameters& parameters, bool doubleStates);

// The figures for a reader, one a line, to follow summaryText; and as the
// members of a JSON object (",\"locked_distance\":...", NaN as null), to
// go before the closing brace of summaryJson.
std::string figuresText(const StopFigures& figures, Units units = Units::model);
std::string figuresJson(const StopFigures& figures, Units units = Units::model);

}  // namespace sim
