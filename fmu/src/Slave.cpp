/*
 * Carries out the FMI 2 co-simulation calls for one instance. What a run depends on sits in one
 * Snapshot, s_, so saving, restoring and resetting it are plain copies. Its phase decides which
 * calls are accepted, from instantiated through initialisation and stepping to terminated. Before
 * stepping, the setters only store settings and mark the plant as not prepared; prepare() later
 * turns them into a scenario, a parameter record and a started plant. doStep() then advances that
 * plant by whole model steps. A call that cannot be carried out goes through refuse(), which logs
 * the reason and returns fmi2Error.
 */
#include "Slave.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "fmu/Description.hpp"
#include "sim/Figures.hpp"
#include "sim/NumberText.hpp"
#include "sim/Text.hpp"
#include "sim/Trace.hpp"

namespace fmu {

namespace {

const char* typeName(Type type) {
    switch (type) {
        case Type::real:
            return "Real";
        case Type::integer:
            return "Integer";
        case Type::boolean:
            return "Boolean";
        case Type::string:
            return "String";
    }
    return "";
}

// Lets two singles be compared by their bits: 0 and -0 count as different, and a NaN equals one
// with the same bits, neither of which holds for the == operator.
std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Reaches the field through the member pointer in the parameter table. The row is not checked, so
// it must be below sim::parameterCount.
float& fieldOf(ModelParameters& p, std::size_t row) {
    return p.*sim::parameters[row].field;
}

// The start value of a parameter: the model's own.
float startOf(std::size_t row) {
    static const ModelParameters defaults;
    return defaults.*sim::parameters[row].field;
}

// The choices are one string with '|' between the names, so "a|b|c" has two bars and three
// choices. The row must have choices, as strlen takes no null.
int choiceCount(const sim::Parameter& row) {
    return static_cast<int>(std::count(row.choices, row.choices + std::strlen(row.choices), '|')) +
           1;
}

// The item that stands for no surface chosen: getInteger() reports it when none is set, and
// setInteger() stores it as -1.
int surfaceStart() {
    const std::vector<std::string> names = sim::surfaceNames();
    return static_cast<int>(std::find(names.begin(), names.end(), "default") - names.begin());
}

// A number the importer gives, as the programs read its decimal: the
// single nearest to the double's shortest decimal, so that 0.1 is the
// single nearest 0.1, as --set desired_slip=0.1 makes it.
std::string decimalOf(double value) {
    return sim::shortestDecimal(value);
}

// The text a parameter's value is set by in a scenario: a choice by name.
std::string settingText(std::size_t row, float value) {
    const sim::Parameter& parameter = sim::parameters[row];
    if (parameter.choices != nullptr) return std::string(sim::choiceName(parameter, value));
    return sim::shortestDecimal(value);
}

// The bytes of a saved state: a header that names the build's variables and
// the sizes of what follows, the fields, and a digest of all before it.
constexpr char stateMark[] = "tarvel FMU state\n";

// An FNV-1a hash of 64 bits, whose product wraps as unsigned arithmetic does. The cast to unsigned
// char keeps bytes from 0x80 up from being sign-extended where char is signed, so the result does
// not depend on that.
std::uint64_t digest(const char* bytes, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 0x100000001b3u;
    }
    return hash;
}

// Appends values as their raw bytes, in the byte order and with the padding of the machine it runs
// on. A string goes in as a 64-bit length and then its characters, so "ab" takes 8 + 2 = 10 bytes.
struct Writer {
    std::string out;
    template <typename T>
    void put(const T& value) {
        // A type that owns memory would be written as its pointers, which mean nothing when read
        // back; this stops it at compile time.
        static_assert(std::is_trivially_copyable_v<T>);
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void text(const std::string& value) {
        put(static_cast<std::uint64_t>(value.size()));
        out += value;
    }
};

// Takes values back in the order in which Writer put them. A read that does not fit leaves its
// target as it was and clears ok, which nothing sets again, so one look at ok after the last read
// covers them all.
struct Reader {
    const char* at;
    std::size_t left;
    bool ok = true;
    template <typename T>
    void get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (left < sizeof value) {
            ok = false;
            return;
        }
        std::memcpy(static_cast<void*>(&value), at, sizeof value);
        at += sizeof value;
        left -= sizeof value;
    }
    void text(std::string& value) {
        std::uint64_t size = 0;
        get(size);
        // The length comes from the bytes themselves, so it is held against what is left before it
        // is used. If the length could not be read at all, ok is already false.
        if (!ok || size > left) {
            ok = false;
            return;
        }
        value.assign(at, size);
        at += size;
        left -= size;
    }
};

// Puts the sizes of what is stored as raw bytes into one number: sizes of 1000 and 200 bytes with
// 40 parameters give 1000 * 2^32 + 200 * 2^16 + 40. It sees sizes only, so fields of one size that
// trade places leave it unchanged.
std::uint64_t layout() {
    return (sizeof(Plant) << 32) ^ (sizeof(ModelParameters) << 16) ^ sim::parameterCount;
}

// The order of the puts is the format: deserialised() must get the same fields with the same types
// in the same order. A field added to Snapshot has to be added to both, or it is lost on the way.
std::string serialised(const Snapshot& s) {
    Writer w;
    w.out = stateMark + guid();
    w.put(layout());
    w.put(static_cast<std::uint8_t>(s.phase));
    w.put(s.startTime);
    w.put(s.stopTime);
    w.put(s.stopDefined);
    w.put(s.settings.values);
    w.put(s.settings.set);
    w.put(s.settings.surface);
    w.text(s.settings.scenario);
    w.put(s.external);
    w.put(s.command);
    w.put(s.prepared);
    w.put(s.record);
    w.put(s.recordSet);
    w.put(s.plant);
    w.put(s.clock);
    w.put(s.outOfRangeStep);
    // Comes last, as it covers the mark, the layout and all the fields written so far.
    w.put(digest(w.out.data(), w.out.size()));
    // A member of a local is not moved on return by itself; without the move the whole string
    // would be copied.
    return std::move(w.out);
}

// The state of bytes, or why they are none of this FMU's.
std::string deserialised(const char* bytes, std::size_t size, Snapshot& s) {
    const std::string mark = stateMark + guid();
    // The size is checked first, so that neither the comparison of the mark nor the reading of the
    // digest leaves the buffer. It also ends the matter for a null pointer with size 0, which
    // deserialise() lets through.
    if (size < mark.size() + sizeof(std::uint64_t) ||
        std::memcmp(bytes, mark.data(), mark.size()) != 0)
        return "not a state this FMU serialised";
    std::uint64_t sum = 0;
    // Copied out rather than read in place, as the end of the buffer need not be aligned for a
    // 64-bit number.
    std::memcpy(&sum, bytes + size - sizeof sum, sizeof sum);
    if (sum != digest(bytes, size - sizeof sum)) return "a state whose bytes were changed";
    Reader r{bytes + mark.size(), size - mark.size() - sizeof sum};
    std::uint64_t shape = 0;
    r.get(shape);
    // If the bytes end before the layout, shape stays 0, which no layout is, and the state is
    // refused here too.
    if (shape != layout()) return "a state of another build of this FMU";
    std::uint8_t phase = 0;
    r.get(phase);
    r.get(s.startTime);
    r.get(s.stopTime);
    r.get(s.stopDefined);
    r.get(s.settings.values);
    r.get(s.settings.set);
    r.get(s.settings.surface);
    r.text(s.settings.scenario);
    r.get(s.external);
    r.get(s.command);
    r.get(s.prepared);
    r.get(s.record);
    r.get(s.recordSet);
    r.get(s.plant);
    r.get(s.clock);
    r.get(s.outOfRangeStep);
    // Bytes left over are refused as well as missing ones, and the phase must be in range before
    // it is cast to the enumeration. By now s may be filled with part of a refused state, so the
    // caller should pass one it can throw away.
    if (!r.ok || r.left != 0 || phase > static_cast<std::uint8_t>(Phase::terminated))
        return "a state whose length is not this FMU's";
    s.phase = static_cast<Phase>(phase);
    return "";
}

}  // namespace

