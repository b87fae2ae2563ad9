// The parameters of the braking model as one plain record. The defaults are
// the values Tarvel_topLevel::initialize() stores, bit for bit.
//
// A user sets every field; six of them follow from others in the model and
// are recomputed by whoever changes those (the scenario reader does, for a
// derived value it was not given):
//   inverseRadius     = 1 / wheelRadius                      (0.8 = 1 / 1.25)
//   inverseMass       = -1 / mass                            (-0.02 = -1 / 50)
//   inverseInertia    = 1 / wheelInertia                     (0.2 = 1 / 5)
//   initialWheelSpeed = initialVehicleSpeed * inverseRadius  (70.4 = 88 * 0.8:
//                       the wheel starts rolling without slip)
//   pressureLagPole   = exp(-integratorStep / pressureLagTimeConstant)
//   pressureLagGain   = pressureLagSteadyGain * (1 - exp(-integratorStep /
//                       pressureLagTimeConstant))
// so that a scenario that changes the step keeps the lag's dynamics. The
// first four are single-precision operations of exact operands, the last two
// are evaluated relative to the model's own coefficients (see lagPole), so
// all six give the defaults' bits; rollingWheelSpeed, reciprocalRadius,
// negativeReciprocalMass, reciprocalInertia, lagPole and lagGain below
// compute them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "velkorLib/velkorLib.hpp"

namespace tarvel {

// Friction coefficient over relative slip: count points, breakpoints
// increasing; entries from count on are 0.
struct FrictionTable {
    std::int32_t count = 21;
    float slip[velkorLib::arrayCapacity] = {0.0f, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f,
                                            0.4f, 0.45f, 0.5f, 0.55f, 0.6f, 0.65f, 0.7f, 0.75f,
                                            0.8f, 0.85f, 0.9f, 0.95f, 1.0f, 0.0f,  0.0f, 0.0f};
    float friction[velkorLib::arrayCapacity] = {
        0.0f,  0.4f,  0.8f,  0.97f, 1.0f,  0.98f, 0.96f, 0.94f, 0.92f, 0.9f, 0.88f, 0.855f,
        0.83f, 0.81f, 0.79f, 0.77f, 0.75f, 0.73f, 0.72f, 0.71f, 0.7f,  0.0f, 0.0f,  0.0f};
};

// The step the pressure lag is taken at: the controller's period where one
// is set, else the integrators' step.
inline float lagStep(float integratorStep, float controllerPeriod) {
    return controllerPeriod > 0.0f ? controllerPeriod : integratorStep;
}

// The integrator steps in a controller period: the nearest whole number.
inline long controlSteps(float integratorStep, float controllerPeriod) {
    if (!(controllerPeriod > 0.0f)) return 1;
    return std::max(1L, std::lround(static_cast<double>(controllerPeriod) / integratorStep));
}

// The valve's dead time in the controller's samples (its periods, or the
// integrators' steps where it has none): the nearest whole number, up to
// the most the valve holds.
constexpr long valveCapacity = 1024;
inline long valveSamples(float integratorStep, float controllerPeriod, float valveDelay) {
    if (!(valveDelay > 0.0f)) return 0;
    const double sample =
        static_cast<double>(integratorStep) * controlSteps(integratorStep, controllerPeriod);
    const double samples = std::round(valveDelay / sample);
    if (!(samples >= 0.0)) return 0;  // a step of 0 or below, as the API may be given
    return samples < valveCapacity ? static_cast<long>(samples) : valveCapacity;
}

// The model's own pressure lag: its coefficients at its own step, and the
// continuous values they stand for, tau = -0.05 / ln 0.006738 = 0.0100000159
// s and K = 99.33 / (1 - 0.006738) = 100.0038276 per second, each held as
// the single nearest it (a relative 3e-8 and 2e-8 off).
namespace modelLag {
constexpr float step = 0.05f, pole = 0.006738f, gain = 99.33f;
constexpr float timeConstant = 0.010000016f, steadyGain = 100.00383f;
}  // namespace modelLag

struct ModelParameters {
    // starting state
    float initialVehicleSpeed = 88.0f;  // vehicle speed
    float initialWheelSpeed = 70.4f;    // wheel angular speed; follows, see above
    float initialPressure = 0.0f;       // brake pressure

