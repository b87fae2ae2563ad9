// The stop of a run, as the traced ports show it. After the vehicle stops
// the model leaves its range (the speed ratio divides by nearly zero), so
// the figures that describe the stop are taken at the stop, not at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/ModelParameters.hpp"
#include "model/StudyStep.hpp"
#include "sim/Trace.hpp"

namespace sim {

// How a run ended: the vehicle came to a standstill; it kept moving for
// good before it did (a cycle: its state repeats, or its speed swings
// without falling with the brake released, which leaves the vehicle and
// the wheel only trading momentum through the tyre); a traced value turned
// infinite or NaN first; or none of these within the steps run. A vehicle
// rolling free at a constant speed, its brake released while the
// controller winds it back on, is no cycle: the run goes on. A runaway: the
// braked vehicle gained speed window after window to above its start,
// pulled on by more than its tyre holds (a downhill grade steeper than the
// friction).
enum class Outcome { stopped, cycle, outOfRange, cap, runaway };

// "stopped", "cycle", "out_of_range", "cap", "runaway"
const char* outcomeName(Outcome outcome);

// What one step hands the next but the distance, which feeds nothing: the
// clock, the brake pressure, vehicle speed, pressure lag and wheel speed
// integrators (their outputs and histories, and a study's states in
// double), where a study's controller acts once a period, the step's
// place in the period and what the controller holds over it, and the
// state of a study's controller and wheel-speed sensor. Two equal
// states step on alike for ever. Plain bytes, compared as such. A state the
// schedule comes to carry from one step to the next belongs here too, or a
// repeat may be found where there is none.
struct RunState {
    struct Block {
        float out;
        float inputs[velkorLib::transferOrder];
        float outputs[velkorLib::transferOrder];
    };
    double study[5];  // pressure, vehicle, lag, wheel, the ground force of the step before
    std::int64_t phase;
    float tick;
    Block pressure, vehicle, lag, wheel;
    float held[6];
    float unused;  // so that no padding hides in the record
    // the controller's and the sensor's (AbsState): its doubles and its
    // whole numbers, each in the order AbsState lists them
    double control[8];
    std::int32_t controlFlags[6];

    // The brake pressure integrator's state, in the precision it is kept in.
    double pressureState(bool doubleStates) const { return doubleStates ? study[0] : pressure.out; }
};
static_assert(sizeof(RunState) ==
                  (5 + 8) * sizeof(double) + sizeof(std::int64_t) +
                      (1 + 4 * sizeof(RunState::Block) / sizeof(float) + 7) * sizeof(float) +
                      6 * sizeof(std::int32_t),
              "a run's state is compared through its bytes: no padding in it");

// The state of model, with its study's states, after step (counted from
// 1) under a controller that acts every controlEvery steps.
RunState runState(const Tarvel_topLevel& model, const study::State& state, long controlEvery,
                  long step);

struct StopSummary {
    StopSummary() = default;
    // For a run of parameters that goes on for at most horizon steps.
    StopSummary(const ModelParameters& parameters, long horizon);

    long steps = 0;            // steps seen
    long wheelLockStep = 0;    // the wheel speed first reaches 0; 0 while not seen
    long vehicleStopStep = 0;  // the vehicle speed first reaches 0; 0 while not seen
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
    // Where the run was found to keep moving for good, before any stop; 0
    // while not seen. From it on no stop is taken: a standstill after that
    // is no braking stop. Either the run's state repeated (lookAt), or
    // cycleWindows consecutive windows of cycleWindow() steps each ended
    // with the vehicle speed, once it had fallen below its start, not
    // below where the window began, nor below where the first began, while
    // the brake stayed released and the controller wound it further off,
    // and the momentum the vehicle and the wheel trade (as a speed of the
    // vehicle, v + I w / (m R), which only the brake takes away) was more
    // than the rounding of their states could take from it over the
    // horizon.
    long cycleStep = 0;
    // the mean vehicle speed over the last window, or over a period of the
    // state that repeats
    float cycleSpeed = 0;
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

    // Takes the ports after step (counted from 1); steps come in order. On
    // the steps where wantsState() then says so, the caller shows the run's
    // state after the step to lookAt before the next step: a run whose state
    // is not shown finds no cycle. Making the state takes some time: where
    // needsState, given the vehicle speed integrator's state (its single, or
    // a study's double), says no, the state cannot be the one looked for and
    // lookAt() without it counts the look.
    void see(long step, const TracedPorts& ports);
    bool wantsState() const { return look_ != Look::none; }
    bool needsState(double vehicleState) const {
        return look_ == Look::still || looks_ + 1 == nextKept_ || vehicleState == keptVehicle();
    }
    void lookAt(const RunState& state);
    void lookAt() { ++looks_, look_ = Look::none; }
    // The repeat search's progress, for a caller that counts itself the
    // looks it knows need no state (the lanes' summary): the looks so far,
    // the look whose state is kept next, and the kept state's vehicle speed
    // state (in the precision it is kept in).
    long looks() const { return looks_; }
    long nextKept() const { return nextKept_; }
    double keptVehicle() const { return doubleStates ? kept_.study[1] : kept_.vehicle.out; }
    void countLooks(long looks) { looks_ = looks; }
    // The period of the state repeat the last lookAt found, in steps; 0 for none.
    // The caller then sets cycleSpeed to the mean speed over it.
    long repeatPeriod() const { return repeatPeriod_; }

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
    // last, the speed at the start of the first, and from the end of the
    // first the least momentum speed and the brake pressure state
    int stillWindows = 0;
    long stillEnd = 0;
    float stillSpeed = 0;
    double stillMomentum = 0, stillPressure = 0;
    // the last step the brake acted (its torque not 0)
    long brakeStep = 0;

    // What the rules above read of the run: the steps it may run, the
    // momentum speed's factor I / (m R), what the rounding of the two speed
    // states can take from it on one step, the start speeds, whether the
    // states are kept in double.
    long horizon = 0;
    double momentumFactor = 0, roundingPerStep = 0;
    float vehicleStart = 0, wheelStart = 0;
    bool doubleStates = false;

  private:
    // what this step's state is looked at for: nothing, a repeat, or a repeat
    // and a window that did not fall
    enum class Look { none, repeat, still };
    Look look_ = Look::none;
    float mean_ = 0;  // of the window that ended, for lookAt
    // the repeat search: the states looked at, the one the next is compared
    // with, after which look it was kept and on which step
    long looks_ = 0, nextKept_ = 1, keptStep_ = 0;
    RunState kept_{};
    long repeatPeriod_ = 0;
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
