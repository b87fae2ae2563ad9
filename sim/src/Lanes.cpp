#include "sim/Lanes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "LaneGroup.hpp"
#include "sim/Figures.hpp"
#include "sim/Run.hpp"

namespace sim {

namespace {

using lanes::LaneGroup;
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

// Transfer function t of a record, const or not.
template <typename Record>
auto& transferBlock(Record& m, int t) {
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
// 1, the terms from index 2 up of zero coefficients, and the model's
// near-zero test.
bool fitsLanes(Tarvel_topLevel& m) {
    if (m.zeroTest.operatorCode != 1) return false;
    for (int t = 0; t < lanes::transfers; ++t) {
        const velkorLib::TransferFunction& b = transferBlock(m, t);
        if (bitsOf(b.den[0]) != 0x3f800000u) return false;
        for (int i = 2; i < velkorLib::transferOrder; ++i)
            if ((bitsOf(b.den[i]) | bitsOf(b.num[i])) << 1 != 0) return false;
    }
    return true;
}

// Count words of lane l from word first of the group's record, and back;
// copied as bytes, whatever the fields' types.
void takeWords(void* to, const LaneGroup& g, std::size_t first, std::size_t count, int l) {
    auto* const bytes = static_cast<unsigned char*>(to);
    for (std::size_t w = 0; w < count; ++w)
        std::memcpy(bytes + 4 * w, &g.words[first + w].lane[l], 4);
}

void giveWords(LaneGroup& g, std::size_t first, const void* from, std::size_t count, int l) {
    const auto* const bytes = static_cast<const unsigned char*>(from);
    for (std::size_t w = 0; w < count; ++w)
        std::memcpy(&g.words[first + w].lane[l], bytes + 4 * w, 4);
}

// The word of the record where a field of it lies.
const Tarvel_topLevel probe{};
std::size_t wordOf(const float& field) {
    return static_cast<std::size_t>(reinterpret_cast<const char*>(&field) -
                                    reinterpret_cast<const char*>(&probe)) /
           4;
}

float laneFloat(const LaneGroup& g, std::size_t word, int l) {
    float value;
    std::memcpy(&value, &g.words[word].lane[l], sizeof value);
    return value;
}

}  // namespace

void lanes::placeTable(LaneGroup& g, int l, int count, const float* x, const float* y) {
    g.lastSegment[l] = std::max(0, count - 2);
    g.tableFirst[l] = x[0];
    g.tableLast[l] = x[std::max(0, count - 1)];
    g.tableScale[l] =
        static_cast<float>((count - 1) / (static_cast<double>(g.tableLast[l]) - x[0]));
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

// Lane l's record: the model's, word for word, with its table and the
// study's choices; where study, the study's states from their start.
void place(LaneGroup& g, int l, const Tarvel_topLevel& m, const StudyChoices* study) {
    giveWords(g, 0, &m, lanes::recordWords, l);
    lanes::placeTable(g, l, m.muSlipTable.count, m.muSlipTable.x, m.muSlipTable.y);
    const unsigned bit = 1u << l;
    for (int t = 0; t < lanes::transfers; ++t) {
        g.unitDen[t] &= ~bit;
        if (bitsOf(transferBlock(m, t).den[1]) << 1 == 0x7f000000u) g.unitDen[t] |= bit;
    }
    g.study &= ~bit;
    g.cutoffSpeed[l] = 0.0f;
    g.held[l] = g.mirrored[l] = g.clamped[l] = g.burckhardt[l] = 0;
    g.controlEvery[l] = 1;
    g.senseLanes &= ~bit, g.sensorLanes &= ~bit, g.controlLanes &= ~bit;
    g.control[l] = AbsState{};
    for (int t = 0; t < lanes::transfers; ++t) g.states[t][l] = 0.0;
    g.loadLanes &= ~bit, g.resistLanes &= ~bit, g.rateLanes &= ~bit, g.valveLanes &= ~bit;
    g.normalLoad[l] = g.loadTransfer[l] = g.dragFactor[l] = g.rollingForce[l] = 0.0;
    g.gradeForce[l] = 0.0;
    g.ground[l] = 0.0;
    g.buildRate[l] = g.dumpRate[l] = 0.0f;
    g.valveDelay[l] = g.valveAt[l] = 0;
    if (study == nullptr) return;
    g.study |= bit;
    g.cutoffSpeed[l] = study->cutoffSpeed;
    g.held[l] = -(study->extension == FrictionExtension::held);
    g.mirrored[l] = -(study->extension == FrictionExtension::mirrored);
    g.clamped[l] = -(study->limits == IntegratorLimits::state);
    g.burckhardt[l] = -(study->curve.kind == FrictionCurveKind::burckhardt);
    g.controlEvery[l] = static_cast<std::int32_t>(std::min(study->controlEvery, long{1} << 30));
    for (int i = 0; i < 4; ++i) g.curve[i][l] = study->curve.k[i];
    // the plant
    if (study->loads) g.loadLanes |= bit;
    if (study->resists) g.resistLanes |= bit;
    if (study->buildRate > 0.0f || study->dumpRate > 0.0f) g.rateLanes |= bit;
    if (study->valveDelay > 0) g.valveLanes |= bit;
    g.normalLoad[l] = study->normalLoad, g.loadTransfer[l] = study->loadTransfer;
    g.dragFactor[l] = study->dragFactor, g.rollingForce[l] = study->rollingForce;
    g.gradeForce[l] = study->gradeForce;
    g.buildRate[l] = study->buildRate, g.dumpRate[l] = study->dumpRate;
    g.valveDelay[l] = static_cast<std::int32_t>(study->valveDelay);
    for (long i = 0; i < study->valveDelay; ++i) g.valve[i][l] = 0;
    // the controller and the sensor
    const AbsControl& abs = study->abs;
    const bool controller = abs.kind != ControllerKind::bangBang;
    if (abs.sensor() || controller) g.senseLanes |= bit;
    if (abs.sensor()) g.sensorLanes |= bit;
    if (controller) g.controlLanes |= bit;
}

// Of lane l's record into m, what runState reads (sim/src/Summary.cpp): the
// clock, the integrators' and the lag's outputs and histories, and what a
// controller holds over its period.
void takeRunState(Tarvel_topLevel& m, const LaneGroup& g, int l) {
    const auto take = [&](auto& field, std::size_t count) {
        const auto at = static_cast<std::size_t>(reinterpret_cast<const char*>(&field) -
                                                 reinterpret_cast<const char*>(&m)) /
                        4;
        takeWords(&field, g, at, count, l);
    };
    take(m.tick, 1);
    for (velkorLib::TransferFunction* b : {&m.brakePressureIntegrator, &m.vehicleSpeedIntegrator,
                                           &m.pressureLag, &m.wheelSpeedIntegrator}) {
        take(b->out, 1);
        take(b->inputHistory[0], velkorLib::transferOrder);
        take(b->outputHistory[0], velkorLib::transferOrder);
    }
    for (float* held : {&m.slipError.in2, &m.slipError.out, &m.slipErrorRelay.value, &m.bangBang.in,
                        &m.bangBang.out, &m.pressureLag.in})
        take(*held, 1);
}

// The columns' ports, and those the summary reads, by their words.
void placeColumns(LaneGroup& g) {
    for (std::size_t c = 0; c < columnCount; ++c) g.columnWord[c] = wordOf(columns[c].value(probe));
    g.speedWord = g.columnWord[column("vehicle_speed")];
    g.wheelWord = g.columnWord[column("wheel_speed")];
    g.slipWord = g.columnWord[column("slip")];
    g.distanceWord = g.columnWord[column("distance")];
    g.vehicleStateWord = wordOf(probe.vehicleSpeedIntegrator.out);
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
    g.handOverSpeed[l] = summary.handOverSpeed;
    g.lockSeen[l] = summary.wheelLockStep != 0;
    g.stoppingDistance[l] = summary.stoppingDistance;
    g.peakSlip[l] = summary.peakSlip;
    g.windowSum[l] = summary.windowSum;
    g.brakeStep[l] = static_cast<std::int32_t>(summary.brakeStep);
    // a single is at or below a double where it is at or below the
    // largest single that is
    const double below =
        std::max(summary.fastMark.step == 0 ? 0.8 * summary.startSpeed : -HUGE_VAL,
                 summary.slowMark.step == 0 ? 0.1 * summary.startSpeed : -HUGE_VAL);
    float single = static_cast<float>(below);
    if (single > below) single = std::nextafter(single, -HUGE_VALF);
    g.markBelow[l] = single;
    g.speedRise[l] = summary.speedRise;
    g.pullRise[l] = summary.pullRise;
    // no look reaches the 2^31st: the steps stop at 2^30
    g.looks[l] = static_cast<std::int32_t>(summary.looks());
    g.nextKept[l] = static_cast<std::int32_t>(
        std::min<long>(summary.nextKept(), std::numeric_limits<std::int32_t>::max()));
    g.keptVehicle[l] = summary.keptVehicle();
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
    summary.countLooks(g.looks[l]);
}

struct Lane {
    bool busy = false;
    std::size_t tag = 0;
    ModelParameters parameters;
    Tarvel_topLevel model;  // the scenario's, for the rules of its friction
    bool study = false;     // on the study schedule, with these choices
    StudyChoices choices;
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

// Calls f(l) for each lane l whose bit is set.
template <typename F>
void eachLane(unsigned lanesSet, F&& f) {
    for (; lanesSet != 0; lanesSet &= lanesSet - 1) f(__builtin_ctz(lanesSet));
}

struct LaneEngine::State {
    lanes::Kernels kernels = sim::kernels();
    lanes::Rules rules{this, ruleTransfer, ruleFriction, ruleControl};
    RunOptions options;  // each scenario's cap stepCap of them
    float stopSpeed;
    bool figures;
    std::function<bool()> goOn;
    std::vector<LaneGroup> groups;
    std::vector<Lane> lanes;
    std::vector<std::size_t> ended;  // the lanes whose scenarios ended on this step
    std::vector<std::size_t> freed;  // and those not yet given the model's own
    Tarvel_topLevel idle;            // what a free lane steps
    // the study's states of a lane whose state is looked at, made once (a
    // scenario with a valve delay is not looked at)
    study::State looked;
    study::State controlled;  // a lane's controller's and sensor's state, by the rules
    unsigned busy = 0;
    long steps = 0;
    std::vector<std::pair<std::size_t, SweepRow>> finished;
    Watch watch;

    LaneGroup& group(std::size_t lane) { return groups[lane / width]; }
    int inGroup(std::size_t lane) const { return static_cast<int>(lane % width); }

    void placeIdle(std::size_t lane) { place(group(lane), inGroup(lane), idle, nullptr); }

    // The model's rule for a transfer function's sample in each of lanes.
    static void ruleTransfer(void*, LaneGroup& g, std::size_t block, unsigned lanesSet) {
        constexpr std::size_t words = sizeof(velkorLib::TransferFunction) / 4;
        eachLane(lanesSet, [&](int l) {
            velkorLib::TransferFunction b;
            takeWords(&b, g, block, words, l);
            OwnWay::evaluate(b);
            giveWords(g, block, &b, words, l);
        });
    }

    // The friction of each of lanes by its scenario's way, at the table's
    // input and the vehicle speed.
    static void ruleFriction(void* caller, LaneGroup& g, unsigned lanesSet) {
        State& s = *static_cast<State*>(caller);
        Lane* const lanes = s.lanes.data() + static_cast<std::size_t>(&g - s.groups.data()) * width;
        static const std::size_t in = wordOf(probe.muSlipTable.in),
                                 out = wordOf(probe.muSlipTable.out),
                                 speed = wordOf(probe.vehicleSpeedLimit.out),
                                 load = wordOf(probe.wheelLoad.gain);
        static thread_local study::State unused;  // the friction keeps no state
        eachLane(lanesSet, [&](int l) {
            Tarvel_topLevel& m = lanes[l].model;
            m.muSlipTable.in = laneFloat(g, in, l);
            m.wheelLoad.gain = laneFloat(g, load, l);  // which the magic formula's peak follows
            if (lanes[l].study) {
                study::Way(m, lanes[l].choices, unused, 1)
                    .friction(m.muSlipTable, laneFloat(g, speed, l));
            } else {
                OwnWay::friction(m.muSlipTable, laneFloat(g, speed, l));
            }
            std::memcpy(&g.words[out].lane[l], &m.muSlipTable.out, 4);
        });
    }

    // The study's controller or sensor at its place in each of lanes, by
    // the study's way of the lane's scenario on the lane's step, its state
    // the lane's; the ports it reads and writes the lane's.
    static void ruleControl(void* caller, LaneGroup& g, lanes::ControlPlace place,
                            unsigned lanesSet) {
        State& s = *static_cast<State*>(caller);
        Lane* const lanes = s.lanes.data() + static_cast<std::size_t>(&g - s.groups.data()) * width;
        static const std::size_t wheel = wordOf(probe.wheelSpeedIn.value),
                                 slip = wordOf(probe.slipError.in2),
                                 vehicle = wordOf(probe.correctedSpeedSum.out),
                                 command = wordOf(probe.bangBang.out),
                                 error = wordOf(probe.slipError.out),
                                 pressure = wordOf(probe.pressureLimit.out),
                                 speed = wordOf(probe.vehicleSpeedLimit.out);
        eachLane(lanesSet, [&](int l) {
            Tarvel_topLevel& m = lanes[l].model;
            study::State& state = s.controlled;  // of which the controller reads only its own
            state.abs = g.control[l];
            const study::Way way(m, lanes[l].choices, state, g.steps[l] + 1L);
            float value = 0;
            switch (place) {
                case lanes::sensePlace:
                    way.sense(laneFloat(g, wheel, l));
                    break;
                case lanes::slipPlace:
                    value = laneFloat(g, slip, l);
                    way.sensedSlip(value, m.slipGain, laneFloat(g, vehicle, l));
                    std::memcpy(&g.words[slip].lane[l], &value, 4);
                    break;
                case lanes::commandPlace:
                    value = laneFloat(g, command, l);
                    m.pressureLimit.out = laneFloat(g, pressure, l);
                    way.command(value, laneFloat(g, error, l), m.pressureLimit,
                                laneFloat(g, speed, l));
                    std::memcpy(&g.words[command].lane[l], &value, 4);
                    break;
            }
            g.control[l] = state.abs;
        });
    }

    // The summary and the end rules of runScenario after the lane's step;
    // true when the scenario ended.
    bool see(Lane& lane, LaneGroup& g, int l) {
        takeSummary(lane.summary, g, l);
        TracedPorts ports;
        for (std::size_t c = 0; c < columnCount; ++c) ports[c] = laneFloat(g, g.columnWord[c], l);
        const long step = lane.summary.steps + 1;
        lane.summary.see(step, ports);
        if (lane.summary.wantsState()) {
            const double vehicle =
                lane.study ? g.states[lanes::vehicleTf][l] : laneFloat(g, g.vehicleStateWord, l);
            if (lane.choices.valveDelay == 0 && lane.summary.needsState(vehicle)) {
                // the lane's state after the step, as the model's record and
                // the study's states hold it: what runState reads of the
                // record, and the whole of it to step on from a repeat
                takeRunState(lane.model, g, l);
                study::State& state = looked;
                double* const states[] = {&state.distance, &state.pressure, &state.vehicle,
                                          &state.lag, &state.wheel};
                for (int t = 0; t < lanes::transfers; ++t) *states[t] = g.states[t][l];
                state.ground = g.ground[l];
                state.abs = g.control[l];
                const long every = lane.study ? lane.choices.controlEvery : 1;
                lane.summary.lookAt(runState(lane.model, state, every, step));
                if (const long period = lane.summary.repeatPeriod()) {
                    takeWords(&lane.model, g, 0, lanes::recordWords, l);
                    lane.summary.cycleSpeed = periodSpeed(
                        lane.model, state, lane.study ? &lane.choices : nullptr, step, period);
                }
            } else {
                lane.summary.lookAt();
            }
        }
        if (watch) watch(lane.tag, step, ports);
        bool ended = step >= lane.maxSteps;
        if (lane.summary.outOfRange() || lane.summary.cycleStep != 0 || lane.summary.runaway()) {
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

    // Frees lane, which then steps the model's own scenario: from the next
    // step on, unless a scenario is started in it before.
    void free(std::size_t lane) {
        lanes[lane].busy = false;
        --busy;
        group(lane).busy &= ~(1u << inGroup(lane));
        freed.push_back(lane);
    }
    void idleFreed() {
        for (const std::size_t lane : freed)
            if (!lanes[lane].busy) placeIdle(lane);
        freed.clear();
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
    s.ended.reserve(s.lanes.size());
    s.freed.reserve(s.lanes.size());
    setUp(s.idle, ModelParameters{});
    for (LaneGroup& g : s.groups) placeColumns(g);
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
    if (cap < 1 || cap > maxLaneSteps || !fitsLanes(lane.model)) {
        RunOptions options = s.options;
        options.goOn = s.goOn;
        s.finished.emplace_back(tag, runScenario(parameters, options));
        return;
    }
    lane.busy = true;
    lane.maxSteps = cap;
    LaneGroup& g = s.group(free);
    const int l = s.inGroup(free);
    g.maxSteps[l] = static_cast<std::int32_t>(cap);
    lane.tag = tag;
    lane.parameters = parameters;
    lane.study = takesStudyWay(parameters);
    lane.choices = studyChoices(parameters);
    lane.summary = StopSummary(parameters, cap);
    lane.summary.pullRise = roadPullRise(parameters);
    lane.stopStep = 0;
    const unsigned bit = 1u << l;
    g.busy |= bit;
    g.ruleFriction &= ~bit;
    g.statelessLooks &= ~bit;
    if (lane.choices.valveDelay != 0) g.statelessLooks |= bit;
    const FrictionCurveKind curve = lane.study ? lane.choices.curve.kind : FrictionCurveKind::table;
    if (curve == FrictionCurveKind::magicFormula ||
        (curve == FrictionCurveKind::table && !risingTable(lane.model.muSlipTable)))
        g.ruleFriction |= bit;
    place(g, l, lane.model, lane.study ? &lane.choices : nullptr);
    placeSummary(g, l, lane.summary);
    ++s.busy;
}

bool LaneEngine::step() {
    State& s = *state_;
    s.idleFreed();
    while (s.busy != 0) {
        for (std::size_t gi = 0; gi < s.groups.size(); ++gi) {
            LaneGroup& g = s.groups[gi];
            const unsigned active = g.busy;
            if (active == 0) continue;
            Lane* lanes = s.lanes.data() + gi * width;
            s.kernels.step(g, s.rules);
            const unsigned quiet = s.watch ? 0 : ~s.kernels.summary(g, s.stopSpeed);
            const unsigned happens = active & ~quiet;
            eachLane(happens, [&](int l) {
                if (s.see(lanes[l], g, l))
                    s.ended.push_back(gi * width + static_cast<std::size_t>(l));
            });
        }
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
