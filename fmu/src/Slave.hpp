// One instance of the FMU: what an importer has set, the run, and the
// importer's logger. Every call is checked before it acts, so that a call
// refused (fmi2Error, with a message through the logger) changes nothing.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "fmu/Fmi2.hpp"
#include "fmu/Interface.hpp"
#include "fmu/Plant.hpp"
#include "model/ModelParameters.hpp"
#include "sim/Scenario.hpp"
#include "sim/Trace.hpp"

namespace fmu {

enum class Phase { instantiated, initialisation, stepping, terminated };

// What the importer sets before the run. A parameter set to its start
// value counts as not set, so that an importer that writes every start
// value leaves the scenario file, the surface and the values that follow
// others as they would be.
struct Settings {
    ModelParameters values;  // as set, else the start values
    sim::SetParameters set{};
    int surface = -1;  // the place of the surface set, -1 for the start's
    std::string scenario;
};

// Everything a saved FMU state holds.
struct Snapshot {
    Phase phase = Phase::instantiated;
    double startTime = 0, stopTime = 0;
    bool stopDefined = false;
    Settings settings;
    bool external = false;
    float command = 0;
    // The run: made from the settings when initialisation first needs it,
    // and stepped after it.
    bool prepared = false;
    ModelParameters record;
    sim::SetParameters recordSet{};
    Plant plant;
    sim::StepClock clock;     // the times of the run's steps
    long outOfRangeStep = 0;  // where a port was first not finite; 0 while none
};

// Says message through the importer's logger, if it gave one: the message
// is the logger's format, so a % in it is doubled.
void logThrough(const fmi2CallbackFunctions& callbacks, const char* instance, fmi2Status status,
                Category category, const std::string& message);

class Slave {
  public:
    Slave(std::string name, const fmi2CallbackFunctions& callbacks, bool loggingOn);
    ~Slave();

    fmi2Status setDebugLogging(bool on, std::size_t count, const fmi2String categories[]);
    fmi2Status setupExperiment(bool toleranceDefined, double tolerance, double startTime,
                               bool stopTimeDefined, double stopTime);
    fmi2Status enterInitialisation();
    fmi2Status exitInitialisation();
    fmi2Status terminate();
    fmi2Status reset();

    fmi2Status getReal(const fmi2ValueReference vr[], std::size_t n, fmi2Real value[]);
    fmi2Status getInteger(const fmi2ValueReference vr[], std::size_t n, fmi2Integer value[]);
    fmi2Status getBoolean(const fmi2ValueReference vr[], std::size_t n, fmi2Boolean value[]);
    fmi2Status getString(const fmi2ValueReference vr[], std::size_t n, fmi2String value[]);
    fmi2Status setReal(const fmi2ValueReference vr[], std::size_t n, const fmi2Real value[]);
    fmi2Status setInteger(const fmi2ValueReference vr[], std::size_t n, const fmi2Integer value[]);
    fmi2Status setBoolean(const fmi2ValueReference vr[], std::size_t n, const fmi2Boolean value[]);
    fmi2Status setString(const fmi2ValueReference vr[], std::size_t n, const fmi2String value[]);

    fmi2Status doStep(double current, double size);
    fmi2Status status(fmi2StatusKind kind, fmi2Status* value);
    fmi2Status realStatus(fmi2StatusKind kind, fmi2Real* value);
    fmi2Status booleanStatus(fmi2StatusKind kind, fmi2Boolean* value);

    fmi2Status getState(fmi2FMUstate* state);
    fmi2Status setState(fmi2FMUstate state);
    fmi2Status freeState(fmi2FMUstate* state);
    fmi2Status serialisedSize(fmi2FMUstate state, std::size_t* size);
    fmi2Status serialise(fmi2FMUstate state, fmi2Byte bytes[], std::size_t size);
    fmi2Status deserialise(const fmi2Byte bytes[], std::size_t size, fmi2FMUstate* state);

    // A call the FMU does not offer: refused with why.
    fmi2Status notOffered(const char* function, const char* why);

    // Says message through the importer's logger where its category is on.
    void say(Category category, fmi2Status status, const std::string& message) const;
    // Logs the call under logCalls, where that is on.
    void call(const char* function, const std::string& arguments = "") const;
    bool saying(Category category) const { return on_[static_cast<std::size_t>(category)]; }

  private:
    // fmi2Error, with function: message said.
    fmi2Status refuse(const char* function, const std::string& message) const;
    // The variable of vr for a get or a set of type, or null after saying why.
    const Variable* variableOf(const char* function, fmi2ValueReference vr, Type type) const;
    // Whether values of the variable may be set now, else why not.
    std::string whyNotSet(const Variable& variable) const;
    // Makes the run of the settings where it is not made; false after saying
    // why the settings make none.
    bool prepare(const char* function);
    double stepSeconds() const;
    double now() const;
    Snapshot* owned(fmi2FMUstate state) const;

    std::string name_;
    fmi2CallbackFunctions callbacks_;
    std::array<bool, std::size(logCategories)> on_{};
    Snapshot s_;
    std::vector<std::unique_ptr<Snapshot>> states_;  // the states this instance gave out
    std::vector<std::string> strings_;               // what fmi2GetString last gave
};

}  // namespace fmu