// loggingOn decides only about the log of calls: errors and warnings are on from the start and
// stay so until setDebugLogging() turns them off.
Slave::Slave(std::string name, const fmi2CallbackFunctions& callbacks, bool loggingOn)
    : name_(std::move(name)), callbacks_(callbacks) {
    on_[static_cast<std::size_t>(Category::error)] = true;
    on_[static_cast<std::size_t>(Category::warning)] = true;
    on_[static_cast<std::size_t>(Category::calls)] = loggingOn;
}

Slave::~Slave() = default;

// The logger takes its message as a printf format, so each percent sign is doubled: "50%" is
// passed as "50%%" and printed as "50%". Without this a percent sign in a name or a path would ask
// for an argument that is not there.
void logThrough(const fmi2CallbackFunctions& callbacks, const char* instance, fmi2Status status,
                Category category, const std::string& message) {
    if (callbacks.logger == nullptr) return;
    std::string format;
    for (const char c : message) {
        format += c;
        if (c == '%') format += '%';
    }
    callbacks.logger(callbacks.componentEnvironment, instance, status,
                     logCategories[static_cast<std::size_t>(category)].name, format.c_str());
}

void Slave::say(Category category, fmi2Status status, const std::string& message) const {
    if (saying(category)) logThrough(callbacks_, name_.c_str(), status, category, message);
}

void Slave::call(const char* function, const std::string& arguments) const {
    say(Category::calls, fmi2OK, std::string(function) + "(" + arguments + ")");
}

// Returns fmi2Error so that a caller can log and leave in one statement. Being const, it leaves
// the run's state alone.
fmi2Status Slave::refuse(const char* function, const std::string& message) const {
    say(Category::error, fmi2Error, std::string(function) + ": " + message);
    return fmi2Error;
}

fmi2Status Slave::notOffered(const char* function, const char* why) {
    return refuse(function, std::string("not offered: ") + why);
}

