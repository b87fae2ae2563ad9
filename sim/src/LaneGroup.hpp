// Eight scenarios side by side: the model's parameters and the state one
// step hands to the next, each a row of eight lanes (structure of arrays),
// for the kernels of LaneKernels.inc. Plain data, no functions: the kernels
// are built for several instruction sets and share nothing else.
#pragma once

#include <cstdint>

namespace sim {
namespace lanes {

constexpr int width = 8;
constexpr int tablePoints = 24;  // the capacity of a friction table

// The five transfer functions, in the order of their evaluation.
enum Transfer { distanceTf, pressureTf, vehicleTf, lagTf, wheelTf, transfers };

struct alignas(32) LaneState {
    float tick[width];
    // each transfer function: out (= outputHistory[0] and [1]), the inputs
    // inputHistory[2..4] and the outputs outputHistory[2..4]; inputHistory[0]
    // and [1] stay +0.0
    float out[transfers][width];
    float u1[transfers][width], u2[transfers][width], u3[transfers][width];
    float y2[transfers][width], y3[transfers][width], y4[transfers][width];
};

struct alignas(32) LaneGroup {
    // the parameters as the model holds them
    float epsilon[width], initialVehicleSpeed[width], initialWheelSpeed[width];
    float initialPressure[width], desiredSlip[width];
    float pressureMax[width], pressureMin[width], wheelMax[width], wheelMin[width];
    float vehicleMax[width], vehicleMin[width];
    float inverseInertia[width], brakeGain[width], inverseMass[width], wheelLoad[width];
    float inverseRadius[width], wheelRadius[width], slipGain[width];
    float num1[transfers][width], den1[transfers][width];  // den[0] is 1, the rest 0
    // each lane's friction table, its breakpoints rising, +infinity after
    // the last; points: the most points of a lane; and each lane's
    // segments, segment a as x[a], x[a + 1], y[a], y[a + 1]
    float tableX[tablePoints][width];
    float segments[width][tablePoints - 1][4];
    std::int32_t lastSegment[width];  // the points less 2
    int points;

    // the step reads state[k] and writes state[1 - k]
    LaneState state[2];

    // the ports of the step, the traced ones and what the second half reads
    float wheelSpeed[width], vehicleSpeed[width], angularSpeed[width], slip[width];
    float friction[width], pressure[width], torque[width], command[width], distance[width];

    // what the stop summary changes on a step where nothing happens: the
    // steps seen, the distance and the peak slip, the speeds of the cycle
    // window, the last step the brake acted; and what makes something
    // happen: the wheel not yet seen locked, the speeds at which the marks
    // are taken (-infinity when taken)
    std::int32_t steps[width], windowLeft[width], window[width], lockSeen[width];
    std::int32_t maxSteps[width];   // each lane's step cap
    std::int32_t brakeStep[width];  // the last step its brake acted
    float stoppingDistance[width], peakSlip[width], startSpeed[width], windowSpeed[width];
    float lastSpeed[width];  // of the step before: a rise makes something happen
    double windowSum[width], fastBelow[width], slowBelow[width];
};

// The two halves of a step on a group from state[k], around the friction
// lookup (from slip into friction). Each returns the lanes (bit l for lane
// l) that this form does not give the rule's bits for: the caller steps
// those again by the rules. lookup returns the lanes it does not give the
// rule's bits for, which the caller looks up by the rule.
// summary takes the step's ports into the summary of each lane where
// nothing happens on it (StopSummary::see: no event, not the first step, no
// end of the run: a port not finite, the speed at the stop speed or below, a
// cycle, the lane's step cap), and returns the lanes where something may happen,
// which the caller takes by the rules.
struct Kernels {
    unsigned (*first)(LaneGroup&, int k);
    unsigned (*lookup)(LaneGroup&);
    unsigned (*second)(LaneGroup&, int k);
    unsigned (*summary)(LaneGroup&, float stopSpeed);
    const char* name;
};

// Lane l's friction table of count points into the group (its points aside).
void placeTable(LaneGroup& g, int l, int count, const float* x, const float* y);

Kernels baseKernels();
#if defined(__x86_64__)
Kernels avx2Kernels();
#endif

}  // namespace lanes
}  // namespace sim
