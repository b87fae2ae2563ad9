// The choices a study may make where the model has one way, taken at their
// places in the model's own schedule (Tarvel_topLevel::step), which is
// written once. A scenario takes them only where it makes another choice
// than the model's, and then keeps the transfer functions' states in double
// precision; with the model's choices, single-precision states among them,
// they give the model's bits.
//
//   integrator limits: the model clamps the pressure, wheel and vehicle
//     speed after their integrators, whose states wind on beyond the limits
//     (a pressure wound below 0 keeps the brake off long after the command
//     turns); with clamped states each state is held where its sum meets
//     the limit.
//   ABS cut-off: below this vehicle speed the controller hands over to
//     plain braking: the command stays on until the wheel locks, then holds
//     the pressure.
//   friction outside the table: the model extends its end segments; held
//     keeps the end values; mirrored gives mu(-s) = -mu(s) for negative slip;
//     a curve is odd below slip 0, or with held mu(0) = 0 there
//     (model/FrictionCurves.hpp).
//   controller period: the slip error, the command and the pressure lag
//     are taken on the first step of each period and held over the rest;
//     the integrators step on every step.
//   friction curve: the friction evaluated at the slip and vehicle speed
//     (model/FrictionCurves.hpp) instead of looked up in the table.
//   the plant (ModelParameters: drag_area to valve_delay): the wheel load
//     on a grade and under load transfer, the magic formula's peak
//     following it; drag, rolling resistance and the grade's pull on the
//     vehicle; the pressure's rate within the actuator's limits; the
//     command's dead time before the valve.
//   controller and sensor: a rule-based or a proportional-integral
//     controller instead of the bang-bang, and the wheel speed they see
//     through a toothed wheel and noise (model/AbsControl.hpp).
#pragma once

#include <cmath>

#include "model/AbsControl.hpp"
#include "model/FrictionCurves.hpp"
#include "model/ModelParameters.hpp"
#include "model/Tarvel_topLevel.hpp"
#include "velkorLib/velkorLib.hpp"

namespace tarvel {

enum class IntegratorLimits { output, state };
enum class FrictionExtension { linear, held, mirrored };

struct StudyChoices {
    IntegratorLimits limits = IntegratorLimits::output;
    float cutoffSpeed = 0.0f;  // none at 0
    FrictionExtension extension = FrictionExtension::linear;
    long controlEvery = 1;  // integrator steps in a controller period
    FrictionCurve curve;
    // The transfer functions' states in double precision, out of the blocks
    // (State below): a single's sum loses an increment below half a unit in
    // its last place, so that at fine steps the speed and the distance stop
    // taking them. The model keeps them in its blocks, in single precision.
    bool doubleStates = false;

    // The plant. The wheel load, where it moves: normalLoad (the static
    // load across a grade) plus loadTransfer times the ground force of the
    // step before, not below 0; staticLoad is the one the magic formula has
    // its own peak at.
    bool loads = false;
    double normalLoad = 0, loadTransfer = 0, staticLoad = 0;
    // The forces on the vehicle where they are taken: the friction and
    // rollingForce at the wheel's share of the car's weight, normalLoad,
    // dragFactor v^2 and gradeForce.
    bool resists = false;
    double dragFactor = 0, rollingForce = 0, gradeForce = 0;
    // the pressure's rate within buildRate up and dumpRate down (0: no
    // limit); the command's dead time, in the controller's samples
    float buildRate = 0, dumpRate = 0;
    long valveDelay = 0;
    // the controller and the sensor (model/AbsControl.hpp)
    AbsControl abs = AbsControl{};
};

// The plant's choices of a record (the rest of StudyChoices is the
// model's): the grade's sine and cosine, rise over run, and the load
// transfer's lever, each in double from the record's singles.
inline void plantChoices(StudyChoices& c, const ModelParameters& p) {
    const double grade = p.roadGrade, weight = p.wheelLoad;
    const double secant = std::sqrt(1.0 + grade * grade);
    c.staticLoad = weight;
    c.normalLoad = weight / secant;
    c.loadTransfer =
        p.cgHeight > 0.0f ? (p.axle == 0.0f ? 2.0 : -2.0) * p.cgHeight / p.wheelbase : 0.0;
    c.loads = p.roadGrade != 0.0f || c.loadTransfer != 0.0;
    c.dragFactor = 0.5 * p.airDensity * p.dragArea;
    c.rollingForce = p.rollingResistance * c.normalLoad;
    c.gradeForce = weight * grade / secant;
    c.resists = c.dragFactor != 0.0 || c.rollingForce != 0.0 || c.gradeForce != 0.0 || c.loads;
    c.buildRate = p.pressureBuildRate;
    c.dumpRate = p.pressureDumpRate;
    c.valveDelay = valveSamples(p.integratorStep, p.controllerPeriod, p.valveDelay);
}

// The curve a record chooses, with its coefficients.
inline FrictionCurve frictionCurve(const ModelParameters& p) {
    FrictionCurve curve;
    curve.kind = static_cast<FrictionCurveKind>(static_cast<int>(p.frictionCurve));
    const bool burckhardt = curve.kind == FrictionCurveKind::burckhardt;
    const float k[2][4] = {{p.magicB, p.magicC, p.magicD, p.magicE},
                           {p.burckhardtC1, p.burckhardtC2, p.burckhardtC3, p.burckhardtC4}};
    for (int i = 0; i < 4; ++i) curve.k[i] = k[burckhardt][i];
    return curve;
}

inline StudyChoices studyChoices(const ModelParameters& p) {
    StudyChoices c{static_cast<IntegratorLimits>(static_cast<int>(p.integratorLimits)),
                   p.absCutoffSpeed,
                   static_cast<FrictionExtension>(static_cast<int>(p.frictionExtension)),
                   controlSteps(p.integratorStep, p.controllerPeriod),
                   frictionCurve(p),
                   true};
    plantChoices(c, p);
    c.abs = absControl(p, c.controlEvery);
    return c;
}

namespace study {

// What the study's way keeps from one step to the next beside the model's
// record: the outputs of the five transfer functions in double, where the
// choices keep them so. Every one is 0 at the start, as in the blocks.
struct State {
    double distance = 0, pressure = 0, vehicle = 0, lag = 0, wheel = 0;
    // the plant's: the wheel's ground force of the step before (its
    // friction and rolling resistance), which moves the load; the commands
    // on their way to the valve, the next to leave at valveAt
    double ground = 0;
    float valve[valveCapacity] = {};
    long valveAt = 0;
    AbsState abs;  // the controller's and the sensor's

