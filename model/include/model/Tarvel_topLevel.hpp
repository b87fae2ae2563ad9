// The braking model: one quarter car braked by a bang-bang slip controller.
#pragma once

#include <cstdint>

#include "model/ModelParameters.hpp"
#include "velkorLib/velkorLib.hpp"

// The model's names are in namespace tarvel but for its record, whose name
// is the model's own.
namespace tarvel {
struct OwnWay;
}

struct Tarvel_topLevel {
    velkorLib::RelayPort slipOut;  // relative slip
    velkorLib::Constant epsilon;   // keeps the slip quotient finite at standstill
    velkorLib::Sum correctedSpeedSum;
    velkorLib::Sum slipSum;  // 1 - speed ratio
    velkorLib::Product epsilonProduct;
    velkorLib::Divide speedRatio;  // wheel over vehicle angular speed
    velkorLib::Constant unity;
    velkorLib::ZeroComparison zeroTest;  // vehicle angular speed near zero
    velkorLib::RelayPort vehicleAngularIn;
    velkorLib::RelayPort wheelSpeedIn;
    velkorLib::RelayPort wheelSpeedRelay;
    velkorLib::TransferFunction brakePressureIntegrator;
    velkorLib::TransferFunction pressureLag;  // command into pressure rate
    velkorLib::TransferFunction wheelSpeedIntegrator;
    velkorLib::Constant initialPressure;
    velkorLib::Constant initialWheelSpeed;
    velkorLib::Sum torqueSum;  // tyre torque - brake torque
    velkorLib::Sign bangBang;  // the controller
    velkorLib::Saturation pressureLimit;
    velkorLib::Saturation wheelSpeedLimit;
    velkorLib::Gain inverseInertia;
    velkorLib::Gain brakeTorqueGain;
    velkorLib::Sum pressureSum;
    velkorLib::Sum wheelSpeedSum;
    velkorLib::RelayPort tireTorqueRelay;
    velkorLib::RelayPort slipErrorRelay;
    velkorLib::LookupTable muSlipTable;  // friction coefficient over slip
    velkorLib::Gain inverseMass;
    velkorLib::Gain wheelLoad;      // friction coefficient into force
    velkorLib::Gain inverseRadius;  // vehicle speed into angular speed
    velkorLib::TransferFunction vehicleSpeedIntegrator;
    velkorLib::Constant initialVehicleSpeed;
    velkorLib::RelayPort distanceOut;  // read by nothing
    velkorLib::Sum slipError;          // desired slip - slip
    velkorLib::TransferFunction stoppingDistanceIntegrator;
    velkorLib::RelayPort wheelSpeedDisplay;  // printed every step
    velkorLib::Saturation vehicleSpeedLimit;
    velkorLib::Gain wheelRadius;  // friction force into tyre torque
    velkorLib::Constant desiredSlip;
    velkorLib::Gain slipGain;
    velkorLib::Sum vehicleSpeedSum;

    float tick;  // model time in ticks, 500 a step
    std::int32_t tickRemainder;
    std::int32_t tickQuotient;

    // Stores every parameter and starting value: the model's own, or those
    // of the record (initialize() is initialize(ModelParameters{})).
    void initialize();
    void initialize(const tarvel::ModelParameters& parameters);

    // Steps the model for ever, one line on standard output per step. The
    // program that runs it defines it, with its own output: the model
    // writes nothing itself.
    [[noreturn]] void run();

    // One pass of run(): the clock, then the schedule; the print goes to
    // output.line(float). A study takes its own way where it makes another
    // choice than the model (model/StudyStep.hpp); the model's own way is
    // the schedule as written.
    template <typename Output, typename Way = tarvel::OwnWay>
    void step(Output& output, const Way& way = Way{});
};

namespace tarvel {

// The model's own way at the few places of the schedule where a study may
// take another: the controller acts on every step, the slip it holds is the
// constant's, the friction is the table's, the transfer functions keep their
// states in their blocks, in single precision, and the integrators' states
// wind on beyond the limits of their outputs. Each is a compile-time constant or
// the library's rule, so that the model's step is the schedule alone.
struct OwnWay {
    // the controller takes the slip error, its command and the pressure lag
    // on this step
    static constexpr bool controls() { return true; }
    // the slip the controller holds, in slipError.in1, at the vehicle speed
    static void target(float&, float) {}
    // the friction at the table's slip and the vehicle speed
    static void friction(velkorLib::LookupTable& table, float) { velkorLib::evaluate(table); }
    // a transfer function's sample, its state in the block
    static void evaluate(velkorLib::TransferFunction& block) { velkorLib::evaluate(block); }
    // an integrator's state where offset + state leaves the limits
    static void hold(velkorLib::TransferFunction&, const velkorLib::Saturation&, float) {}

