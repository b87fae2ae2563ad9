#include "sim/Lanes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "LaneGroup.hpp"
#include "sim/Figures.hpp"
#include "sim/Run.hpp"

namespace sim {

namespace {

using lanes::LaneGroup;
using lanes::LaneState;
using lanes::width;

lanes::Kernels chosenKernels() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return lanes::avx2Kernels();
#endif
    return lanes::baseKernels();
}

const lanes::Kernels& kernels() {
    static const lanes::Kernels chosen = chosenKernels();
    return chosen;
}

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

velkorLib::TransferFunction& transferBlock(Tarvel_topLevel& m, int t) {
    switch (t) {
        case lanes::distanceTf:
            return m.stoppingDistanceIntegrator;
        case lanes::pressureTf:
            return m.brakePressureIntegrator;
        case lanes::vehicleTf:
            return m.vehicleSpeedIntegrator;
        case lanes::lagTf:
            return m.pressureLag;
        default:
            return m.wheelSpeedIntegrator;
    }
}

// The model set up for parameters, its blocks initialised as its first
// step would initialise them.
void setUp(Tarvel_topLevel& m, const ModelParameters& parameters) {
    m.initialize(parameters);
    for (int t = 0; t < lanes::transfers; ++t) velkorLib::initialiseBlock(transferBlock(m, t));
    velkorLib::initialiseBlock(m.muSlipTable);
}

// The lanes take the model's schedule with first-order sections divided by
// 1, the terms from index 2 up of zero coefficients.
bool fitsLanes(const ModelParameters& parameters, Tarvel_topLevel& m) {
    if (takesStudyWay(parameters)) return false;
    if (m.zeroTest.operatorCode != 1 || bitsOf(m.unity.value) != 0x3f800000u) return false;
    for (int t = 0; t < lanes::transfers; ++t) {
        const velkorLib::TransferFunction& b = transferBlock(m, t);
        if (bitsOf(b.den[0]) != 0x3f800000u) return false;
        for (int i = 2; i < velkorLib::transferOrder; ++i)
            if ((bitsOf(b.den[i]) | bitsOf(b.num[i])) << 1 != 0) return false;
    }
    return true;
}

// What one step hands to the next, from the model into lane l and back.
void takeState(LaneState& s, int l, Tarvel_topLevel& m) {
    s.tick[l] = m.tick;
    for (int t = 0; t < lanes::transfers; ++t) {
        const velkorLib::TransferFunction& b = transferBlock(m, t);
        s.out[t][l] = b.out;
        s.u1[t][l] = b.inputHistory[2], s.u2[t][l] = b.inputHistory[3];
        s.u3[t][l] = b.inputHistory[4];
        s.y2[t][l] = b.outputHistory[2], s.y3[t][l] = b.outputHistory[3];
        s.y4[t][l] = b.outputHistory[4];
    }
}

void giveState(Tarvel_topLevel& m, const LaneState& s, int l) {
    m.tick = s.tick[l];
    for (int t = 0; t < lanes::transfers; ++t) {
        velkorLib::TransferFunction& b = transferBlock(m, t);
        const float in[] = {0.0f, 0.0f, s.u1[t][l], s.u2[t][l], s.u3[t][l]};
        const float out[] = {s.out[t][l], s.out[t][l], s.y2[t][l], s.y3[t][l], s.y4[t][l]};
        b.out = s.out[t][l];
        std::memcpy(b.inputHistory, in, sizeof in);
        std::memcpy(b.outputHistory, out, sizeof out);
    }
}

}  // namespace

void lanes::placeTable(LaneGroup& g, int l, int count, const float* x, const float* y) {
    g.lastSegment[l] = std::max(0, count - 2);
    float tableY[lanes::tablePoints];
    for (int i = 0; i < lanes::tablePoints; ++i) {
        g.tableX[i][l] = i < count ? x[i] : HUGE_VALF;
        tableY[i] = i < count ? y[i] : 0.0f;
    }
    for (int a = 0; a + 1 < lanes::tablePoints; ++a) {
        const float segment[] = {g.tableX[a][l], g.tableX[a + 1][l], tableY[a], tableY[a + 1]};
        std::memcpy(g.segments[l][a], segment, sizeof segment);
    }
}

