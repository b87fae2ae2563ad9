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
};

}  // namespace tarvel

// The project's own code names these unqualified as well: its targets are
// built with TARVEL_GLOBAL_MODEL_NAMES (tarvel_target). A program of another
// project names them in the namespace, tarvel::ModelParameters.
#ifdef TARVEL_GLOBAL_MODEL_NAMES
using namespace tarvel;  // NOLINT: the project's own code only
#endif


template <typename Output, typename Way>
void Tarvel_topLevel::step(Output& output, const Way& way) {
    using velkorLib::compute;
    using velkorLib::evaluate;
    using velkorLib::SumSigns;
    using velkorLib::transfer;

    bool active = false;
    tick = tick + 500.0f;
    tickQuotient = static_cast<std::int32_t>(tick / 500.0);
    tickRemainder = static_cast<std::int32_t>(tick + tickQuotient * -500.0);
    active = tickRemainder == 0;

    // brake pressure and vehicle speed; the integrator outputs are last step's
    if (active) transfer(initialVehicleSpeed.value, vehicleSpeedSum.in2);
    if (active) transfer(wheelSpeedIntegrator.out, wheelSpeedSum.in1);
    if (active) transfer(epsilon.value, epsilonProduct.in2);
    if (active) transfer(brakePressureIntegrator.out, pressureSum.in1);
    if (active) transfer(unity.value, slipSum.in1);
    if (active) transfer(initialPressure.value, pressureSum.in2);
    if (active) compute(pressureSum, SumSigns::plusPlus);
    if (active) transfer(vehicleSpeedIntegrator.out, vehicleSpeedSum.in1);
    if (active) transfer(pressureSum.out, pressureLimit.in);
    if (active) transfer(initialWheelSpeed.value, wheelSpeedSum.in2);
    if (active) compute(vehicleSpeedSum, SumSigns::plusPlus);
    if (active) compute(pressureLimit);
    if (active) transfer(pressureLimit.out, brakeTorqueGain.in);
    if (active) compute(wheelSpeedSum, SumSigns::plusPlus);
    if (active) transfer(vehicleSpeedSum.out, vehicleSpeedLimit.in);
    if (active) transfer(stoppingDistanceIntegrator.out, distanceOut.value);
    if (active) compute(vehicleSpeedLimit);
    if (active) transfer(vehicleSpeedLimit.out, inverseRadius.in, stoppingDistanceIntegrator.in);
    if (active) compute(inverseRadius);
    if (active) transfer(desiredSlip.value, slipError.in1);
    if (active) way.target(slipError.in1, vehicleSpeedLimit.out);
    if (active) way.evaluate(stoppingDistanceIntegrator);

    // vehicle angular speed and wheel speed into the slip group
    if (active) transfer(wheelSpeedSum.out, wheelSpeedLimit.in);
    if (active) transfer(inverseRadius.out, vehicleAngularIn.value);
    if (active) transfer(vehicleAngularIn.value, correctedSpeedSum.in1, zeroTest.in);
    if (active) compute(zeroTest);
    if (active) transfer(zeroTest.out, epsilonProduct.in1);
    if (active) compute(wheelSpeedLimit);

    // hyperperiod reset, on every pass
    if (tick == 1000.0f) tick = 0.0f;

    // slip, friction and the brake pressure update; the lag output is last step's
    if (active) transfer(wheelSpeedLimit.out, wheelSpeedRelay.value);
    if (active) transfer(wheelSpeedRelay.value, wheelSpeedDisplay.value, wheelSpeedIn.value);
    if (active) transfer(wheelSpeedIn.value, speedRatio.in1);
    if (active) compute(epsilonProduct);
    if (active) transfer(epsilonProduct.out, correctedSpeedSum.in2);
    if (active) compute(correctedSpeedSum, SumSigns::plusPlus);
    if (active) transfer(correctedSpeedSum.out, speedRatio.in2);
    if (active) compute(speedRatio);
    if (active) compute(brakeTorqueGain);
    if (active) transfer(brakeTorqueGain.out, torqueSum.in1);
    if (active) transfer(speedRatio.out, slipSum.in2);
    if (active) transfer(pressureLag.out, brakePressureIntegrator.in);
    if (active) compute(slipSum, SumSigns::plusMinus);
    if (active) transfer(slipSum.out, slipOut.value);
    if (active) transfer(slipOut.value, muSlipTable.in, slipGain.in);
    if (active) way.friction(muSlipTable, vehicleSpeedLimit.out);
    if (active) compute(slipGain);
    if (active) transfer(muSlipTable.out, wheelLoad.in);
    if (active) way.evaluate(brakePressureIntegrator);
    if (active) way.hold(brakePressureIntegrator, pressureLimit, initialPressure.value);
    if (active) compute(wheelLoad);

    // the line: the wheel speed fixed above
    if (active) output.line(wheelSpeedDisplay.value);

    // forces, controller and wheel dynamics
    if (active) transfer(wheelLoad.out, inverseMass.in, wheelRadius.in);
    if (active) compute(wheelRadius);
    if (active) compute(inverseMass);
    if (active) transfer(inverseMass.out, vehicleSpeedIntegrator.in);
    if (active && way.controls()) transfer(slipGain.out, slipError.in2);
    if (active && way.controls()) compute(slipError, SumSigns::plusMinus);
    if (active && way.controls()) transfer(slipError.out, slipErrorRelay.value);
    if (active) transfer(wheelRadius.out, tireTorqueRelay.value);
    if (active && way.controls()) transfer(slipErrorRelay.value, bangBang.in);
    if (active) transfer(tireTorqueRelay.value, torqueSum.in2);
    if (active && way.controls()) compute(bangBang);
    if (active && way.controls()) transfer(bangBang.out, pressureLag.in);
    if (active) way.evaluate(vehicleSpeedIntegrator);
    if (active) way.hold(vehicleSpeedIntegrator, vehicleSpeedLimit, initialVehicleSpeed.value);
    if (active) compute(torqueSum, SumSigns::minusPlus);
    if (active) transfer(torqueSum.out, inverseInertia.in);
    if (active && way.controls()) way.evaluate(pressureLag);
    if (active) compute(inverseInertia);
    if (active) transfer(inverseInertia.out, wheelSpeedIntegrator.in);
    if (active) way.evaluate(wheelSpeedIntegrator);
    if (active) way.hold(wheelSpeedIntegrator, wheelSpeedLimit, initialWheelSpeed.value);
}
