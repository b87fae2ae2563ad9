/*
 * Steps a model taken by value through the period steps after step and returns the mean of
 * vehicleSpeedLimit.out.
 */
#include "sim/Run.hpp"

namespace sim {

float periodSpeed(Tarvel_topLevel model, study::State state, const StudyChoices* choices, long step,
                  long period) {
    NoLines lines;
    double sum = 0;
    for (long n = step + 1; n <= step + period; ++n) {
        if (choices != nullptr) {
            studyStep(model, *choices, state, n, lines);
        } else {
            model.step(lines);
        }
        sum += model.vehicleSpeedLimit.out;
    }
    // period must be above 0: with 0 nothing is summed and this divides 0 by 0.
    return static_cast<float>(sum / static_cast<double>(period));
}

}  // namespace sim