// No categories named means all of them. Otherwise the changes are made in a copy that replaces
// on_ only at the end, so if the second of two names is unknown, the first is not switched either.
fmi2Status Slave::setDebugLogging(bool on, std::size_t count, const fmi2String categories[]) {
    if (count == 0) {
        on_.fill(on);
        return fmi2OK;
    }
    if (categories == nullptr) return refuse("fmi2SetDebugLogging", "no categories given");
    std::array<bool, std::size(logCategories)> next = on_;
    for (std::size_t i = 0; i < count; ++i) {
        const char* wanted = categories[i];
        std::size_t found = 0;
        // A null name matches no category: the test for null keeps the search going before strcmp
        // could see it, and the search ends at the size, as for an unknown name.
        while (found < next.size() &&
               (wanted == nullptr || std::strcmp(logCategories[found].name, wanted) != 0))
            ++found;
        if (found == next.size()) {
            std::string known;
            for (const LogCategory& category : logCategories)
                known += std::string(" ") + category.name;
            return refuse("fmi2SetDebugLogging",
                          "no log category " +
                              (wanted == nullptr ? "(null)" : sim::quoted(wanted)) +
                              "; the categories are" + known);
        }
        next[found] = on;
    }
    on_ = next;
    return fmi2OK;
}

// The two arguments without names are FMI's tolerance, which is not used. The plant need not be
// prepared again after this call, as the start time is only added to the clock in now() and the
// stop time only checked in doStep().
fmi2Status Slave::setupExperiment(bool, double, double startTime, bool stopTimeDefined,
                                  double stopTime) {
    const char* function = "fmi2SetupExperiment";
    if (s_.phase != Phase::instantiated)
        return refuse(function, "the experiment is set up before initialisation");
    if (!std::isfinite(startTime)) return refuse(function, "the start time must be finite");
    // Written as a negated comparison so that a stop time that is NaN is refused too. A stop time
    // equal to the start time is accepted.
    if (stopTimeDefined && !(stopTime >= startTime))
        return refuse(function, "the stop time " + decimalOf(stopTime) +
                                    " s is before the start time " + decimalOf(startTime) + " s");
    s_.startTime = startTime;
    s_.stopDefined = stopTimeDefined;
    s_.stopTime = stopTimeDefined ? stopTime : 0;
    return fmi2OK;
}

// Only the phase changes here. The plant is prepared when an output is first read or when
// initialisation ends, so values set in this mode still count.
fmi2Status Slave::enterInitialisation() {
    if (s_.phase != Phase::instantiated)
        return refuse("fmi2EnterInitializationMode", "called twice, or after initialisation");
    s_.phase = Phase::initialisation;
    return fmi2OK;
}

// Builds the run from the settings, once: with prepared set it returns at once, and the setters
// clear prepared when a setting changes. The order gives precedence, as the scenario is loaded
// first and the importer's surface and parameters are applied over it. A ScenarioError is logged
// under the name of the FMI function that needed the plant, and prepared stays false, so the next
// call tries again.
bool Slave::prepare(const char* function) {
    if (s_.prepared) return true;
    try {
        sim::Scenario scenario;
        const Settings& given = s_.settings;
        if (!given.scenario.empty()) sim::loadScenario(scenario, given.scenario);
        // the FMU's numbers are in the model's units, whatever the file's are
        scenario.units = sim::Units::model;
        if (given.surface >= 0) {
            const std::string name =
                sim::surfaceNames().at(static_cast<std::size_t>(given.surface));
            sim::applySetting(scenario, "surface", name, "fmi2SetInteger surface=" + name);
        }
        for (std::size_t row = 0; row < sim::parameterCount; ++row) {
            // A row not marked as set keeps what the loaded scenario or the model's defaults give
            // it; applying every row would put the defaults over the scenario's values.
            if (!given.set[row]) continue;
            const std::string text = settingText(row, given.values.*sim::parameters[row].field);
            const char* setter =
                sim::parameters[row].choices != nullptr ? "fmi2SetInteger " : "fmi2SetReal ";
            sim::applySetting(scenario, sim::parameters[row].key, text,
                              setter + std::string(sim::parameters[row].key) + "=" + text);
        }
        sim::finishScenario(scenario);
        // The snapshot is filled only once finishScenario() has passed, so settings that it
        // refuses do not leave a half-built run.
        s_.record = scenario.parameters;
        s_.recordSet = sim::setParameters(scenario);
        startPlant(s_.plant, s_.record);
        // The step length may come from the scenario as well as from the importer, so the clock
        // takes it from the finished record and not from the settings.
        s_.clock = sim::StepClock(s_.record.integratorStep);
        s_.outOfRangeStep = 0;
        s_.prepared = true;
        return true;
    } catch (const sim::ScenarioError& error) {
        refuse(function, error.what());
        return false;
    }
}