namespace {

// The model's parameters and state into lane l.
void place(LaneGroup& g, int l, LaneState& s, Tarvel_topLevel& m) {
    g.epsilon[l] = m.epsilon.value;
    g.initialVehicleSpeed[l] = m.initialVehicleSpeed.value;
    g.initialWheelSpeed[l] = m.initialWheelSpeed.value;
    g.initialPressure[l] = m.initialPressure.value;
    g.desiredSlip[l] = m.desiredSlip.value;
    g.pressureMax[l] = m.pressureLimit.upperLimit, g.pressureMin[l] = m.pressureLimit.lowerLimit;
    g.wheelMax[l] = m.wheelSpeedLimit.upperLimit, g.wheelMin[l] = m.wheelSpeedLimit.lowerLimit;
    g.vehicleMax[l] = m.vehicleSpeedLimit.upperLimit;
    g.vehicleMin[l] = m.vehicleSpeedLimit.lowerLimit;
    g.inverseInertia[l] = m.inverseInertia.gain, g.brakeGain[l] = m.brakeTorqueGain.gain;
    g.inverseMass[l] = m.inverseMass.gain, g.wheelLoad[l] = m.wheelLoad.gain;
    g.inverseRadius[l] = m.inverseRadius.gain, g.wheelRadius[l] = m.wheelRadius.gain;
    g.slipGain[l] = m.slipGain.gain;
    for (int t = 0; t < lanes::transfers; ++t) {
        const velkorLib::TransferFunction& b = transferBlock(m, t);
        g.num1[t][l] = b.num[1], g.den1[t][l] = b.den[1];
    }
    lanes::placeTable(g, l, m.muSlipTable.count, m.muSlipTable.x, m.muSlipTable.y);
    takeState(s, l, m);
}

// A table of finite breakpoints, each above the one before: the lanes'
// form of the lookup takes it.
static_assert(lanes::tablePoints == velkorLib::arrayCapacity, "a table's capacity");
bool risingTable(const velkorLib::LookupTable& table) {
    if (table.count < 2 || table.count > lanes::tablePoints) return false;
    for (int i = 0; i < table.count; ++i) {
        if (!std::isfinite(table.x[i]) || !std::isfinite(table.y[i])) return false;
        if (i > 0 && !(table.x[i - 1] < table.x[i])) return false;
    }
    return true;
}

// The traced ports of lane l into the model's ports, which the table of
// columns reads.
static_assert(columnCount == 9, "each traced column comes from a port of the lanes below");
void givePorts(Tarvel_topLevel& m, const LaneGroup& g, int l) {
    m.wheelSpeedDisplay.value = g.wheelSpeed[l];
    m.vehicleSpeedLimit.out = g.vehicleSpeed[l];
    m.inverseRadius.out = g.angularSpeed[l];
    m.slipOut.value = g.slip[l];
    m.muSlipTable.out = g.friction[l];
    m.pressureLimit.out = g.pressure[l];
    m.brakeTorqueGain.out = g.torque[l];
    m.bangBang.out = g.command[l];
    m.stoppingDistanceIntegrator.out = g.distance[l];
}

void takePorts(LaneGroup& g, int l, const Tarvel_topLevel& m) {
    g.wheelSpeed[l] = m.wheelSpeedDisplay.value;
    g.vehicleSpeed[l] = m.vehicleSpeedLimit.out;
    g.angularSpeed[l] = m.inverseRadius.out;
    g.slip[l] = m.slipOut.value;
    g.friction[l] = m.muSlipTable.out;
    g.pressure[l] = m.pressureLimit.out;
    g.torque[l] = m.brakeTorqueGain.out;
    g.command[l] = m.bangBang.out;
    g.distance[l] = m.stoppingDistanceIntegrator.out;
}

// The most lanes an engine has.
constexpr unsigned maxLanes = 256;

// The lanes count a scenario's steps in 32 bits.
constexpr long maxLaneSteps = 1L << 30;

// What the lanes' summary keeps of a summary, and back.
void placeSummary(LaneGroup& g, int l, const StopSummary& summary) {
    g.steps[l] = static_cast<std::int32_t>(summary.steps);
    g.windowLeft[l] = static_cast<std::int32_t>(summary.windowLeft);
    g.window[l] = static_cast<std::int32_t>(summary.window);
    g.startSpeed[l] = summary.startSpeed;
    g.windowSpeed[l] = summary.windowSpeed;
    g.lastSpeed[l] = summary.lastSpeed;
    g.lockSeen[l] = summary.wheelLockStep != 0;
    g.stoppingDistance[l] = summary.stoppingDistance;
    g.peakSlip[l] = summary.peakSlip;
    g.windowSum[l] = summary.windowSum;
    g.brakeStep[l] = static_cast<std::int32_t>(summary.brakeStep);
    g.fastBelow[l] = summary.fastMark.step == 0 ? 0.8 * summary.startSpeed : -HUGE_VAL;
    g.slowBelow[l] = summary.slowMark.step == 0 ? 0.1 * summary.startSpeed : -HUGE_VAL;
}

void takeSummary(StopSummary& summary, const LaneGroup& g, int l) {
    summary.steps = g.steps[l];
    summary.windowLeft = g.windowLeft[l];
    summary.stoppingDistance = g.stoppingDistance[l];
    summary.peakSlip = g.peakSlip[l];
    summary.windowSum = g.windowSum[l];
    summary.windowSpeed = g.windowSpeed[l];
    summary.lastSpeed = g.lastSpeed[l];
    summary.brakeStep = g.brakeStep[l];
}

struct Lane {
    bool busy = false;
    std::size_t tag = 0;
    ModelParameters parameters;
    Tarvel_topLevel model;  // the scenario's, for the lookup and steps by the rules
    StopSummary summary;
    long stopStep = 0;
    long maxSteps = 0;  // its step cap
};

}  // namespace

