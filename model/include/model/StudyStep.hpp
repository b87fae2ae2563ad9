// The choices a study may make where the model has one way, taken at their
// places in the model's own schedule (Tarvel_topLevel::step), which is
// written once. A scenario takes them only where it makes another choice
// than the model's; with the model's choices they give the model's bits.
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
//     keeps the end values; mirrored gives mu(-s) = -mu(s) for negative slip.
//   controller period: the slip error, the command and the pressure lag
//     are taken on the first step of each period and held over the rest;
//     the integrators step on every step.
//   friction curve: the friction evaluated at the slip and vehicle speed
//     (model/FrictionCurves.hpp) instead of looked up in the table.
#pragma once

#include "model/FrictionCurves.hpp"
#include "model/ModelParameters.hpp"
#include "model/Tarvel_topLevel.hpp"
#include "velkorLib/velkorLib.hpp"

enum class IntegratorLimits { output, state };
enum class FrictionExtension { linear, held, mirrored };

struct StudyChoices {
    IntegratorLimits limits = IntegratorLimits::output;
    float cutoffSpeed = 0.0f;  // none at 0
    FrictionExtension extension = FrictionExtension::linear;
    long controlEvery = 1;  // integrator steps in a controller period
    FrictionCurve curve;
};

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
    return {static_cast<IntegratorLimits>(static_cast<int>(p.integratorLimits)), p.absCutoffSpeed,
            static_cast<FrictionExtension>(static_cast<int>(p.frictionExtension)),
            controlSteps(p.integratorStep, p.controllerPeriod), frictionCurve(p)};
}

namespace study {

// The study's way through the model's schedule (Tarvel_topLevel::step) on
// one step: where the model has one way, the choices'.
class Way {
  public:
    // step: counted from 1, for the controller's period
    Way(const StudyChoices& c, long step)
        : c_(c), control_(c.controlEvery == 1 || (step - 1) % c.controlEvery == 0) {}

    bool controls() const { return control_; }

    // below the cut-off speed the controller asks for a locked wheel, so
    // that the command stays on until the wheel locks and then holds
    void target(float& desired, float speed) const {
        if (c_.cutoffSpeed > 0.0f && speed < c_.cutoffSpeed) desired = 1.0f;
    }

    void friction(velkorLib::LookupTable& table, float speed) const {
        if (table.initialised == 0) velkorLib::initialiseBlock(table);
        if (c_.curve.kind != FrictionCurveKind::table) {
            table.out = curveFriction(c_.curve, table.in, speed);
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
        const float low = limit.lowerLimit - offset, high = limit.upperLimit - offset;
        float state = integrator.out;
        if (state < low) {
            state = low;
        } else if (state > high) {
            state = high;
        } else {
            return;
        }
        integrator.out = integrator.outputHistory[0] = integrator.outputHistory[1] = state;
    }

  private:
    const StudyChoices& c_;
    bool control_;
};

}  // namespace study

// Step step (counted from 1) of the model under the choices; the print
// goes to output.line.
template <typename Output>
void studyStep(Tarvel_topLevel& m, const StudyChoices& c, long step, Output& output) {
    m.step(output, study::Way(c, step));
}