// The plant may be prepared already, if an output was read during initialisation; then prepare()
// does nothing. If it fails, the phase stays at initialisation, where values can still be set and
// the call repeated. A warning about the step does not hold the run back: the phase has changed by
// then, and fmi2Warning is returned.
fmi2Status Slave::exitInitialisation() {
    const char* function = "fmi2ExitInitializationMode";
    if (s_.phase != Phase::initialisation)
        return refuse(function, "called outside initialisation mode (fmi2EnterInitializationMode)");
    if (!prepare(function)) return fmi2Error;
    s_.phase = Phase::stepping;
    // a step the model cannot integrate runs, but not without a word
    const std::string warning = sim::stepWarning(s_.record, sim::takesStudyWay(s_.record));
    if (warning.empty()) return fmi2OK;
    say(Category::warning, fmi2Warning, std::string(function) + ": " + warning);
    return fmi2Warning;
}

// Ends stepping and setting, while the getters go on answering with the last values of the run.
fmi2Status Slave::terminate() {
    if (s_.phase != Phase::stepping)
        return refuse("fmi2Terminate", "no run to end: initialisation has not ended, or it ended");
    s_.phase = Phase::terminated;
    return fmi2OK;
}

// Only the snapshot starts afresh. The log categories and the states given out by getState() are
// kept, so such a state can still be set afterwards.
fmi2Status Slave::reset() {
    s_ = Snapshot{};
    return fmi2OK;
}

// Turns a value reference into its variable, or logs why not and returns null, upon which the
// callers return fmi2Error without a message of their own. References are unsigned, so only the
// upper end needs a check. The pointer goes into the static table and stays valid.
const Variable* Slave::variableOf(const char* function, fmi2ValueReference vr, Type type) const {
    const std::vector<Variable>& all = variables();
    if (vr >= all.size()) {
        refuse(function, "no variable has the value reference " + std::to_string(vr) + " (0 to " +
                             std::to_string(all.size() - 1) + ")");
        return nullptr;
    }
    const Variable& variable = all[vr];
    if (typeOf(variable) != type) {
        refuse(function, std::string(variable.name) + " (value reference " + std::to_string(vr) +
                             ") is a" + (typeOf(variable) == Type::integer ? "n " : " ") +
                             typeName(typeOf(variable)) + ", not a" +
                             (type == Type::integer ? "n " : " ") + typeName(type));
        return nullptr;
    }
    return &variable;
}

// An empty answer means that the variable may be set now; any other text completes the sentence
// "<name> is ...". Before stepping, all but the outputs may be set. While stepping, the command,
// the external switch and the tunable parameters are left, and after terminate() nothing is.
std::string Slave::whyNotSet(const Variable& variable) const {
    if (isOutput(variable)) return "an output: the model sets it";
    if (s_.phase == Phase::terminated) return "the run has ended (fmi2Terminate)";
    if (s_.phase != Phase::stepping || variable.role == Role::command ||
        variable.role == Role::external)
        return "";
    if (variable.role == Role::parameter && tunable(variable.row)) return "";
    return "fixed: it is set before initialisation ends, and the run keeps it";
}

double Slave::stepSeconds() const {
    return s_.clock.stepSeconds();
}

// Before the run this is the start time. After that it is the time of the step that would run
// next, hence steps + 1, worked out from the step count instead of adding up step sizes, and it
// stays readable after terminate().
double Slave::now() const {
    if (s_.phase != Phase::stepping && s_.phase != Phase::terminated) return s_.startTime;
    return s_.startTime + s_.clock.seconds(s_.plant.steps + 1);
}

// Reading an output during initialisation may prepare the plant and so may fail on a bad scenario.
// A parameter is answered from the importer's settings until stepping starts and from the run's
// record afterwards, so a value that only the scenario gives shows up only then. If a later
// reference is refused, the entries before it have already been written.
fmi2Status Slave::getReal(const fmi2ValueReference vr[], std::size_t n, fmi2Real value[]) {
    const char* function = "fmi2GetReal";
    if (n > 0 && (vr == nullptr || value == nullptr)) return refuse(function, "a null array");
    const bool running = s_.phase == Phase::stepping || s_.phase == Phase::terminated;
    for (std::size_t i = 0; i < n; ++i) {
        const Variable* variable = variableOf(function, vr[i], Type::real);
        if (variable == nullptr) return fmi2Error;
        if (variable->role == Role::column) {
            if (s_.phase == Phase::instantiated)
                return refuse(function, std::string(variable->name) +
                                            ": the outputs are known from initialisation on "
                                            "(fmi2EnterInitializationMode)");
            if (!prepare(function)) return fmi2Error;
            value[i] = s_.plant.ports[variable->row];
        } else if (variable->role == Role::command) {
            value[i] = s_.command;
        } else {
            value[i] = running ? fieldOf(s_.record, variable->row)
                               : fieldOf(s_.settings.values, variable->row);
        }
    }
    return fmi2OK;
}