    // controller: bang-bang on desired slip - slip, into a first-order lag
    // (rate = lagGain * command + lagPole * previous rate) and an integrator
    float desiredSlip = 0.2f;
    float slipGain = 1.0f;                   // slip into the comparison
    float pressureLagGain = modelLag::gain;  // follows, see above
    float pressureLagPole = modelLag::pole;  // follows, see above
    // the lag in continuous time, tau dr/dt = K command - r
    float pressureLagTimeConstant = modelLag::timeConstant;  // tau
    float pressureLagSteadyGain = modelLag::steadyGain;      // K
    float brakeGain = 1.0f;                                  // brake torque per unit of pressure

    // vehicle and wheel
    float wheelRadius = 1.25f;    // friction force into tyre torque
    float inverseRadius = 0.8f;   // vehicle speed into angular speed; follows, see above
    float wheelLoad = 402.25f;    // friction coefficient into friction force
    float mass = 50.0f;           // the mass the wheel brakes
    float inverseMass = -0.02f;   // friction force into vehicle acceleration; follows -1 / mass
    float wheelInertia = 5.0f;    // the wheel's moment of inertia
    float inverseInertia = 0.2f;  // net wheel torque into angular acceleration; follows 1 / inertia
    FrictionTable friction;

    // limits
    float pressureMax = 1500.0f, pressureMin = 0.0f;
    float wheelSpeedMax = 1000.0f, wheelSpeedMin = 0.0f;
    float vehicleSpeedMax = 1000.0f, vehicleSpeedMin = 0.0f;

    // the step of the four integrators (pressure, wheel and vehicle speed,
    // distance): out += integratorStep * in
    float integratorStep = 0.05f;

    // added to the vehicle angular speed while it is near zero, so that the
    // slip quotient stays finite at standstill (the single 0x257ffea4)
    float epsilon = 2.2204e-16f;

    // Choices of a study (model/StudyStep.hpp): 0 is the model's own way,
    // any other runs the study schedule.
    float integratorLimits = 0.0f;   // 0: outputs clamped, states wind up; 1: states clamped
    float absCutoffSpeed = 0.0f;     // plain braking below this vehicle speed; 0: none
    float frictionExtension = 0.0f;  // outside the table: 0 linear, 1 held, 2 mirrored
    // The controller's period, a whole multiple of integratorStep: the slip
    // error, the bang-bang command and the pressure lag are taken once a
    // period (the lag's coefficients then follow the period), the
    // integrators sub-step within it. 0: every step.
    float controllerPeriod = 0.0f;

    // The friction: 0 the table above (friction_extension applies to it), 1
    // Burckhardt's curve, 2 the magic formula (model/FrictionCurves.hpp),
    // each evaluated at the slip. The defaults are dry asphalt's, as in
    // sim/surfaces.toml; c4 in s/ft (0.02 s/m = 0.006096 s/ft).
    float frictionCurve = 0.0f;
    float burckhardtC1 = 1.2801f, burckhardtC2 = 23.99f, burckhardtC3 = 0.52f,
          burckhardtC4 = 0.006096f;
    float magicB = 18.43f, magicC = 1.65f, magicD = 1.0588f, magicE = 0.614f;

    // The plant beyond the tyre and the brake, each a study's (model/StudyStep.hpp);
    // 0 is none, the model's.
    //
    // Forces on the vehicle besides the friction: aerodynamic drag 1/2
    // airDensity dragArea v^2, dragArea the drag coefficient times the frontal
    // area of the wheel's share of the vehicle (a quarter of a car's); rolling
    // resistance rollingResistance x the load; and on a road of roadGrade
    // (rise over run, positive uphill, the angle atan of it) the weight's
    // component along it, wheelLoad sin, with the load taking its cosine.
    // The weight is the static wheel load: the quarter car's mass times g.
    float dragArea = 0.0f;             // ft^2
    float airDensity = 0.0023768924f;  // slug/ft^3: 1.225 kg/m^3, sea level
    float rollingResistance = 0.0f;
    float roadGrade = 0.0f;
    // Load transfer: the wheel load follows the braking quasi-statically, up
    // on the front axle and down on the rear by the car's mass (four quarter
    // cars) times the deceleration its tyres give it times cgHeight /
    // wheelbase, shared between the axle's two wheels. The wheel takes its
    // load; the vehicle takes the friction at the wheel's share of the car's
    // weight, as if the other wheels braked alike each at its own load. 0:
    // no transfer.
    float cgHeight = 0.0f;        // ft
    float wheelbase = 8.858268f;  // ft: 2.7 m
    float axle = 0.0f;            // 0 front, 1 rear
    // The actuator: the pressure's rate of change at most pressureBuildRate
    // up and pressureDumpRate down (0: no limit), and the command reaching
    // the valve valveDelay later, a whole number of the controller's samples.
    float pressureBuildRate = 0.0f;  // lbf ft/s
    float pressureDumpRate = 0.0f;   // lbf ft/s
    float valveDelay = 0.0f;         // s

