// The stop of a run, as the traced ports show it. After the vehicle stops
// the model leaves its range (the speed ratio divides by nearly zero), so
// the figures that describe the stop are taken at the stop, not at the end.
#pragma once

#include <cstddef>
#include <string>

#include "sim/Trace.hpp"

namespace sim {

// How a run ended: the vehicle came to a standstill; its speed swung
// without falling over several seconds before it did (a sustained cycle
// without standstill: with the brake wound off, a slip that swings below 0
// turns the friction round); a traced value turned infinite or NaN first;
// or none of these within the steps run. A vehicle rolling free at a
// constant speed, its brake released while the controller winds it back
// on, is no cycle: the run goes on. A runaway: the braked vehicle gained
// speed window after window to above its start, pulled on by more than its
// tyre holds (a downhill grade steeper than the friction).
enum class Outcome { stopped, cycle, outOfRange, cap, runaway };

// "stopped", "cycle", "out_of_range", "cap", "runaway"
const char* outcomeName(Outcome outcome);

struct StopSummary {
    long steps = 0;              // steps seen
    long wheelLockStep = 0;      // the wheel speed first reaches 0; 0 while not seen
    long vehicleStopStep = 0;    // the vehicle speed first reaches 0; 0 while not seen
    // the distance at the outcome (end_distance): at the stop, the cycle, the
    // step before the model left its range, or the last step seen
    float stoppingDistance = 0;
    // largest slip up to the stop (or the last step seen), and up to the
    // hand-over to plain braking where there is one: below that speed the
    // wheel locks by design
    float peakSlip = 0;
    float handOverSpeed = 0;  // the ABS cut-off speed; 0 for none
    // The first step before the stop where a traced port is not finite (the
    // model has left its range: the figures are those of the step before),
    // and the column of that port; 0 while not seen.
    long outOfRangeStep = 0;
    std::size_t outOfRangeColumn = 0;
    // The end of the first run of cycleWindows consecutive windows of
    // cycleWindow() steps each over which the vehicle speed, once it has
    // fallen below its start, moved and did not fall, and did not fall over
    // the run of them either, before any stop; 0 while not seen. From it on
    // no stop is taken: a standstill after that is no braking stop.
    long cycleStep = 0;
    float cycleSpeed = 0;  // the mean vehicle speed over the last window
    static constexpr int cycleWindows = 3;
    // The largest rise of the vehicle speed from one step to the next, beyond
    // the rounding of one step (a unit in the last place), before the stop
    // or the end, and its step; 0 while none. A stop after the speed rose is
    // no plain braking stop.
    float speedRise = 0;
    long speedRiseStep = 0;
    float lastSpeed = 0;  // the speed of the step before
    // What a downhill grade's pull alone adds to the speed in a step: no
    // rise of the speed up to it counts as one (roadPullRise, sim/Run.hpp).
    float pullRise = 0;
    StepClock clock;  // the model time of the steps

    // The end of the first run of cycleWindows consecutive windows over each
    // of which the vehicle speed rose, by more than a unit in its last place,
    // ending above its start speed, before any stop or cycle: the braked
    // vehicle runs away; 0 while not seen. From it on no stop is taken.
    long runawayStep = 0;
    float runawaySpeed = 0;  // the speed there
    int risingWindows = 0;   // of the run under way, and the end of its last
    long risingEnd = 0;
    bool runaway() const { return runawayStep != 0; }

    // Takes the ports after step (counted from 1); steps come in order.
    void see(long step, const TracedPorts& ports);

    bool stopped() const { return vehicleStopStep != 0; }
    bool speedRose() const { return speedRiseStep != 0; }
    bool outOfRange() const { return outOfRangeStep != 0; }
    Outcome outcome() const {
        return stopped()        ? Outcome::stopped
               : cycleStep != 0 ? Outcome::cycle
               : runaway()      ? Outcome::runaway
               : outOfRange()   ? Outcome::outOfRange
                                : Outcome::cap;
    }
    // One second of model time, and at least 20 steps.
    long cycleWindow() const;

    // Where the speed first fell to 0.8 and to 0.1 of its start, before a
    // cycle: the speed and the distance at those steps (0 while not seen).
    struct Mark {
        long step = 0;
        float speed = 0, distance = 0;
    } fastMark, slowMark;

    // the window under way
    long window = 20, windowLeft = 0;  // its steps, and those still to come
    float startSpeed = 0;              // of the run
    float windowSpeed = 0;             // at its start
    double windowSum = 0;              // of the speeds in it
    // the windows of the run under way that did not fall, the end of the
    // last, and the speed at the start of the first
    int stillWindows = 0;
    long stillEnd = 0;
    float stillSpeed = 0;
};

// The summary for a reader, one figure a line, naming the scenario run.
std::string summaryText(const StopSummary& summary, const std::string& scenario,
                        Units units = Units::model);

// The summary as one JSON object on one line, for scripts: steps as whole
// numbers, times in seconds as exact decimals, the distance and the slip as
// the shortest decimals that read back to the same float; null for an event
// not seen.
// In SI units the object ends with "units":"si".
std::string summaryJson(const StopSummary& summary, const std::string& scenario,
                        Units units = Units::model);

}  // namespace sim