// Choices are kept as singles in the parameter record and are cast back here. The step output is 1
// before the first step, since startPlant() looks one step ahead; it is 1 after the first step
// too, and 2 after the second.
fmi2Status Slave::getInteger(const fmi2ValueReference vr[], std::size_t n, fmi2Integer value[]) {
    const char* function = "fmi2GetInteger";
    if (n > 0 && (vr == nullptr || value == nullptr)) return refuse(function, "a null array");
    const bool running = s_.phase == Phase::stepping || s_.phase == Phase::terminated;
    for (std::size_t i = 0; i < n; ++i) {
        const Variable* variable = variableOf(function, vr[i], Type::integer);
        if (variable == nullptr) return fmi2Error;
        if (variable->role == Role::step) {
            if (s_.phase == Phase::instantiated)
                return refuse(function, std::string(variable->name) +
                                            ": the outputs are known from initialisation on "
                                            "(fmi2EnterInitializationMode)");
            if (!prepare(function)) return fmi2Error;
            value[i] = static_cast<fmi2Integer>(s_.plant.shown);
        } else if (variable->role == Role::surface) {
            // Below 0 means that the importer chose no surface, which is reported as the item
            // "default".
            value[i] = s_.settings.surface < 0 ? surfaceStart() : s_.settings.surface;
        } else {
            value[i] =
                static_cast<fmi2Integer>(running ? fieldOf(s_.record, variable->row)
                                                 : fieldOf(s_.settings.values, variable->row));
        }
    }
    return fmi2OK;
}

// The external switch is the one role of type boolean, so once the type is checked there is
// nothing left to look up. The same holds for the scenario in getString().
fmi2Status Slave::getBoolean(const fmi2ValueReference vr[], std::size_t n, fmi2Boolean value[]) {
    const char* function = "fmi2GetBoolean";
    if (n > 0 && (vr == nullptr || value == nullptr)) return refuse(function, "a null array");
    for (std::size_t i = 0; i < n; ++i) {
        if (variableOf(function, vr[i], Type::boolean) == nullptr) return fmi2Error;
        value[i] = s_.external ? fmi2True : fmi2False;
    }
    return fmi2OK;
}

fmi2Status Slave::getString(const fmi2ValueReference vr[], std::size_t n, fmi2String value[]) {
    const char* function = "fmi2GetString";
    if (n > 0 && (vr == nullptr || value == nullptr)) return refuse(function, "a null array");
    for (std::size_t i = 0; i < n; ++i)
        if (variableOf(function, vr[i], Type::string) == nullptr) return fmi2Error;
    // each string stays until the next call
    strings_.assign(n, s_.settings.scenario);
    // The pointers are taken only after the vector has its full length: strings added one by one
    // could move the earlier ones and leave their pointers dangling.
    for (std::size_t i = 0; i < n; ++i) value[i] = strings_[i].c_str();
    return fmi2OK;
}

// Works in three stages: check and convert each value, try parameters for a running model on a
// scenario of their own, and only then write to s_. Whatever can refuse the call belongs before
// the last stage, or a refused call would leave some of its values set.
fmi2Status Slave::setReal(const fmi2ValueReference vr[], std::size_t n, const fmi2Real value[]) {
    const char* function = "fmi2SetReal";
    if (n > 0 && (vr == nullptr || value == nullptr)) return refuse(function, "a null array");
    // every value checked and read first: a refused call sets none
    std::vector<std::pair<const Variable*, float>> given;
    bool tunes = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Variable* variable = variableOf(function, vr[i], Type::real);
        if (variable == nullptr) return fmi2Error;
        if (const std::string why = whyNotSet(*variable); !why.empty())
            return refuse(function, std::string(variable->name) + " is " + why);
        const std::string text = decimalOf(value[i]);
        float single = 0;
        std::string why;
        if (variable->role == Role::command) {
            // The negated range also refuses a NaN, while -1 and 1 themselves are accepted.
            if (!(value[i] >= -1.0 && value[i] <= 1.0) || !sim::parseSingle(text, single))
                return refuse(function, "brake_command: " + text + " is outside -1 to 1");
        } else if (!sim::parseValue(text, sim::parameters[variable->row], sim::Units::model, single,
                                    why)) {
            return refuse(function, std::string(variable->name) + ": " + why);
        }
        given.emplace_back(variable, single);
        // A call that only gives the command while the model runs leaves this false and so skips
        // the rebuilding of the scenario, which matters for a command set before each step.
        tunes = tunes || (variable->role == Role::parameter && s_.phase == Phase::stepping);
    }

    // A tunable parameter while the model runs: the run's record as a
    // scenario whose values set stay set, the values applied as settings,
    // checked as a scenario is, and what they change of the blocks put in.
    ModelParameters tuned = s_.record;
    sim::SetParameters tunedSet = s_.recordSet;
    if (tunes) {
        try {
            sim::Scenario scenario;
            scenario.parameters = s_.record;
            for (std::size_t row = 0; row < sim::parameterCount; ++row)
                if (s_.recordSet[row])
                    scenario.origin[row] =
                        std::string(sim::parameters[row].key) + " as the run has it";
            for (const auto& [variable, single] : given) {
                if (variable->role != Role::parameter) continue;
                const std::string text = sim::shortestDecimal(single);
                sim::applySetting(scenario, variable->name, text,
                                  std::string(function) + " " + variable->name + "=" + text);
            }
            sim::finishScenario(scenario);
            // Compares every fixed row with the running record by its bits, not just the rows
            // given, so a fixed value that changes as a consequence of a tuned one is caught as
            // well.
            for (std::size_t row = 0; row < sim::parameterCount; ++row)
                if (!tunable(row) &&
                    bitsOf(fieldOf(scenario.parameters, row)) != bitsOf(fieldOf(s_.record, row)))
                    return refuse(function, std::string("the values given change ") +
                                                sim::parameters[row].key + ", which is fixed");
            tuned = scenario.parameters;
            tunedSet = sim::setParameters(scenario);
        } catch (const sim::ScenarioError& error) {
            return refuse(function, error.what());
        }
    }

    // From here on nothing is refused. Parameters given to a running model are passed over in this
    // loop, as they are already in tuned; for the others, a variable given twice ends up with its
    // later value.
    for (const auto& [variable, single] : given) {
        if (variable->role == Role::command) {
            s_.command = single;
        } else if (s_.phase != Phase::stepping) {
            fieldOf(s_.settings.values, variable->row) = single;
            // A value equal to the start value counts as not set. Setting a parameter back to its
            // start therefore withdraws the setting, and a value from the scenario applies again
            // in prepare().
            s_.settings.set[variable->row] = bitsOf(single) != bitsOf(startOf(variable->row));
            s_.prepared = false;
        }
    }
    if (tunes) {
        // retune() needs the record that the model runs on now as well as the new one, so
        // s_.record may be replaced only after it. The ports are not worked out again: outputs
        // show the new values from the next step on.
        retune(s_.plant.model, s_.record, tuned);
        s_.plant.choices = studyChoices(tuned);  // the plant's loads follow the wheel load
        s_.record = tuned;
        s_.recordSet = tunedSet;
    }
    return fmi2OK;
}

