// A run of the model: the one loop that every front end steps the model
// with. It steps, keeps the stop summary, shows each step's traced ports to
// an observer, and at one cadence asks the caller whether to go on, which is
// where a front end looks for a stop request and shows its progress.
#pragma once

#include <algorithm>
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
// The model time a front end runs a scenario for by default, in seconds:
// the slowest shipped surface from 150 ft/s stops within it at any step.
constexpr double defaultMaxTime = 5000.0;

// The mean vehicle speed over the period steps after step of a run whose
// state repeats with that period: model (and its study's states, under
// choices where the run takes the study's way), stepped again from there.
// Out of line, so that a run's loop keeps its one inlined step.
float periodSpeed(Tarvel_topLevel model, study::State state, const StudyChoices* choices, long step,
                  long period);

class Run {
  public:
    // Steps between two questions whether to go on: some milliseconds.
    static constexpr long checkEvery = 1 << 16;
    // The most steps a front end runs at once.
    static constexpr long maxSteps = 100000000;

    // The steps of integratorStep in seconds of model time, round(seconds /
    // integratorStep), from 1 to maxSteps.
    static long stepsIn(double seconds, float integratorStep) {
        const double steps = std::round(seconds / integratorStep);
        if (steps >= static_cast<double>(maxSteps)) return maxSteps;
        // below one step, or no number (a step of 0 or below, as the API may
        // be given): one
        return steps >= 1.0 ? static_cast<long>(steps) : 1;
    }

    // The model at the start, as the record sets it up; the clock of its
    // step; the summary for a run of at most horizon steps (by default those
    // of defaultMaxTime).
    explicit Run(const ModelParameters& parameters)
        : Run(parameters, stepsIn(defaultMaxTime, parameters.integratorStep)) {}
    Run(const ModelParameters& parameters, long horizon)
        : summary_(parameters, horizon),
          choices_(studyChoices(parameters)),
          study_(takesStudyWay(parameters)) {
        model_.initialize(parameters);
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
            if (summary_.wantsState()) {
                // a valve's commands on their way are state too, which the
                // repeat does not compare: such a run is not looked at
                if (choices_.valveDelay == 0 &&
                    summary_.needsState(study_ ? state_.vehicle
                                               : model_.vehicleSpeedIntegrator.out)) {
                    summary_.lookAt(runState(model_, state_, choices_.controlEvery, steps_));
                } else {
                    summary_.lookAt();
                }
                if (const long period = summary_.repeatPeriod())
                    summary_.cycleSpeed =
                        periodSpeed(model_, state_, study_ ? &choices_ : nullptr, steps_, period);
            }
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
