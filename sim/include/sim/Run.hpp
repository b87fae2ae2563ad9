// A run of the model: the one loop that every front end steps the model
// with. It steps, keeps the stop summary, shows each step's traced ports to
// an observer, and at one cadence asks the caller whether to go on, which is
// where a front end looks for a stop request and shows its progress.
#pragma once

#include <cmath>

#include "model/ModelParameters.hpp"
#include "model/StudyStep.hpp"
#include "model/Tarvel_topLevel.hpp"
#include "sim/Summary.hpp"
#include "sim/Trace.hpp"
#include "sim/Variables.hpp"

namespace sim {

// What the pull of a downhill grade alone adds to the vehicle speed in a
// step, h x the weight's force along the road x -inverse_mass; 0 where the
// road does not fall.
inline float roadPullRise(const ModelParameters& p) {
    if (!(p.roadGrade < 0.0f)) return 0.0f;
    const double grade = p.roadGrade, along = -grade / std::sqrt(1.0 + grade * grade);
    return static_cast<float>(static_cast<double>(p.integratorStep) * p.wheelLoad * along *
                              -static_cast<double>(p.inverseMass));
}

class Run {
  public:
    // Steps between two questions whether to go on: some milliseconds.
    static constexpr long checkEvery = 1 << 16;
    // The most steps a front end runs at once.
    static constexpr long maxSteps = 100000000;

    // The model at the start, as the record sets it up; the clock of its step.
    explicit Run(const ModelParameters& parameters)
        : choices_(studyChoices(parameters)), study_(takesStudyWay(parameters)) {
        model_.initialize(parameters);
        summary_.clock = StepClock(parameters.integratorStep);
        summary_.handOverSpeed = parameters.absCutoffSpeed;
        summary_.pullRise = roadPullRise(parameters);
    }

    const Tarvel_topLevel& model() const { return model_; }
    const StopSummary& summary() const { return summary_; }
    const StepClock& clock() const { return summary_.clock; }
    long steps() const { return steps_; }

    // Makes up to count more steps. After each, observe(step, ports) (steps
    // counted from 1) may end the run there by returning false; after every
    // checkEvery-th step of the run goOn(steps) may end it the same way.
    // Returns whether all count steps were made and neither ended the run.
    template <typename Observe, typename GoOn>
    bool advance(long count, Observe&& observe, GoOn&& goOn) {
        NoLines lines;
        for (const long last = steps_ + count; steps_ < last;) {
            if (study_) {
                studyStep(model_, choices_, state_, steps_ + 1, lines);
            } else {
                model_.step(lines);
            }
            const TracedPorts ports = tracedPorts(model_);
            summary_.see(++steps_, ports);
            if (!observe(steps_, ports)) return false;
            if ((steps_ & (checkEvery - 1)) == 0 && !goOn(steps_)) return false;
        }
        return true;
    }

  private:
    Tarvel_topLevel model_{};  // every port zero until the first step
    StopSummary summary_;      // with the clock of the run's step
    StudyChoices choices_;
    study::State state_;
    bool study_;  // a choice other than the model's: the study schedule
    long steps_ = 0;
};

// An observer that takes every step: the summary alone.
inline bool everyStep(long, const TracedPorts&) {
    return true;
}

}  // namespace sim