// Checks all values first and sets them in a second pass, so that a refused call sets none.
// whyNotSet() refuses a choice or the surface once stepping has begun, so prepared is cleared here
// only before the run, and a running plant is never rebuilt.
fmi2Status Slave::setInteger(const fmi2ValueReference vr[], std::size_t n,
                             const fmi2Integer value[]) {
    const char* function = "fmi2SetInteger";
    if (n > 0 && (vr == nullptr || value == nullptr)) return refuse(function, "a null array");
    for (std::size_t i = 0; i < n; ++i) {
        const Variable* variable = variableOf(function, vr[i], Type::integer);
        if (variable == nullptr) return fmi2Error;
        if (const std::string why = whyNotSet(*variable); !why.empty())
            return refuse(function, std::string(variable->name) + " is " + why);
        const int count = variable->role == Role::surface
                              ? static_cast<int>(sim::surfaceNames().size())
                              : choiceCount(sim::parameters[variable->row]);
        // With the choices "a|b|c" the count is 3 and the values 0 to 2 pass.
        if (value[i] < 0 || value[i] >= count)
            return refuse(function, std::string(variable->name) + ": " + std::to_string(value[i]) +
                                        " is no item of its enumeration (0 to " +
                                        std::to_string(count - 1) + ")");
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Variable& variable = variables()[vr[i]];
        if (variable.role == Role::surface) {
            // The default is stored as -1, for which prepare() applies no surface at all, so
            // whatever the scenario holds stays as it is.
            s_.settings.surface = value[i] == surfaceStart() ? -1 : value[i];
        } else {
            fieldOf(s_.settings.values, variable.row) = static_cast<float>(value[i]);
            s_.settings.set[variable.row] = static_cast<float>(value[i]) != startOf(variable.row);
        }
        s_.prepared = false;
    }
    return fmi2OK;
}

// The plant stays prepared, since the switch only decides whether doStep() passes the command on;
// it takes effect with the next communication step. Any value other than fmi2False counts as true.
fmi2Status Slave::setBoolean(const fmi2ValueReference vr[], std::size_t n,
                             const fmi2Boolean value[]) {
    const char* function = "fmi2SetBoolean";
    if (n > 0 && (vr == nullptr || value == nullptr)) return refuse(function, "a null array");
    for (std::size_t i = 0; i < n; ++i) {
        const Variable* variable = variableOf(function, vr[i], Type::boolean);
        if (variable == nullptr) return fmi2Error;
        if (const std::string why = whyNotSet(*variable); !why.empty())
            return refuse(function, std::string(variable->name) + " is " + why);
    }
    for (std::size_t i = 0; i < n; ++i) s_.external = value[i] != fmi2False;
    return fmi2OK;
}

