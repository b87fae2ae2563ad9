#include "Tarvel_topLevel.hpp"

#include <unistd.h>

#include "LineWriter.hpp"

namespace {

// den = [1, den1, 0, 0, 0], num = [0, num1, 0, 0, 0]: out = num1 * in - den1 * previous out.
void setFirstOrder(velkorLib::TransferFunction& block, float den1, float num1) {
    const float den[] = {1.0f, den1, 0.0f, 0.0f, 0.0f};
    const float num[] = {0.0f, num1, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < velkorLib::transferOrder; ++i) {
        block.denParams[i] = den[i];
        block.numParams[i] = num[i];
    }
    block.out = 0.0f;
    block.initialised = 0;
}

// The four accumulators: out += 0.05 * in.
void setIntegrator(velkorLib::TransferFunction& block) {
    setFirstOrder(block, -1.0f, 0.05f);
}

}  // namespace

void Tarvel_topLevel::initialize() {
    epsilon.value = 2.2204e-16f;
    unity.value = 1.0f;
    zeroTest.operatorCode = 1;
    setIntegrator(brakePressureIntegrator);

    setFirstOrder(pressureLag, -0.006738f, 99.33f);
    setIntegrator(wheelSpeedIntegrator);
    initialPressure.value = 0.0f;
    initialWheelSpeed.value = 70.4f;
    pressureLimit.upperLimit = 1500.0f;
    pressureLimit.lowerLimit = 0.0f;
    wheelSpeedLimit.upperLimit = 1000.0f;
    wheelSpeedLimit.lowerLimit = 0.0f;
    inverseInertia.gain = 0.2f;
    brakeTorqueGain.gain = 1.0f;

    // friction coefficient over relative slip; entries 21 to 23 are spare
    const float slip[velkorLib::arrayCapacity] = {
        0.0f, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.45f, 0.5f, 0.55f,
        0.6f, 0.65f, 0.7f, 0.75f, 0.8f, 0.85f, 0.9f, 0.95f, 1.0f, 0.0f,  0.0f, 0.0f};
    const float friction[velkorLib::arrayCapacity] = {
        0.0f,  0.4f,  0.8f,  0.97f, 1.0f,  0.98f, 0.96f, 0.94f, 0.92f, 0.9f, 0.88f, 0.855f,
        0.83f, 0.81f, 0.79f, 0.77f, 0.75f, 0.73f, 0.72f, 0.71f, 0.7f,  0.0f, 0.0f,  0.0f};
    for (int i = 0; i < velkorLib::arrayCapacity; ++i) {
        muSlipTable.xParams[i] = slip[i];
        muSlipTable.yParams[i] = friction[i];
    }
    muSlipTable.count = 21;
    muSlipTable.initialised = 0;

    inverseMass.gain = -0.02f;
    wheelLoad.gain = 402.25f;
    inverseRadius.gain = 0.8f;
    setIntegrator(vehicleSpeedIntegrator);
    initialVehicleSpeed.value = 88.0f;
    setIntegrator(stoppingDistanceIntegrator);
    vehicleSpeedLimit.upperLimit = 1000.0f;
    vehicleSpeedLimit.lowerLimit = 0.0f;
    wheelRadius.gain = 1.25f;
    desiredSlip.value = 0.2f;
    slipGain.gain = 1.0f;

    tick = -500.0f;
}

// With GCC on x86-64 the loop is built twice, for the base instruction set
// and for AVX, and the loader picks the one the processor runs. The AVX build
// has the same single and double operations in their three-operand forms,
// some 8% fewer instructions, and the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx", "default"), flatten))
#endif
void Tarvel_topLevel::run() {
    LineWriter output(STDOUT_FILENO, "tarvel");
    for (;;) step(output);
}