    double& of(Tarvel_topLevel& m, const velkorLib::TransferFunction& block) {
        if (&block == &m.stoppingDistanceIntegrator) return distance;
        if (&block == &m.brakePressureIntegrator) return pressure;
        if (&block == &m.vehicleSpeedIntegrator) return vehicle;
        if (&block == &m.pressureLag) return lag;
        return wheel;
    }
};

// The study's way through the model's schedule (Tarvel_topLevel::step) on
// one step: where the model has one way, the choices'.
class Way {
  public:
    // step: counted from 1, for the controller's period
    Way(Tarvel_topLevel& m, const StudyChoices& c, State& state, long step)
        : m_(m),
          c_(c),
          state_(state),
          step_(step),
          control_(c.controlEvery == 1 || (step - 1) % c.controlEvery == 0) {}

    bool controls() const { return control_; }

    // The model's first-order sections (den[0] = 1, num[0] and the terms
    // from index 2 on zero): out = num[1] in - den[1] out, each operation
    // one of doubles, rounded once; the block's output is its single.
    void evaluate(velkorLib::TransferFunction& block) const {
        if (!c_.doubleStates) {
            velkorLib::evaluate(block);
            return;
        }
        if (block.initialised == 0) velkorLib::initialiseBlock(block);
        double& out = state_.of(m_, block);
        out =
            static_cast<double>(block.num[1]) * block.in - static_cast<double>(block.den[1]) * out;
        block.out = static_cast<float>(out);
    }

    // below the cut-off speed the controller asks for a locked wheel, so
    // that the command stays on until the wheel locks and then holds
    void target(float& desired, float speed) const {
        if (c_.cutoffSpeed > 0.0f && speed < c_.cutoffSpeed) desired = 1.0f;
    }

    void friction(velkorLib::LookupTable& table, float speed) const {
        if (table.initialised == 0) velkorLib::initialiseBlock(table);
        if (c_.curve.kind != FrictionCurveKind::table) {
            // the magic formula's peak follows the wheel load
            const double share = c_.loads && c_.curve.kind == FrictionCurveKind::magicFormula
                                     ? magicPeakShare(m_.wheelLoad.gain, c_.staticLoad)
                                     : 1.0;
            table.out = curveFriction(c_.curve, table.in, speed,
                                      c_.extension == FrictionExtension::held, share);
            return;
        }
        const int n = table.count;
        float slip = table.in;
        if (c_.extension == FrictionExtension::held && n >= 1) {
            if (slip < table.x[0]) slip = table.x[0];
            if (slip > table.x[n - 1]) slip = table.x[n - 1];
        }
        if (c_.extension == FrictionExtension::mirrored && slip < 0.0f) {
            table.out = -velkorLib::lookup(table.count, table.x, table.y, -slip);
            return;
        }
        table.out = velkorLib::lookup(table.count, table.x, table.y, slip);
    }