// The text is copied here but not looked into: loadScenario() reads it in prepare(), so a scenario
// with errors is reported by the later call that needs the plant.
fmi2Status Slave::setString(const fmi2ValueReference vr[], std::size_t n,
                            const fmi2String value[]) {
    const char* function = "fmi2SetString";
    if (n > 0 && (vr == nullptr || value == nullptr)) return refuse(function, "a null array");
    for (std::size_t i = 0; i < n; ++i) {
        const Variable* variable = variableOf(function, vr[i], Type::string);
        if (variable == nullptr) return fmi2Error;
        if (const std::string why = whyNotSet(*variable); !why.empty())
            return refuse(function, std::string(variable->name) + " is " + why);
        if (value[i] == nullptr) return refuse(function, "scenario: a null string");
    }
    for (std::size_t i = 0; i < n; ++i) {
        s_.settings.scenario = value[i];
        s_.prepared = false;
    }
    return fmi2OK;
}

// Makes all its checks before the first model step, so a refused call leaves the plant where it
// was. The communication step is turned into a whole number of model steps, all run in this call:
// 0.01 s at a model step of 0.001 s is 10 of them.
fmi2Status Slave::doStep(double current, double size) {
    const char* function = "fmi2DoStep";
    if (s_.phase == Phase::terminated) return refuse(function, "the run has ended (fmi2Terminate)");
    if (s_.phase != Phase::stepping)
        return refuse(function, "called before initialisation ends (fmi2ExitInitializationMode)");
    if (!std::isfinite(current) || !std::isfinite(size) || !(size > 0))
        return refuse(function, "the communication step must be finite and above 0, got " +
                                    decimalOf(size) + " s at " + decimalOf(current) + " s");
    const double h = stepSeconds(), here = now();
    // the importer's clock is its own sum or product of doubles, which may
    // drift from the FMU's by their roundings, never by half a step
    if (!(std::fabs(current - here) < 0.5 * h))
        return refuse(function, "at " + decimalOf(current) + " s, but the FMU is at " +
                                    decimalOf(here) + " s, after " +
                                    std::to_string(s_.plant.steps) + " steps of " + decimalOf(h) +
                                    " s (fmi2SetFMUstate goes back)");
    // a step given as the difference of two times is a few units in their
    // last place off a whole number of steps
    const double end = std::fabs(current) + size;
    // Two allowances added up: a billionth of the step, and four times the gap between
    // neighbouring doubles at its end. For 0.01 s near 1000 s these are 1e-11 and about 4.5e-13.
    // The second one grows with the time, as the error of a difference of two times does; fabs
    // above makes this hold for negative times too.
    const double slack = 1e-9 * size + 4 * (std::nextafter(end, INFINITY) - end);
    const double whole = std::round(size / h);
    // At a model step of 0.001 s, 0.0104 s rounds to 10 steps and is 0.0004 s off, far beyond the
    // slack, so it is refused. A size of 0.0004 s rounds to 0 steps and fails the first test.
    if (whole < 1 || std::fabs(size - whole * h) > slack)
        return refuse(function, "a communication step of " + decimalOf(size) + " s is " +
                                    sim::sixDigits(size / h) + " of the model's steps of " +
                                    decimalOf(h) + " s: it must be a whole number of them");
    // The same slack applies here, so that a last step meant to end on the stop time is not
    // refused for a rounding error.
    if (s_.stopDefined && current + size > s_.stopTime + slack)
        return refuse(function, "a step to " + decimalOf(current + size) +
                                    " s goes beyond the stop time " + decimalOf(s_.stopTime) +
                                    " s (fmi2SetupExperiment)");
    // Compares the step count with the room that is left, instead of adding first, so no integer
    // can overflow; it also makes sure that the cast to long below is in range.
    if (whole > static_cast<double>(INT_MAX - s_.plant.steps))
        return refuse(function,
                      "beyond " + std::to_string(INT_MAX) + " steps, which the step output counts");

    const long count = static_cast<long>(whole);
    // One command holds for all the model steps of this call. With the switch off, the null
    // pointer leaves the model to its own command, and the value set stays stored for later.
    const float* command = s_.external ? &s_.command : nullptr;
    fmi2Status result = fmi2OK;
    for (long k = 0; k < count; ++k) {
        stepPlant(s_.plant, command);
        // Once a step has been noted the columns are not searched again, so the warning comes once
        // in a run and names the first column that is not finite. 0 can stand for none, as steps
        // is at least 1 after stepPlant(). The stepping itself goes on, and later calls return
        // fmi2OK.
        if (s_.outOfRangeStep != 0) continue;
        for (std::size_t c = 0; c < sim::columnCount; ++c) {
            if (std::isfinite(s_.plant.ports[c])) continue;
            s_.outOfRangeStep = s_.plant.steps;
            say(Category::warning, fmi2Warning,
                std::string(function) + ": from step " + std::to_string(s_.plant.steps) +
                    " on the model is outside its range: " + sim::columns[c].name + " is " +
                    sim::shortestDecimal(s_.plant.ports[c]));
            result = fmi2Warning;
            break;
        }
    }
    return result;
}

fmi2Status Slave::status(fmi2StatusKind, fmi2Status*) {
    // fmi2DoStep runs to its end: there is never a step pending
    return fmi2Discard;
}

