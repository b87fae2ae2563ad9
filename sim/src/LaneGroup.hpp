// Eight scenarios side by side: the model's record with eight lanes in each
// of its 32-bit fields (structure of arrays), which the model's schedule
// steps through the kernels of LaneKernels.inc, and beside it what the
// lanes' forms of the lookup, the study's choices and the stop summary
// keep. Plain data, no functions: the kernels are built for several
// instruction sets and share nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/AbsControl.hpp"
#include "model/Tarvel_topLevel.hpp"
#include "sim/Variables.hpp"

namespace sim {
namespace lanes {

constexpr int width = 8;
constexpr int tablePoints = 24;  // the capacity of a friction table

// One 32-bit field of the record in eight lanes.
struct alignas(32) Field {
    std::uint32_t lane[width];
};

// The record's fields, each word of Tarvel_topLevel as a field of lanes in
// the same place: word w of lane l's record is words[w].lane[l].
constexpr std::size_t recordWords = sizeof(Tarvel_topLevel) / 4;
static_assert(sizeof(Tarvel_topLevel) % 4 == 0, "a record of 32-bit fields");

// The five transfer functions, in the order of their evaluation.
enum Transfer { distanceTf, pressureTf, vehicleTf, lagTf, wheelTf, transfers };

struct LaneGroup;

// The places of the schedule where a study's controller or sensor acts
// (model/AbsControl.hpp): the sensor takes the wheel speed, the slip the
// controller compares, the controller's command.
enum ControlPlace { sensePlace, slipPlace, commandPlace };

// Where the lanes' forms do not give the rules' bits, the caller's rules
// for the lanes set in `lanes`: the transfer function whose first word is
// block from its state before the sample, the friction at the table's
// input and the vehicle speed, and the controller or sensor at its place
// (their phases, pulses and teeth have no vector form). Each writes what
// the rule writes into the record, in its lanes.
struct Rules {
    void* caller;
    void (*transfer)(void* caller, LaneGroup& g, std::size_t block, unsigned lanes);
    void (*friction)(void* caller, LaneGroup& g, unsigned lanes);
    void (*control)(void* caller, LaneGroup& g, ControlPlace place, unsigned lanes);
};

struct alignas(32) LaneGroup {
    Field words[recordWords];

    // each lane's friction table, its breakpoints rising, +infinity after
    // the last; and each lane's segments, segment a as x[a], x[a + 1],
    // y[a], y[a + 1]
    float tableX[tablePoints][width];
    float segments[width][tablePoints - 1][4];
    std::int32_t lastSegment[width];  // the points less 2
    // its first and last breakpoints, and its segments a unit of slip
    float tableFirst[width], tableLast[width], tableScale[width];

    // each transfer function's lanes whose den1 is 1 or -1 (an integrator's)
    unsigned unitDen[transfers];
    // the lanes under way; those whose friction the lanes do not give (a
    // table that does not rise, the magic formula); those of the study
    // schedule
    unsigned busy, ruleFriction, study;
    // the study's choices and states in each lane: the ABS cut-off speed (0
    // none), the friction held at the table's ends or mirrored below slip 0,
    // the integrators' states held within the limits (-1 where chosen), and
    // the five states in double
    float cutoffSpeed[width];
    std::int32_t held[width], mirrored[width], clamped[width];
    std::int32_t controlEvery[width];  // steps of the controller's period
    // Burckhardt's curve in place of the table (-1 where chosen), c1 to c4
    std::int32_t burckhardt[width];
    float curve[4][width];
    double states[transfers][width];
    // The plant's choices (StudyChoices) in each lane, the lanes that take
    // each place of it, and its states: the ground force of the step before
    // and the commands on their way to the valve (each lane's next to leave
    // at valveAt)
    unsigned loadLanes, resistLanes, rateLanes, valveLanes;
    double normalLoad[width], loadTransfer[width];
    double dragFactor[width], rollingForce[width], gradeForce[width], ground[width];
    float buildRate[width], dumpRate[width];
    std::int32_t valveDelay[width], valveAt[width];
    std::uint32_t valve[valveCapacity][width];
    // --- the controller and the sensor: the lanes where the sensor takes
    // the wheel speed, where a sensor gives the slip, where a controller
    // other than the bang-bang gives the command; each lane's state ---
    unsigned senseLanes, sensorLanes, controlLanes;
    AbsState control[width];

    // the words of the columns' ports, and of those the stop summary reads
    std::size_t columnWord[columnCount];
    std::size_t speedWord, wheelWord, slipWord, distanceWord;
    std::size_t vehicleStateWord;  // the vehicle speed integrator's output

    // what the stop summary changes on a step where nothing happens: the
    // steps seen, the distance and the peak slip, the speeds of the cycle
    // window, the last step the brake acted; and what makes something
    // happen: the wheel not yet seen locked, the speeds at which the marks
    // are taken (-infinity when taken)
    std::int32_t steps[width], windowLeft[width], window[width], lockSeen[width];
    std::int32_t maxSteps[width];   // each lane's step cap
    std::int32_t brakeStep[width];  // the last step its brake acted
    float stoppingDistance[width], peakSlip[width], startSpeed[width], windowSpeed[width];
    float lastSpeed[width];      // of the step before: a rise makes something happen
    float handOverSpeed[width];  // the peak slip is taken down to it
    double windowSum[width];
    float markBelow[width];  // the largest single at or below the higher of those speeds
    // A rise of the speed makes something happen where it is the largest
    // yet beyond a unit in its last place and a grade's pull, or where the
    // repeat search wants the state; else it only counts a look. The
    // largest rise and the pull; the looks, the look whose state is kept
    // next and the kept state's vehicle speed state; the lanes that show
    // the search no state (a valve delay).
    float speedRise[width], pullRise[width];
    std::int32_t looks[width], nextKept[width];
    double keptVehicle[width];
    unsigned statelessLooks;
};

// A step of the model's schedule on a group; where the lanes' forms do not
// give a rule's bits, it asks rules for the lanes under way.
// summary takes the step's ports into the summary of each lane where
// nothing happens on it (StopSummary::see: no event, not the first step, no
// end of the run: a port not finite, the speed at the stop speed or below, a
// cycle, the lane's step cap), and returns the lanes where something may happen,
// which the caller takes by the rules.
// lookup is the lanes' form of the friction table's lookup, for checks: the
// friction of each lane's slip, and the lanes it does not give the rule's
// bits for.
struct Kernels {
    void (*step)(LaneGroup&, const Rules&);
    unsigned (*summary)(LaneGroup&, float stopSpeed);
    unsigned (*lookup)(LaneGroup&, const float* slip, float* friction);
    const char* name;
};

// Lane l's friction table of count points into the group.
void placeTable(LaneGroup& g, int l, int count, const float* x, const float* y);

Kernels baseKernels();
#if defined(__x86_64__)
Kernels avx2Kernels();
#endif

}  // namespace lanes
}  // namespace sim