    // --- The controller and the wheel-speed sensor (a study's choices,
    // model/AbsControl.hpp). ---
    // 0 bang-bang (the model's), 1 rule-based, 2 proportional-integral.
    float controller = 0.0f;
    // The rule-based controller's thresholds on the wheel's circumferential
    // acceleration (radius x angular acceleration), each a magnitude: -a
    // (3 g), +a (1 g), +A (10 g); on the slip from its reference speed; the
    // reference speed's largest fall (1.3 g); how long it holds after a dump
    // before it looks again; and the pulses of its slow build.
    float ruleDeceleration = 96.52f, ruleAcceleration = 32.17f, ruleAccelerationHigh = 321.7f;
    float ruleSlip = 0.1f;
    float ruleReferenceSlope = 41.83f;
    float ruleHoldTime = 0.02f, rulePulseBuild = 0.002f, rulePulseHold = 0.01f;
    // The proportional-integral controller's gains: pressure per unit of
    // slip error, and per unit of slip error and second.
    float piProportional = 2000.0f, piIntegral = 100000.0f;
    // The wheel-speed sensor: a toothed wheel of this many teeth (0: the
    // true speed), and Gaussian noise of this standard deviation (0: none)
    // drawn from the seed and the step.
    float wheelSpeedTeeth = 0.0f, wheelSpeedNoise = 0.0f, noiseSeed = 0.0f;
};

inline float reciprocalRadius(float wheelRadius) {
    return 1.0f / wheelRadius;
}

// -1 / mass and 1 / inertia, each one single operation of exact operands:
// -0.02 and 0.2, the model's own, from its 50 and 5.
inline float negativeReciprocalMass(float mass) {
    return -1.0f / mass;
}

inline float reciprocalInertia(float inertia) {
    return 1.0f / inertia;
}

inline float rollingWheelSpeed(float vehicleSpeed, float inverseRadius) {
    return vehicleSpeed * inverseRadius;
}

// exp(-step / timeConstant) in double, as the model's pole raised to
// (step / 0.05) (tau0 / timeConstant), tau0 the single above: the same
// function to a relative 3e-8 in the exponent, and one that gives the
// model's own pole, bit for bit, at its own step and time constant. The
// exponent and the power are each one double operation; the result is
// rounded to single once, by lagPole.
inline double lagPoleExact(float step, float timeConstant) {
    const double exponent = (static_cast<double>(step) / modelLag::step) *
                            (static_cast<double>(modelLag::timeConstant) / timeConstant);
    return std::pow(static_cast<double>(modelLag::pole), exponent);
}

inline float lagPole(float step, float timeConstant) {
    return static_cast<float>(lagPoleExact(step, timeConstant));
}

// steadyGain (1 - pole), relative to the model's gain in the same way: the
// model's 99.33 at its own step, time constant and gain.
inline float lagGain(float step, float timeConstant, float steadyGain) {
    const double share = (1.0 - lagPoleExact(step, timeConstant)) / (1.0 - modelLag::pole);
    return static_cast<float>(static_cast<double>(modelLag::gain) *
                              (static_cast<double>(steadyGain) / modelLag::steadyGain) * share);
}

}  // namespace tarvel

// The project's own code names these unqualified as well: its targets are
// built with TARVEL_GLOBAL_MODEL_NAMES (tarvel_target). A program of another
// project names them in the namespace, tarvel::ModelParameters.
#ifdef TARVEL_GLOBAL_MODEL_NAMES
using namespace tarvel;  // NOLINT: the project's own code only
#endif