    // The plant: a level road, no load transfer, no force on the vehicle
    // but the friction, an actuator without limits or dead time.
    // the pressure's rate into its integrator
    static void rate(float&) {}
    // the wheel's normal load, in wheelLoad.gain
    static void weigh(velkorLib::Gain&) {}
    // the vehicle's acceleration from the friction's, at the vehicle speed
    static void resist(float&, const velkorLib::Gain&, const velkorLib::Gain&, float) {}
    // the command into the pressure lag
    static void delay(float&) {}

    // --- The controller and the sensor: the model's sees the true wheel
    // speed, and its command is the bang-bang's. ---
    // the sensor takes the wheel speed of the step
    static void sense(float) {}
    // the slip the controller compares, with the measured wheel speed
    static void sensedSlip(float&, const velkorLib::Gain&, float) {}
    // the command, from the slip error, the brake pressure and the vehicle speed
    static void command(float&, float, const velkorLib::Saturation&, float) {}
};

}  // namespace tarvel

// The project's own code names these unqualified as well: its targets are
// built with TARVEL_GLOBAL_MODEL_NAMES (tarvel_target). A program of another
// project names them in the namespace, tarvel::ModelParameters.
#ifdef TARVEL_GLOBAL_MODEL_NAMES
using namespace tarvel;  // NOLINT: the project's own code only
#endif

// The model's clock, which the schedule runs on: the tick of this pass and
// whether it is active, a whole step of 500 ticks.
inline bool clockTick(Tarvel_topLevel& m) {
    m.tick = m.tick + 500.0f;
    m.tickQuotient = static_cast<std::int32_t>(m.tick / 500.0);
    m.tickRemainder = static_cast<std::int32_t>(m.tick + m.tickQuotient * -500.0);
    return m.tickRemainder == 0;
}

// The clock's hyperperiod ends at 1000 ticks.
inline void hyperperiodReset(Tarvel_topLevel& m) {
    if (m.tick == 1000.0f) m.tick = 0.0f;
}

