// The table of variables: every parameter of a scenario and every traced
// column of a run, each once, with its unit and what it is. The scenario
// reader, its checks and messages, the CSV header and rows, the programs'
// help, the sweep's columns and the Python module all go through these
// tables: adding a parameter is its field in ModelParameters and a row
// here; adding a column is a row.
//
// The units are the model's own, a coherent US customary set: feet,
// seconds, slugs and pounds-force (88 ft/s is 60 mph; the wheel load
// 402.25 lbf is a quarter of 50 slug times 32.18 ft/s^2).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "model/ModelParameters.hpp"
#include "model/Tarvel_topLevel.hpp"

namespace sim {

// The model's names, unqualified in the simulation layer.
using namespace tarvel;

// What a parameter's own value must be, besides finite.
enum class Rule {
    any,
    positive,      // above 0
    notNegative,   // 0 or more
    notPositive,   // 0 or less
    unitInterval,  // 0 to 1
    timeStep,      // 1e-30 to below 1e9 s: the time column writes these exactly
    wholeNumber,   // 0, 1, 2, ... up to 2^24, where a single holds every one
};

struct Parameter {
    const char* key;
    float ModelParameters::*field;
    const char* unit;  // "" for none
    const char* description;
    Rule rule = Rule::any;
    const char* why = nullptr;  // said after a failed rule, or nothing
    // A starting value lies within two limits, a lower limit is not above its
    // upper one: the keys of those parameters, or nothing.
    const char* low = nullptr;
    const char* high = nullptr;
    // A value that follows others unless it is set: how, and from which.
    float (*follow)(const ModelParameters&) = nullptr;
    const char* from[4] = {nullptr, nullptr, nullptr, nullptr};
    // A choice: its names, "|" between them; the value is the place of the
    // name chosen. Set by name only.
    const char* choices = nullptr;
    // A study's: the model's own schedule does not read it, and a value other
    // than its default takes the study's way through it (takesStudyWay).
    bool study = false;
};

// A row of a study's parameter.
constexpr Parameter studyRow(Parameter row) {
    row.study = true;
    return row;
}

// In the record's order.
inline constexpr Parameter parameters[] = {
    // starting state
    {"initial_vehicle_speed", &ModelParameters::initialVehicleSpeed, "ft/s",
     "vehicle speed at the start", Rule::notNegative, nullptr, "vehicle_speed_min",
     "vehicle_speed_max"},
    {"initial_wheel_speed",
     &ModelParameters::initialWheelSpeed,
     "rad/s",
     "wheel angular speed at the start; follows initial_vehicle_speed x inverse_radius (rolling)",
     Rule::notNegative,
     nullptr,
     "wheel_speed_min",
     "wheel_speed_max",
     [](const ModelParameters& p) {
         return rollingWheelSpeed(p.initialVehicleSpeed, p.inverseRadius);
     },
     {"initial_vehicle_speed", "inverse_radius"}},
    {"initial_pressure", &ModelParameters::initialPressure, "lbf ft", "brake pressure at the start",
     Rule::notNegative, nullptr, "pressure_min", "pressure_max"},
    // controller
    {"desired_slip", &ModelParameters::desiredSlip, "", "the slip the controller holds",
     Rule::unitInterval},
    {"slip_gain", &ModelParameters::slipGain, "", "slip into the comparison"},
    {"pressure_lag_gain",
     &ModelParameters::pressureLagGain,
     "lbf ft/s",
     "the pressure lag's gain: rate = gain x command + pole x previous rate; follows "
     "pressure_lag_steady_gain x (1 - exp(-integrator_step / pressure_lag_time_constant))",
     Rule::any,
     nullptr,
     nullptr,
     nullptr,
     [](const ModelParameters& p) {
         return lagGain(lagStep(p.integratorStep, p.controllerPeriod), p.pressureLagTimeConstant,
                        p.pressureLagSteadyGain);
     },
     {"integrator_step", "pressure_lag_time_constant", "pressure_lag_steady_gain",
      "controller_period"}},
    {"pressure_lag_pole",
     &ModelParameters::pressureLagPole,
     "",
     "the pressure lag's pole; follows exp(-h / pressure_lag_time_constant), h the "
     "controller_period where set, else integrator_step",
     Rule::any,
     nullptr,
     nullptr,
     nullptr,
     [](const ModelParameters& p) {
         return lagPole(lagStep(p.integratorStep, p.controllerPeriod), p.pressureLagTimeConstant);
     },
     {"integrator_step", "pressure_lag_time_constant", "controller_period"}},
    {"pressure_lag_time_constant", &ModelParameters::pressureLagTimeConstant, "s",
     "the pressure lag's time constant, which its pole and gain keep at any step", Rule::positive,
     "the pole divides by it"},
    {"pressure_lag_steady_gain", &ModelParameters::pressureLagSteadyGain, "lbf ft/s",
     "the pressure lag's steady-state gain, pressure rate per unit of command"},
    {"brake_gain", &ModelParameters::brakeGain, "", "brake torque per unit of pressure"},
    // vehicle and wheel
    {"wheel_radius", &ModelParameters::wheelRadius, "ft", "friction force into tyre torque",
     Rule::positive, "the model divides by it"},
    {"inverse_radius",
     &ModelParameters::inverseRadius,
     "1/ft",
     "vehicle speed into angular speed; follows 1 / wheel_radius",
     Rule::positive,
     nullptr,
     nullptr,
     nullptr,
     [](const ModelParameters& p) { return reciprocalRadius(p.wheelRadius); },
     {"wheel_radius"}},
    {"wheel_load", &ModelParameters::wheelLoad, "lbf", "friction coefficient into friction force"},
    {"mass", &ModelParameters::mass, "slug",
     "the mass the wheel brakes: a quarter of the car's for a quarter car (50 slug = 729.7 kg)",
     Rule::positive, "inverse_mass divides by it"},
    {"inverse_mass",
     &ModelParameters::inverseMass,
     "1/slug",
     "friction force into vehicle acceleration; follows -1 / mass",
     Rule::notPositive,
     nullptr,
     nullptr,
     nullptr,
     [](const ModelParameters& p) { return negativeReciprocalMass(p.mass); },
     {"mass"}},
    {"wheel_inertia", &ModelParameters::wheelInertia, "slug ft^2",
     "the wheel's moment of inertia about its axle (5 slug ft^2 = 6.78 kg m^2)", Rule::positive,
     "inverse_inertia divides by it"},
    {"inverse_inertia",
     &ModelParameters::inverseInertia,
     "1/(slug ft^2)",
     "net wheel torque into angular acceleration; follows 1 / wheel_inertia",
     Rule::positive,
     nullptr,
     nullptr,
     nullptr,
     [](const ModelParameters& p) { return reciprocalInertia(p.wheelInertia); },
     {"wheel_inertia"}},
    // limits
    {"pressure_max", &ModelParameters::pressureMax, "lbf ft", "brake pressure's upper limit"},
    {"pressure_min", &ModelParameters::pressureMin, "lbf ft", "brake pressure's lower limit",
     Rule::notNegative, nullptr, nullptr, "pressure_max"},
    {"wheel_speed_max", &ModelParameters::wheelSpeedMax, "rad/s", "wheel speed's upper limit"},
    {"wheel_speed_min", &ModelParameters::wheelSpeedMin, "rad/s", "wheel speed's lower limit",
     Rule::notNegative, nullptr, nullptr, "wheel_speed_max"},
    {"vehicle_speed_max", &ModelParameters::vehicleSpeedMax, "ft/s", "vehicle speed's upper limit"},
    {"vehicle_speed_min", &ModelParameters::vehicleSpeedMin, "ft/s", "vehicle speed's lower limit",
     Rule::notNegative, nullptr, nullptr, "vehicle_speed_max"},
    // numerics
    {"integrator_step", &ModelParameters::integratorStep, "s",
     "the step of the pressure, wheel, vehicle and distance integrators", Rule::timeStep},
    {"epsilon", &ModelParameters::epsilon, "rad/s", "added to the vehicle angular speed near zero",
     Rule::positive, "it keeps the slip's divisor from 0"},
    // a study's choices, the model's own way the first, and the curves'
    // coefficients, which only a curve reads
    studyRow({"integrator_limits",
              &ModelParameters::integratorLimits,
              "",
              "output: the limits clamp the integrators' outputs and their states wind on (the "
              "model's); state: the states are held at the limits",
              Rule::any,
              nullptr,
              nullptr,
              nullptr,
              nullptr,
              {},
              "output|state"}),
    studyRow(
        {"abs_cutoff_speed", &ModelParameters::absCutoffSpeed, "ft/s",
         "below this vehicle speed the controller hands over to plain braking (on until the wheel "
         "locks, then held); 0 for none",
         Rule::notNegative}),
    studyRow({"friction_extension",
              &ModelParameters::frictionExtension,
              "",
              "friction outside the table: linear (its end segments extended, the model's), held "
              "(its end values) or mirrored (mu(-s) = -mu(s) below slip 0); a curve is odd below "
              "slip 0 down to -1 and -mu(1) below, or with held mu(0) = 0 below 0",
              Rule::any,
              nullptr,
              nullptr,
              nullptr,
              nullptr,
              {},
              "linear|held|mirrored"}),
    studyRow(
        {"controller_period", &ModelParameters::controllerPeriod, "s",
         "the controller's period, a whole multiple of integrator_step: slip error, command and "
         "pressure lag once a period, the integrators sub-stepping; 0 for every step",
         Rule::notNegative}),
    studyRow(
        {"friction_curve",
         &ModelParameters::frictionCurve,
         "",
         "the friction: table (the friction table, the model's), burckhardt ((c1 (1 - exp(-c2 s)) "
         "- c3 s) exp(-c4 s v), s v the sliding speed) or magic_formula (D sin(C atan(B s - E (B "
         "s - atan(B s))))), the curves evaluated at the slip s from 0 to 1 and below 0 as "
         "friction_extension says (odd down to -1)",
         Rule::any,
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         {},
         "table|burckhardt|magic_formula"}),
    {"burckhardt_c1", &ModelParameters::burckhardtC1, "",
     "Burckhardt's c1, the friction's asymptote"},
    {"burckhardt_c2", &ModelParameters::burckhardtC2, "", "Burckhardt's c2, the rise with slip"},
    {"burckhardt_c3", &ModelParameters::burckhardtC3, "", "Burckhardt's c3, the fall with slip"},
    {"burckhardt_c4", &ModelParameters::burckhardtC4, "s/ft",
     "Burckhardt's c4, the fall with sliding speed (0.02 s/m = 0.006096 s/ft)", Rule::notNegative},
    {"magic_b", &ModelParameters::magicB, "", "the magic formula's stiffness factor B"},
    {"magic_c", &ModelParameters::magicC, "", "the magic formula's shape factor C"},
    {"magic_d", &ModelParameters::magicD, "", "the magic formula's peak factor D"},
    {"magic_e", &ModelParameters::magicE, "", "the magic formula's curvature factor E"},
    // the plant: resistive forces and grade, load transfer, the actuator; the
    // air's density, the wheelbase and the axle are read only where drag or
    // load transfer is taken
    studyRow({"drag_area", &ModelParameters::dragArea, "ft^2",
              "aerodynamic drag coefficient x frontal area of the wheel's share of the vehicle "
              "(a quarter of a car's): drag 1/2 air_density drag_area v^2; 0 for none",
              Rule::notNegative}),
    {"air_density", &ModelParameters::airDensity, "slug/ft^3",
     "the air's density, for the drag (0.0023768924 slug/ft^3 = 1.225 kg/m^3)", Rule::notNegative},
    studyRow({"rolling_resistance", &ModelParameters::rollingResistance, "",
              "rolling resistance coefficient: a force of it x the load against the motion; 0 "
              "for none",
              Rule::notNegative}),
    studyRow({"road_grade", &ModelParameters::roadGrade, "",
              "the road's grade, rise over run, positive uphill: the weight (wheel_load) pulls "
              "the vehicle back by the grade's sine and presses the wheel by its cosine; 0 for "
              "level"}),
    studyRow({"cg_height", &ModelParameters::cgHeight, "ft",
              "height of the centre of gravity: the wheel load follows the braking "
              "quasi-statically, on the front axle up and on the rear down by the car's mass x "
              "its deceleration by the tyres x cg_height / wheelbase, shared between the axle's "
              "two wheels; the vehicle takes the friction at the wheel's share of the car's "
              "weight (the other wheels braking alike); the magic formula's peak follows the "
              "load; 0 for none",
              Rule::notNegative}),
    {"wheelbase", &ModelParameters::wheelbase, "ft", "the wheelbase, for the load transfer",
     Rule::positive, "the load transfer divides by it"},
    {"axle",
     &ModelParameters::axle,
     "",
     "the braked wheel's axle, for the load transfer: front (load added) or rear (taken off)",
     Rule::any,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     {},
     "front|rear"},
    studyRow({"pressure_build_rate", &ModelParameters::pressureBuildRate, "lbf ft/s",
              "the most the brake pressure may rise in a second (a pump's limit); 0 for none",
              Rule::notNegative}),
    studyRow({"pressure_dump_rate", &ModelParameters::pressureDumpRate, "lbf ft/s",
              "the most the brake pressure may fall in a second; 0 for none", Rule::notNegative}),
    studyRow({"valve_delay", &ModelParameters::valveDelay, "s",
              "dead time between the controller's command and the valve, a whole number of "
              "controller periods (of integrator steps where there is none), rounded to the "
              "nearest with a word, at most 1024 of them; 0 for none",
              Rule::notNegative}),
    // --- the controller and the wheel-speed sensor (model/AbsControl.hpp): a
    // study's choices, and the thresholds and gains that only the chosen
    // controller reads ---
    studyRow({"controller",
              &ModelParameters::controller,
              "",
              "bang_bang (on the slip error, the model's), rule_based (build, hold and dump by "
              "thresholds on the wheel's deceleration and acceleration and on the slip from a "
              "reference speed it estimates from the wheel speed) or pi (proportional-integral on "
              "the slip error, the pressure's change at the valve's rate, without wind-up)",
              Rule::any,
              nullptr,
              nullptr,
              nullptr,
              nullptr,
              {},
              "bang_bang|rule_based|pi"}),
    {"rule_deceleration", &ModelParameters::ruleDeceleration, "ft/s^2",
     "rule_based: -a, the wheel's circumferential deceleration that holds the build, and while "
     "exceeded dumps (3 g)",
     Rule::positive},
    {"rule_acceleration", &ModelParameters::ruleAcceleration, "ft/s^2",
     "rule_based: +a, the wheel's acceleration after a dump below which, once passed, the "
     "pressure builds again in pulses (1 g)",
     Rule::positive},
    {"rule_acceleration_high", &ModelParameters::ruleAccelerationHigh, "ft/s^2",
     "rule_based: +A, the wheel's acceleration above which the pressure builds at full rate "
     "(10 g)",
     Rule::positive},
    {"rule_slip", &ModelParameters::ruleSlip, "",
     "rule_based: the slip from the reference speed beyond which the held pressure is dumped",
     Rule::unitInterval},
    {"rule_reference_slope", &ModelParameters::ruleReferenceSlope, "ft/s^2",
     "rule_based: the reference speed's largest deceleration, while the wheel is slower (1.3 g)",
     Rule::positive},
    {"rule_hold_time", &ModelParameters::ruleHoldTime, "s",
     "rule_based: how long the pressure is held after a dump before the slip is looked at "
     "again, where the wheel does not spin up past +a",
     Rule::notNegative},
    {"rule_pulse_build", &ModelParameters::rulePulseBuild, "s",
     "rule_based: each build of the slow build's pulses, in whole controller periods (at least "
     "one)",
     Rule::notNegative},
    {"rule_pulse_hold", &ModelParameters::rulePulseHold, "s",
     "rule_based: each hold between the slow build's pulses, in whole controller periods",
     Rule::notNegative},
    {"pi_proportional", &ModelParameters::piProportional, "lbf ft",
     "pi: kp, brake pressure per unit of slip error", Rule::notNegative},
    {"pi_integral", &ModelParameters::piIntegral, "lbf ft/s",
     "pi: ki, brake pressure per unit of slip error and second", Rule::notNegative},
    studyRow({"wheel_speed_teeth", &ModelParameters::wheelSpeedTeeth, "",
              "the wheel-speed sensor's teeth a revolution: the controllers see the speed over "
              "the last tooth interval (at most the tooth over the time since the last tooth); 0 "
              "for the true speed",
              Rule::wholeNumber}),
    studyRow({"wheel_speed_noise", &ModelParameters::wheelSpeedNoise, "rad/s",
              "the standard deviation of Gaussian noise on the wheel speed the controllers see, "
              "drawn from noise_seed and the step; 0 for none",
              Rule::notNegative}),
    {"noise_seed", &ModelParameters::noiseSeed, "",
     "the seed of wheel_speed_noise: the same seed, the same noise on every machine",
     Rule::wholeNumber},
};
constexpr std::size_t parameterCount = std::size(parameters);

// Whether a record makes a study's choice: a value of a study's row other
// than the model's own, to the bit. Such a record takes the study's way
// through the schedule (model/StudyStep.hpp).
inline bool takesStudyWay(const ModelParameters& p) {
    const ModelParameters own;
    for (const Parameter& row : parameters) {
        if (!row.study) continue;
        const float a = p.*row.field, b = own.*row.field;
        if (__builtin_bit_cast(std::uint32_t, a) != __builtin_bit_cast(std::uint32_t, b))
            return true;
    }
    return false;
}

constexpr bool sameText(const char* a, std::string_view b) {
    return std::string_view(a) == b;
}

// The place of key in parameters, or -1.
constexpr int parameterIndex(std::string_view key) {
    for (std::size_t i = 0; i < parameterCount; ++i)
        if (sameText(parameters[i].key, key)) return static_cast<int>(i);
    return -1;
}

// The place of name among the choices of row, or -1.
constexpr int choiceIndex(const Parameter& row, std::string_view name) {
    std::string_view names = row.choices == nullptr ? "" : row.choices;
    for (int i = 0; !names.empty(); ++i) {
        const std::size_t bar = names.find('|');
        if (names.substr(0, bar) == name) return i;
        names = bar == std::string_view::npos ? "" : names.substr(bar + 1);
    }
    return -1;
}

// The name of a choice's value.
inline std::string_view choiceName(const Parameter& row, float value) {
    std::string_view names = row.choices;
    for (int i = 0; i < static_cast<int>(value); ++i) names = names.substr(names.find('|') + 1);
    return names.substr(0, names.find('|'));
}

// A traced column: a port of the model after the step's schedule.
struct Column {
    const char* name;
    const float& (*value)(const Tarvel_topLevel&);  // the port itself
    const char* unit;                               // "" for none
    const char* description;
    // Where a trace writes it (the CSV, Python's simulate): in every one
    // (nullptr), or only in a scenario for which this says so, so that
    // every other trace stays as it was.
    bool (*shown)(const ModelParameters&) = nullptr;
};

// The CSV's columns after step and time, in order.
inline constexpr Column columns[] = {
    {"wheel_speed",
     [](const Tarvel_topLevel& m) -> const float& { return m.wheelSpeedDisplay.value; }, "rad/s",
     "wheel angular speed: the line tarvel prints"},
    {"vehicle_speed",
     [](const Tarvel_topLevel& m) -> const float& { return m.vehicleSpeedLimit.out; }, "ft/s",
     "vehicle speed, within its limits"},
    {"vehicle_angular_speed",
     [](const Tarvel_topLevel& m) -> const float& { return m.inverseRadius.out; }, "rad/s",
     "vehicle speed x inverse_radius"},
    {"slip", [](const Tarvel_topLevel& m) -> const float& { return m.slipOut.value; }, "",
     "relative slip, 1 - wheel / vehicle angular speed"},
    {"friction", [](const Tarvel_topLevel& m) -> const float& { return m.muSlipTable.out; }, "",
     "friction coefficient, from the slip table or curve"},
    {"brake_pressure", [](const Tarvel_topLevel& m) -> const float& { return m.pressureLimit.out; },
     "lbf ft", "brake pressure, within its limits"},
    {"brake_torque", [](const Tarvel_topLevel& m) -> const float& { return m.brakeTorqueGain.out; },
     "lbf ft", "brake pressure x brake_gain"},
    {"command", [](const Tarvel_topLevel& m) -> const float& { return m.bangBang.out; }, "",
     "the controller's command: 1 builds the pressure, 0 holds it, -1 dumps it (pi: between)"},
    {"distance",
     [](const Tarvel_topLevel& m) -> const float& { return m.stoppingDistanceIntegrator.out; },
     "ft", "distance travelled"},
    // the plant's: where the wheel load moves (a grade, load transfer)
    {"wheel_load", [](const Tarvel_topLevel& m) -> const float& { return m.wheelLoad.gain; }, "lbf",
     "the wheel's normal load: wheel_load, or as the grade and the braking make it",
     [](const ModelParameters& p) { return p.roadGrade != 0.0f || p.cgHeight > 0.0f; }},
};
constexpr std::size_t columnCount = std::size(columns);

// The columns a trace of parameters writes, a bit each in column order.
using ColumnSet = std::uint32_t;
static_assert(columnCount <= 32, "a bit a column");
constexpr ColumnSet everyColumn = (ColumnSet{1} << columnCount) - 1;
inline ColumnSet shownColumns(const ModelParameters& p) {
    ColumnSet shown = 0;
    for (std::size_t i = 0; i < columnCount; ++i)
        if (columns[i].shown == nullptr || columns[i].shown(p)) shown |= ColumnSet{1} << i;
    return shown;
}

// The place of a column by its name; a name that is none fails to compile
// where it is a constant.
constexpr std::size_t column(std::string_view name) {
    for (std::size_t i = 0; i < columnCount; ++i)
        if (sameText(columns[i].name, name)) return i;
    throw "no such column";
}

// Output in SI units where a user asks for it: each model unit's SI unit
// and factor (exact: 1 ft = 0.3048 m, 1 lbf = 4.4482216152605 N, 1 slug =
// 1 lbf s^2/ft). The model runs in its own units whatever is shown.
enum class Units { model, si };

struct SiUnit {
    const char* unit;
    double factor;
};

inline constexpr double footInMetres = 0.3048, poundForceInNewtons = 4.4482216152605;

constexpr SiUnit siUnit(std::string_view model) {
    constexpr double ft = footInMetres, lbf = poundForceInNewtons, slug = lbf / ft;
    if (model == "ft") return {"m", ft};
    if (model == "ft/s") return {"m/s", ft};
    if (model == "ft/s^2") return {"m/s^2", ft};
    if (model == "1/ft") return {"1/m", 1 / ft};
    if (model == "lbf") return {"N", lbf};
    if (model == "lbf ft") return {"N m", lbf * ft};
    if (model == "lbf ft/s") return {"N m/s", lbf * ft};
    if (model == "slug") return {"kg", slug};
    if (model == "slug ft^2") return {"kg m^2", slug * ft * ft};
    if (model == "1/slug") return {"1/kg", 1 / slug};
    if (model == "1/(slug ft^2)") return {"1/(kg m^2)", 1 / (slug * ft * ft)};
    if (model == "s/ft") return {"s/m", 1 / ft};
    if (model == "ft^2") return {"m^2", ft * ft};
    if (model == "slug/ft^3") return {"kg/m^3", slug / (ft * ft * ft)};
    return {nullptr, 1.0};  // s, rad/s and numbers without a unit stay
}

// value, given in the model's unit, in units: rounded to single once.
inline float inUnits(float value, const char* modelUnit, Units units) {
    const double factor = units == Units::si ? siUnit(modelUnit).factor : 1.0;
    return factor == 1.0 ? value : static_cast<float>(static_cast<double>(value) * factor);
}

// The name of a model unit in units ("ft" or "m").
inline const char* unitName(const char* modelUnit, Units units) {
    const SiUnit si = siUnit(modelUnit);
    return units == Units::si && si.unit != nullptr ? si.unit : modelUnit;
}

// The step and time columns before them.
inline constexpr const char* stepColumn = "step";
inline constexpr const char* timeColumn = "time";

// The ports of a row, in column order.
using TracedPorts = std::array<float, columnCount>;

namespace detail {
// Each column read through a constant place in the table, which the
// compiler turns into the plain loads of the ports.
template <std::size_t... I>
TracedPorts portsOf(const Tarvel_topLevel& model, std::index_sequence<I...>) {
    return {columns[I].value(model)...};
}
}  // namespace detail

inline TracedPorts tracedPorts(const Tarvel_topLevel& model) {
    return detail::portsOf(model, std::make_index_sequence<columnCount>{});
}

// The ports of a row in units.
inline TracedPorts portsInUnits(TracedPorts ports, Units units) {
    if (units == Units::model) return ports;
    for (std::size_t i = 0; i < columnCount; ++i)
        ports[i] = inUnits(ports[i], columns[i].unit, units);
    return ports;
}

}  // namespace sim