// doStep() either runs all its steps or refuses before the first, so the current time is also the
// end of the last step that succeeded. Other kinds are answered with fmi2Discard.
fmi2Status Slave::realStatus(fmi2StatusKind kind, fmi2Real* value) {
    if (kind != fmi2LastSuccessfulTime || value == nullptr) return fmi2Discard;
    *value = now();
    return fmi2OK;
}

fmi2Status Slave::booleanStatus(fmi2StatusKind kind, fmi2Boolean* value) {
    if (kind != fmi2Terminated || value == nullptr) return fmi2Discard;
    *value = fmi2False;  // the model never asks to end the run
    return fmi2OK;
}

// Finds a state by comparing pointers, without following the one given, so a freed or foreign
// pointer can be asked about. Null is never found, since the list holds no null entries.
Snapshot* Slave::owned(fmi2FMUstate state) const {
    for (const std::unique_ptr<Snapshot>& kept : states_)
        if (kept.get() == state) return kept.get();
    return nullptr;
}

// A null *state asks for a new snapshot, while one given out earlier is overwritten in place and
// keeps its pointer. The list holds the snapshots by unique_ptr, so they stay at their addresses
// when it grows.
fmi2Status Slave::getState(fmi2FMUstate* state) {
    const char* function = "fmi2GetFMUstate";
    if (state == nullptr) return refuse(function, "a null pointer");
    if (*state != nullptr) {
        Snapshot* kept = owned(*state);
        if (kept == nullptr) return refuse(function, "a state this instance did not give out");
        *kept = s_;
        return fmi2OK;
    }
    states_.push_back(std::make_unique<Snapshot>(s_));
    *state = states_.back().get();
    return fmi2OK;
}

// Copies the phase, settings, plant and clock back together, so it can also return from a
// terminated run to a stepping one. The snapshot itself stays in the list and can be set again.
fmi2Status Slave::setState(fmi2FMUstate state) {
    const Snapshot* kept = owned(state);
    if (kept == nullptr)
        return refuse("fmi2SetFMUstate", "a state this instance did not give out, or freed");
    s_ = *kept;
    return fmi2OK;
}

// Freeing a null state does nothing. The importer's pointer is set to null after the erase, so
// freeing through the same variable twice does no harm.
fmi2Status Slave::freeState(fmi2FMUstate* state) {
    const char* function = "fmi2FreeFMUstate";
    if (state == nullptr) return refuse(function, "a null pointer");
    if (*state == nullptr) return fmi2OK;
    const auto kept = std::find_if(states_.begin(), states_.end(),
                                   [&](const auto& s) { return s.get() == *state; });
    if (kept == states_.end())
        return refuse(function, "a state this instance did not give out, or freed");
    states_.erase(kept);
    *state = nullptr;
    return fmi2OK;
}

// Builds the whole serialised form just to measure it, as its length depends on the text of the
// scenario. Overwriting the state by getState() may therefore change the size.
fmi2Status Slave::serialisedSize(fmi2FMUstate state, std::size_t* size) {
    const Snapshot* kept = owned(state);
    if (kept == nullptr || size == nullptr)
        return refuse("fmi2SerializedFMUstateSize", size == nullptr
                                                        ? "a null pointer"
                                                        : "a state this instance did not give out");
    *size = serialised(*kept).size();
    return fmi2OK;
}

fmi2Status Slave::serialise(fmi2FMUstate state, fmi2Byte bytes[], std::size_t size) {
    const char* function = "fmi2SerializeFMUstate";
    const Snapshot* kept = owned(state);
    if (kept == nullptr) return refuse(function, "a state this instance did not give out");
    const std::string out = serialised(*kept);
    if (bytes == nullptr || size < out.size())
        return refuse(function, "room for " + std::to_string(size) + " bytes, the state takes " +
                                    std::to_string(out.size()) + " (fmi2SerializedFMUstateSize)");
    // Only as many bytes as the state takes are written, even if there is more room. deserialise()
    // must be given that exact size, because it looks for the digest in the last eight bytes.
    std::memcpy(bytes, out.data(), out.size());
    return fmi2OK;
}

fmi2Status Slave::deserialise(const fmi2Byte bytes[], std::size_t size, fmi2FMUstate* state) {
    const char* function = "fmi2DeSerializeFMUstate";
    if (state == nullptr || (bytes == nullptr && size > 0))
        return refuse(function, "a null pointer");
    // As in getState(), null asks for a new state, and any other pointer must be one that this
    // instance gave out.
    Snapshot* kept = *state == nullptr ? nullptr : owned(*state);
    if (*state != nullptr && kept == nullptr)
        return refuse(function, "a state this instance did not give out");
    // Reads into a snapshot of its own, so that bytes refused halfway leave the importer's
    // existing state as it was.
    auto read = std::make_unique<Snapshot>();
    if (const std::string why = deserialised(bytes, size, *read); !why.empty())
        return refuse(function, why);
    if (kept != nullptr) {
        *kept = *read;
        return fmi2OK;
    }
    states_.push_back(std::move(read));
    *state = states_.back().get();
    return fmi2OK;
}

}  // namespace fmu