// One group: two give no more on one core, and leave more lanes idle at the
// end of a sweep on many threads.
unsigned defaultLanes() {
    return width;
}

const char* laneInstructions() {
    return kernels().name;
}

struct LaneEngine::State {
    lanes::Kernels kernels = sim::kernels();
    RunOptions options;  // each scenario's cap stepCap of them
    float stopSpeed;
    bool figures;
    std::function<bool()> goOn;
    std::vector<LaneGroup> groups;
    std::vector<Lane> lanes;
    // of each group, a bit a lane: the lanes under way, and those whose
    // tables the lanes' lookup does not take
    std::vector<unsigned> busyLanes, ruleTables;
    std::vector<std::size_t> ended;  // the lanes whose scenarios ended on this step
    Tarvel_topLevel idle;            // what a free lane steps
    int k = 0;                       // the groups' state of now
    unsigned busy = 0;
    long steps = 0;
    std::vector<std::pair<std::size_t, SweepRow>> finished;
    Watch watch;

    LaneGroup& group(std::size_t lane) { return groups[lane / width]; }
    int inGroup(std::size_t lane) const { return static_cast<int>(lane % width); }

    void placeIdle(std::size_t lane) {
        place(group(lane), inGroup(lane), group(lane).state[k], idle);
    }

    // The most points of a lane's table in the group of lane.
    void countPoints(std::size_t lane) {
        LaneGroup& g = group(lane);
        const std::size_t first = lane / width * width;
        g.points = idle.muSlipTable.count;
        for (std::size_t l = first; l < std::min(first + width, lanes.size()); ++l)
            if (lanes[l].busy)
                g.points = std::max(g.points, static_cast<int>(lanes[l].model.muSlipTable.count));
        g.points = std::min(g.points, lanes::tablePoints);
    }

    void stepByRules(Lane& lane, LaneGroup& g, int l) {
        giveState(lane.model, g.state[k], l);
        NoLines lines;
        lane.model.step(lines);
        takeState(g.state[1 - k], l, lane.model);
        takePorts(g, l, lane.model);
    }

    // The summary and the end rules of runScenario after the lane's step;
    // true when the scenario ended.
    bool see(Lane& lane, LaneGroup& g, int l) {
        takeSummary(lane.summary, g, l);
        givePorts(lane.model, g, l);
        const TracedPorts ports = tracedPorts(lane.model);
        const long step = lane.summary.steps + 1;
        lane.summary.see(step, ports);
        if (lane.summary.wantsState()) {
            if (lane.summary.needsState(g.state[1 - k].out[lanes::vehicleTf][l])) {
                // the lane's state after the step, as the model's record holds it
                giveState(lane.model, g.state[1 - k], l);
                const study::State none;
                lane.summary.lookAt(runState(lane.model, none, 1, step));
                if (const long period = lane.summary.repeatPeriod())
                    lane.summary.cycleSpeed = periodSpeed(lane.model, none, nullptr, step, period);
            } else {
                lane.summary.lookAt();
            }
        }
        if (watch) watch(lane.tag, step, ports);
        bool ended = step >= lane.maxSteps;
        if (lane.summary.outOfRange() || lane.summary.cycleStep != 0) {
            ended = true;
        } else if (ports[column("vehicle_speed")] <= stopSpeed) {
            lane.stopStep = step;
            ended = true;
        }
        if (!ended) {
            placeSummary(g, l, lane.summary);
            return false;
        }
        SweepRow row;
        row.summary = lane.summary;
        row.stopStep = lane.stopStep;
        if (figures) row.figures = stopFigures(lane.parameters, row.summary, lane.maxSteps, goOn);
        finished.emplace_back(lane.tag, row);
        return true;
    }

    // Frees lane, which then steps the model's own scenario.
    void free(std::size_t lane) {
        lanes[lane].busy = false;
        --busy;
        busyLanes[lane / width] &= ~(1u << lane % width);
        placeIdle(lane);
        countPoints(lane);
    }
};

