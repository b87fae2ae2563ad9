// The model's own step with its blocks' kernels chosen once: the schedule as
// written (Tarvel_topLevel::step), the model's own way at every place but
// the transfer functions and the table, which take the kernel chosen for
// each (velkorLib's chooseKernel). The same bits, the same records after
// every step, in fewer operations.
#pragma once

#include <cstdint>

#include "model/Tarvel_topLevel.hpp"
#include "velkorLib/velkorLib.hpp"

// The kernels of the model's blocks, held beside the record: chosen once
// the blocks are initialised (after the first step), from their
// coefficients and breakpoints, which no step changes. A block that is not
// initialised yet takes the general kernel, which initialises it.
struct StepPlan {
    velkorLib::TransferKernel distance, pressure, vehicle, lag, wheel;
    velkorLib::LookupKernel friction;

    StepPlan() = default;
    explicit StepPlan(const Tarvel_topLevel& m)
        : distance(chooseKernel(m.stoppingDistanceIntegrator)),
          pressure(chooseKernel(m.brakePressureIntegrator)),
          vehicle(chooseKernel(m.vehicleSpeedIntegrator)),
          lag(chooseKernel(m.pressureLag)),
          wheel(chooseKernel(m.wheelSpeedIntegrator)),
          friction(chooseKernel(m.muSlipTable)) {}

    // A block of the model's that the plan does not know takes the general
    // kernel.
    velkorLib::TransferKernel of(const Tarvel_topLevel& m,
                                 const velkorLib::TransferFunction& block) const {
        if (&block == &m.stoppingDistanceIntegrator) return distance;
        if (&block == &m.brakePressureIntegrator) return pressure;
        if (&block == &m.vehicleSpeedIntegrator) return vehicle;
        if (&block == &m.pressureLag) return lag;
        if (&block == &m.wheelSpeedIntegrator) return wheel;
        return {};
    }

    void evaluate(const Tarvel_topLevel& m, velkorLib::TransferFunction& block) {
        velkorLib::evaluate(block, of(m, block));
    }
    void evaluate(velkorLib::LookupTable& table) { velkorLib::evaluate(table, friction); }
};

// The kernels that the model's blocks take whatever its parameters, as
// constants, so that a step compiled with them has no choice left to make:
// initialize() gives the four integrators den = [1, -1, 0, 0, 0] and the
// lag [1, -pole, 0, 0, 0]; the table's breakpoints rise. They are the plan's
// where fits() says so: where the histories are finite after the first
// step, the pole is not 1 and the breakpoints do rise.
struct ModelKernels {
    static constexpr velkorLib::TransferKernel integrator{
        velkorLib::TransferKernel::Form::plusOutput, false};
    static constexpr velkorLib::TransferKernel lag{velkorLib::TransferKernel::Form::weightedOutput,
                                                   false};

    static bool fits(const StepPlan& plan) {
        return plan.distance == integrator && plan.pressure == integrator &&
               plan.vehicle == integrator && plan.wheel == integrator && plan.lag == lag &&
               plan.friction.rising;
    }

    std::int32_t point = 0;  // where the table's last search stopped

    static constexpr velkorLib::TransferKernel of(const Tarvel_topLevel& m,
                                                  const velkorLib::TransferFunction& block) {
        if (&block == &m.pressureLag) return lag;
        const bool integrates =
            &block == &m.stoppingDistanceIntegrator || &block == &m.brakePressureIntegrator ||
            &block == &m.vehicleSpeedIntegrator || &block == &m.wheelSpeedIntegrator;
        return integrates ? integrator : velkorLib::TransferKernel{};
    }

    void evaluate(const Tarvel_topLevel& m, velkorLib::TransferFunction& block) const {
        velkorLib::evaluate(block, of(m, block));
    }
    void evaluate(velkorLib::LookupTable& table) { velkorLib::evaluateRising(table, point); }
};

// The model's own way with the kernels of a plan: StepPlan's, or
// ModelKernels where they fit it.
template <typename Kernels>
class PlannedWay : public OwnWay {
  public:
    PlannedWay(const Tarvel_topLevel& m, Kernels& kernels) : m_(m), kernels_(kernels) {}

    void friction(velkorLib::LookupTable& table, float) const { kernels_.evaluate(table); }
    void evaluate(velkorLib::TransferFunction& block) const { kernels_.evaluate(m_, block); }

  private:
    const Tarvel_topLevel& m_;
    Kernels& kernels_;
};