namespace tarvel {

// The model's schedule: one pass of the step, over a record of the model's
// blocks. The model's own record gives its step (Tarvel_topLevel::step); a
// record of the same blocks with lanes of several scenarios in each field
// gives the vector lanes' step (sim/src/LaneKernels.inc). The block rules,
// the connector and the clock are those of the record's library, found by
// its types; a way takes the places where a study may choose otherwise.
template <typename Record, typename Output, typename Way>
void schedule(Record& m, Output& output, const Way& way) {
    using velkorLib::compute;
    using velkorLib::evaluate;
    using velkorLib::SumSigns;
    using velkorLib::transfer;

    // the clock: this pass's tick, and whether the schedule runs on it
    const bool active = clockTick(m);

    // brake pressure and vehicle speed; the integrator outputs are last step's
    if (active) transfer(m.initialVehicleSpeed.value, m.vehicleSpeedSum.in2);
    if (active) transfer(m.wheelSpeedIntegrator.out, m.wheelSpeedSum.in1);
    if (active) transfer(m.epsilon.value, m.epsilonProduct.in2);
    if (active) transfer(m.brakePressureIntegrator.out, m.pressureSum.in1);
    if (active) transfer(m.unity.value, m.slipSum.in1);
    if (active) transfer(m.initialPressure.value, m.pressureSum.in2);
    if (active) compute(m.pressureSum, SumSigns::plusPlus);
    if (active) transfer(m.vehicleSpeedIntegrator.out, m.vehicleSpeedSum.in1);
    if (active) transfer(m.pressureSum.out, m.pressureLimit.in);
    if (active) transfer(m.initialWheelSpeed.value, m.wheelSpeedSum.in2);
    if (active) compute(m.vehicleSpeedSum, SumSigns::plusPlus);
    if (active) compute(m.pressureLimit);
    if (active) transfer(m.pressureLimit.out, m.brakeTorqueGain.in);
    if (active) compute(m.wheelSpeedSum, SumSigns::plusPlus);
    if (active) transfer(m.vehicleSpeedSum.out, m.vehicleSpeedLimit.in);
    if (active) transfer(m.stoppingDistanceIntegrator.out, m.distanceOut.value);
    if (active) compute(m.vehicleSpeedLimit);
    if (active)
        transfer(m.vehicleSpeedLimit.out, m.inverseRadius.in, m.stoppingDistanceIntegrator.in);
    if (active) compute(m.inverseRadius);
    if (active) transfer(m.desiredSlip.value, m.slipError.in1);
    if (active) way.target(m.slipError.in1, m.vehicleSpeedLimit.out);
    if (active) way.evaluate(m.stoppingDistanceIntegrator);

    // vehicle angular speed and wheel speed into the slip group
    if (active) transfer(m.wheelSpeedSum.out, m.wheelSpeedLimit.in);
    if (active) transfer(m.inverseRadius.out, m.vehicleAngularIn.value);
    if (active) transfer(m.vehicleAngularIn.value, m.correctedSpeedSum.in1, m.zeroTest.in);
    if (active) compute(m.zeroTest);
    if (active) transfer(m.zeroTest.out, m.epsilonProduct.in1);
    if (active) compute(m.wheelSpeedLimit);

    // hyperperiod reset, on every pass
    hyperperiodReset(m);

    // slip, friction and the brake pressure update; the lag output is last step's
    if (active) transfer(m.wheelSpeedLimit.out, m.wheelSpeedRelay.value);
    if (active) transfer(m.wheelSpeedRelay.value, m.wheelSpeedDisplay.value, m.wheelSpeedIn.value);
    if (active) transfer(m.wheelSpeedIn.value, m.speedRatio.in1);
    if (active) way.sense(m.wheelSpeedIn.value);  // the wheel-speed sensor
    if (active) compute(m.epsilonProduct);
    if (active) transfer(m.epsilonProduct.out, m.correctedSpeedSum.in2);
    if (active) compute(m.correctedSpeedSum, SumSigns::plusPlus);
    if (active) transfer(m.correctedSpeedSum.out, m.speedRatio.in2);
    if (active) compute(m.speedRatio);
    if (active) compute(m.brakeTorqueGain);
    if (active) transfer(m.brakeTorqueGain.out, m.torqueSum.in1);
    if (active) transfer(m.speedRatio.out, m.slipSum.in2);
    if (active) transfer(m.pressureLag.out, m.brakePressureIntegrator.in);
    if (active) way.rate(m.brakePressureIntegrator.in);  // the plant's actuator
    if (active) compute(m.slipSum, SumSigns::plusMinus);
    if (active) transfer(m.slipSum.out, m.slipOut.value);
    if (active) transfer(m.slipOut.value, m.muSlipTable.in, m.slipGain.in);
    if (active) way.weigh(m.wheelLoad);  // the plant's wheel load
    if (active) way.friction(m.muSlipTable, m.vehicleSpeedLimit.out);
    if (active) compute(m.slipGain);
    if (active) transfer(m.muSlipTable.out, m.wheelLoad.in);
    if (active) way.evaluate(m.brakePressureIntegrator);
    if (active) way.hold(m.brakePressureIntegrator, m.pressureLimit, m.initialPressure.value);
    if (active) compute(m.wheelLoad);

    // the line: the wheel speed fixed above
    if (active) output.line(m.wheelSpeedDisplay.value);

    // forces, controller and wheel dynamics
    if (active) transfer(m.wheelLoad.out, m.inverseMass.in, m.wheelRadius.in);
    if (active) compute(m.wheelRadius);
    if (active) compute(m.inverseMass);
    if (active) transfer(m.inverseMass.out, m.vehicleSpeedIntegrator.in);
    // the plant's forces on the vehicle
    if (active)
        way.resist(m.vehicleSpeedIntegrator.in, m.inverseMass, m.wheelLoad,
                   m.vehicleSpeedLimit.out);
    if (active && way.controls()) transfer(m.slipGain.out, m.slipError.in2);
    if (active && way.controls())
        way.sensedSlip(m.slipError.in2, m.slipGain, m.correctedSpeedSum.out);
    if (active && way.controls()) compute(m.slipError, SumSigns::plusMinus);
    if (active && way.controls()) transfer(m.slipError.out, m.slipErrorRelay.value);
    if (active) transfer(m.wheelRadius.out, m.tireTorqueRelay.value);
    if (active && way.controls()) transfer(m.slipErrorRelay.value, m.bangBang.in);
    if (active) transfer(m.tireTorqueRelay.value, m.torqueSum.in2);
    if (active && way.controls()) compute(m.bangBang);
    if (active && way.controls())
        way.command(m.bangBang.out, m.slipError.out, m.pressureLimit, m.vehicleSpeedLimit.out);
    if (active && way.controls()) transfer(m.bangBang.out, m.pressureLag.in);
    if (active) way.evaluate(m.vehicleSpeedIntegrator);
    if (active)
        way.hold(m.vehicleSpeedIntegrator, m.vehicleSpeedLimit, m.initialVehicleSpeed.value);
    if (active) compute(m.torqueSum, SumSigns::minusPlus);
    if (active) transfer(m.torqueSum.out, m.inverseInertia.in);
    if (active && way.controls()) way.delay(m.pressureLag.in);  // the plant's valve
    if (active && way.controls()) way.evaluate(m.pressureLag);
    if (active) compute(m.inverseInertia);
    if (active) transfer(m.inverseInertia.out, m.wheelSpeedIntegrator.in);
    if (active) way.evaluate(m.wheelSpeedIntegrator);
    if (active) way.hold(m.wheelSpeedIntegrator, m.wheelSpeedLimit, m.initialWheelSpeed.value);
}

}  // namespace tarvel

template <typename Output, typename Way>
void Tarvel_topLevel::step(Output& output, const Way& way) {
    tarvel::schedule(*this, output, way);
}