    // with clamped states, the state is held where offset + state meets the
    // limits
    void hold(velkorLib::TransferFunction& integrator, const velkorLib::Saturation& limit,
              float offset) const {
        if (c_.limits != IntegratorLimits::state) return;
        if (c_.doubleStates) {
            double& state = state_.of(m_, integrator);
            if (clamp(state, static_cast<double>(limit.lowerLimit) - offset,
                      static_cast<double>(limit.upperLimit) - offset))
                integrator.out = static_cast<float>(state);
            return;
        }
        float state = integrator.out;
        if (clamp(state, limit.lowerLimit - offset, limit.upperLimit - offset))
            integrator.out = integrator.outputHistory[0] = integrator.outputHistory[1] = state;
    }

    // The plant's places, each a choice of its own.

    // the pressure's rate, into its integrator, within the actuator's limits
    void rate(float& pressureRate) const {
        if (c_.buildRate > 0.0f && pressureRate > c_.buildRate) pressureRate = c_.buildRate;
        if (c_.dumpRate > 0.0f && pressureRate < -c_.dumpRate) pressureRate = -c_.dumpRate;
    }

    // the wheel's normal load, which the friction coefficient multiplies:
    // across the grade, and moved by the ground force of the step before
    void weigh(velkorLib::Gain& wheelLoad) const {
        if (!c_.loads) return;
        double load = c_.normalLoad;
        if (c_.loadTransfer != 0.0) load = load + c_.loadTransfer * state_.ground;
        if (load < 0.0) load = 0.0;  // the wheel lifts
        wheelLoad.gain = static_cast<float>(load);
    }

    // The vehicle's acceleration from its forces: the friction coefficient
    // and the rolling resistance at the wheel's share of the car's weight
    // (the other wheels braking alike, each at its own load; so only the
    // wheel takes its load's transfer), drag and the grade's pull; each in
    // double, the sum rounded once. Their ground forces, the car's
    // deceleration by its tyres, move the next step's load.
    void resist(float& acceleration, const velkorLib::Gain& inverseMass,
                const velkorLib::Gain& wheelLoad, float speed) const {
        if (!c_.resists) return;
        const double v = speed, friction = wheelLoad.in;
        state_.ground = friction * c_.normalLoad + c_.rollingForce;
        const double force = state_.ground + c_.dragFactor * v * v + c_.gradeForce;
        acceleration = static_cast<float>(static_cast<double>(inverseMass.gain) * force);
    }

    // the command into the valve: the one given valveDelay samples before
    // (0 before the first)
    void delay(float& command) const {
        if (c_.valveDelay == 0) return;
        float& slot = state_.valve[state_.valveAt];
        const float given = command;
        command = slot;
        slot = given;
        if (++state_.valveAt == c_.valveDelay) state_.valveAt = 0;
    }

    // --- The controller and the sensor (model/AbsControl.hpp). ---
    // The sensor takes the wheel speed of the step.
    void sense(float wheelSpeed) const {
        if (c_.abs.sensor() || c_.abs.kind != ControllerKind::bangBang)
            senseWheel(c_.abs, state_.abs, wheelSpeed, step_);
    }
    // The slip the controller compares, from the wheel speed the sensor
    // measured, where there is a sensor.
    void sensedSlip(float& slip, const velkorLib::Gain& slipGain, float vehicleAngularSpeed) const {
        if (c_.abs.sensor())
            slip = tarvel::sensedSlip(state_.abs, slipGain.gain, vehicleAngularSpeed);
    }
    // The chosen controller's command in place of the bang-bang's, which
    // stays below the cut-off speed.
    void command(float& command, float slipError, const velkorLib::Saturation& pressure,
                 float speed) const {
        absCommand(c_.abs, state_.abs, command, slipError, pressure.out, pressure.lowerLimit,
                   pressure.upperLimit, c_.cutoffSpeed > 0.0f && speed < c_.cutoffSpeed);
    }

  private:
    // state within low to high; whether it moved
    template <typename T>
    static bool clamp(T& state, T low, T high) {
        if (state < low) {
            state = low;
        } else if (state > high) {
            state = high;
        } else {
            return false;
        }
        return true;
    }

    Tarvel_topLevel& m_;
    const StudyChoices& c_;
    State& state_;
    long step_;
    bool control_;
};

}  // namespace study

// Step step (counted from 1) of the model under the choices, with the
// study's state of the steps before; the print goes to output.line.
template <typename Output>
void studyStep(Tarvel_topLevel& m, const StudyChoices& c, study::State& state, long step,
               Output& output) {
    m.step(output, study::Way(m, c, state, step));
}

}  // namespace tarvel

// The project's own code names these unqualified as well: its targets are
// built with TARVEL_GLOBAL_MODEL_NAMES (tarvel_target). A program of another
// project names them in the namespace, tarvel::ModelParameters.
#ifdef TARVEL_GLOBAL_MODEL_NAMES
using namespace tarvel;  // NOLINT: the project's own code only
#endif