LaneEngine::LaneEngine(unsigned lanes, RunOptions options, bool baseInstructions)
    : state_(new State()) {
    State& s = *state_;
    if (baseInstructions) s.kernels = lanes::baseKernels();
    s.stopSpeed = options.stopSpeed, s.figures = options.figures;
    s.goOn = std::move(options.goOn);
    s.options = options;
    s.options.goOn = nullptr;
    s.lanes.resize(std::clamp(lanes, 1u, maxLanes));
    s.groups.resize((s.lanes.size() + width - 1) / width);
    s.busyLanes.resize(s.groups.size());
    s.ended.reserve(s.lanes.size());
    s.ruleTables.resize(s.groups.size());
    setUp(s.idle, ModelParameters{});
    for (std::size_t lane = 0; lane < s.groups.size() * width; ++lane) s.placeIdle(lane);
}

LaneEngine::LaneEngine(unsigned lanes, long maxSteps, float stopSpeed, bool figures,
                       const std::atomic<bool>* cancel, bool baseInstructions)
    : LaneEngine(lanes, {maxSteps, stopSpeed, figures, goingOn(cancel)}, baseInstructions) {}

LaneEngine::~LaneEngine() = default;

bool LaneEngine::full() const {
    return state_->busy == state_->lanes.size();
}

bool LaneEngine::idle() const {
    return state_->busy == 0;
}

void LaneEngine::start(std::size_t tag, const ModelParameters& parameters) {
    State& s = *state_;
    std::size_t free = 0;
    while (s.lanes[free].busy) ++free;
    Lane& lane = s.lanes[free];
    setUp(lane.model, parameters);
    const long cap = stepCap(parameters, s.options);
    if (cap < 1 || cap > maxLaneSteps || !fitsLanes(parameters, lane.model)) {
        RunOptions options = s.options;
        options.goOn = s.goOn;
        s.finished.emplace_back(tag, runScenario(parameters, options));
        return;
    }
    lane.busy = true;
    lane.maxSteps = cap;
    s.group(free).maxSteps[s.inGroup(free)] = static_cast<std::int32_t>(cap);
    lane.tag = tag;
    lane.parameters = parameters;
    lane.summary = StopSummary(parameters, cap);
    lane.stopStep = 0;
    const unsigned bit = 1u << s.inGroup(free);
    s.busyLanes[free / width] |= bit;
    s.ruleTables[free / width] &= ~bit;
    if (!risingTable(lane.model.muSlipTable)) s.ruleTables[free / width] |= bit;
    place(s.group(free), s.inGroup(free), s.group(free).state[s.k], lane.model);
    placeSummary(s.group(free), s.inGroup(free), lane.summary);
    ++s.busy;
    s.countPoints(free);
}

// Calls f(l) for each lane l whose bit is set.
template <typename F>
void eachLane(unsigned lanesSet, F&& f) {
    for (; lanesSet != 0; lanesSet &= lanesSet - 1) f(__builtin_ctz(lanesSet));
}

bool LaneEngine::step() {
    State& s = *state_;
    while (s.busy != 0) {
        for (std::size_t gi = 0; gi < s.groups.size(); ++gi) {
            const unsigned active = s.busyLanes[gi];
            if (active == 0) continue;
            LaneGroup& g = s.groups[gi];
            Lane* lanes = s.lanes.data() + gi * width;
            unsigned redo = s.kernels.first(g, s.k);
            const unsigned byRule = (s.kernels.lookup(g) | s.ruleTables[gi]) & active & ~redo;
            eachLane(byRule, [&](int l) {
                const velkorLib::LookupTable& table = lanes[l].model.muSlipTable;
                g.friction[l] = velkorLib::lookup(table.count, table.x, table.y, g.slip[l]);
            });
            redo = (redo | s.kernels.second(g, s.k)) & active;
            eachLane(redo, [&](int l) { s.stepByRules(lanes[l], g, l); });
            const unsigned quiet = s.watch ? 0 : ~s.kernels.summary(g, s.stopSpeed);
            const unsigned happens = active & ~quiet;
            eachLane(happens, [&](int l) {
                if (s.see(lanes[l], g, l))
                    s.ended.push_back(gi * width + static_cast<std::size_t>(l));
            });
        }
        s.k = 1 - s.k;
        for (const std::size_t lane : s.ended) s.free(lane);
        s.ended.clear();
        if ((++s.steps & (Run::checkEvery - 1)) == 0 && s.goOn && !s.goOn()) return false;
        if (!s.finished.empty()) return true;
    }
    return true;
}

std::vector<std::pair<std::size_t, SweepRow>> LaneEngine::takeFinished() {
    std::vector<std::pair<std::size_t, SweepRow>> finished;
    finished.swap(state_->finished);
    return finished;
}

void LaneEngine::watch(Watch watch) {
    state_->watch = std::move(watch);
}

}  // namespace sim
