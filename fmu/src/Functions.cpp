// The C functions an importer calls: each finds its instance, logs the call
// where logCalls is on, and lets nothing thrown leave the library.
#include <cctype>
#include <exception>
#include <new>
#include <string>

#include "Slave.hpp"
#include "fmu/Description.hpp"
#include "fmu/Fmi2.hpp"
#include "sim/NumberText.hpp"
#include "sim/Text.hpp"

namespace {

using fmu::Category;
using fmu::Slave;

// Runs body on the instance c; an instance that is none is refused, and
// whatever is thrown is fatal: the instance may be half changed.
template <typename Body>
fmi2Status on(fmi2Component c, Body&& body) {
    // There is no instance to log through, so the status alone tells of the refusal.
    if (c == nullptr) return fmi2Error;
    // The cast is unchecked: c must come from fmi2Instantiate and not have been freed yet.
    Slave& slave = *static_cast<Slave*>(c);
    try {
        return body(slave);
    } catch (const std::exception& error) {
        // Making the message or logging it may throw in its turn. That is swallowed, because an
        // exception must not pass through the C interface.
        try {
            slave.say(Category::error, fmi2Fatal, std::string("fatal: ") + error.what());
        } catch (...) {
        }
    } catch (...) {
    }
    // Reached only after something was thrown; a refusal that body reports by its status has
    // already been returned above.
    return fmi2Fatal;
}

// Gives the references as the log shows them: 3 and 7 become "[3 7]", and a null array "[]"
// whatever n says.
std::string references(const fmi2ValueReference vr[], std::size_t n) {
    std::string text = "[";
    for (std::size_t i = 0; vr != nullptr && i < n; ++i)
        text += (i == 0 ? "" : " ") + std::to_string(vr[i]);
    return text + "]";
}

// The counterpart of references() for the values of a set call. The text is chosen by type when
// compiled: strings are quoted, reals get their shortest decimal, and integers and booleans are
// printed as whole numbers.
template <typename T>
std::string values(const T value[], std::size_t n) {
    std::string text = "[";
    for (std::size_t i = 0; value != nullptr && i < n; ++i) {
        text += i == 0 ? "" : " ";
        if constexpr (std::is_same_v<T, fmi2String>) {
            // A null string is shown as (null) without quotes, which keeps it apart from a string
            // with that text.
            text += value[i] == nullptr ? "(null)" : sim::quoted(value[i]);
        } else if constexpr (std::is_same_v<T, fmi2Real>) {
            text += sim::shortestDecimal(value[i]);
        } else {
            text += std::to_string(value[i]);
        }
    }
    return text + "]";
}

// An empty text counts as blank. The text must not be null; fmi2Instantiate turns a null name into
// an empty one first.
bool blank(const char* text) {
    for (; *text != '\0'; ++text)
        if (!std::isspace(static_cast<unsigned char>(*text))) return false;
    return true;
}

}  // namespace

extern "C" {

// The name FMI gives to its standard set of base types, which an importer compares with its own.
const char* fmi2GetTypesPlatform(void) {
    return "default";
}

const char* fmi2GetVersion(void) {
    return "2.0";
}

// Checks the name, the type and then the GUID, and reports the first that fails. The new instance
// belongs to the importer until it calls fmi2FreeInstance.
fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String, const fmi2CallbackFunctions* functions, fmi2Boolean,
                              fmi2Boolean loggingOn) {
    // Without callbacks there is no logger, so this refusal is silent.
    if (functions == nullptr) return nullptr;
    const char* name = instanceName == nullptr ? "" : instanceName;
    try {
        // No Slave exists yet, so the message goes straight through the importer's callbacks.
        auto refuse = [&](const std::string& message) -> fmi2Component {
            fmu::logThrough(*functions, name, fmi2Error, Category::error,
                            "fmi2Instantiate: " + message);
            return nullptr;
        };
        if (blank(name)) return refuse("an instance needs a name");
        if (fmuType != fmi2CoSimulation)
            return refuse("model exchange is not offered: this FMU is for co-simulation");
        // Makes the whole model description anew and digests it, so this costs far more than a
        // lookup.
        const std::string own = fmu::guid();
        // The null test comes first, as comparing a std::string with a null pointer is undefined.
        if (fmuGUID == nullptr || own != fmuGUID)
            return refuse("the GUID " + (fmuGUID == nullptr ? "(null)" : sim::quoted(fmuGUID)) +
                          " is not this FMU's " + own +
                          ": the model description is of another build");
        return new Slave(name, *functions, loggingOn != fmi2False);
    } catch (...) {
        // Covers a failed allocation, a throwing constructor and a description that cannot be
        // made; the importer sees just the null.
        return nullptr;
    }
}

void fmi2FreeInstance(fmi2Component c) {
    if (c == nullptr) return;
    Slave* slave = static_cast<Slave*>(c);
    // Does without on(), as this function has no status to return. What the logging throws is
    // dropped, so that the instance is deleted in any case.
    try {
        if (slave->saying(Category::calls)) slave->call("fmi2FreeInstance");
    } catch (...) {
    }
    delete slave;
}

fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, std::size_t nCategories,
                               const fmi2String categories[]) {
    return on(c, [&](Slave& s) {
        // The setting is changed before saying() is asked, so whether this call is logged depends
        // on the new setting, unlike in the other functions, which log first.
        const fmi2Status status =
            s.setDebugLogging(loggingOn != fmi2False, nCategories, categories);
        if (s.saying(Category::calls))
            s.call("fmi2SetDebugLogging",
                   std::to_string(loggingOn) + ", " +
                       values(categories, categories == nullptr ? 0 : nCategories));
        return status;
    });
}

fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    return on(c, [&](Slave& s) {
        // Logged before it is carried out, so that the log shows the call even if it is refused or
        // throws. saying() is asked first to spare making the text when nobody wants it.
        if (s.saying(Category::calls))
            s.call("fmi2SetupExperiment",
                   std::to_string(toleranceDefined) + ", " + sim::shortestDecimal(tolerance) +
                       ", " + sim::shortestDecimal(startTime) + ", " +
                       std::to_string(stopTimeDefined) + ", " + sim::shortestDecimal(stopTime));
        // Any flag other than fmi2False counts as true, here and wherever a flag is handed on to
        // the Slave.
        return s.setupExperiment(toleranceDefined != fmi2False, tolerance, startTime,
                                 stopTimeDefined != fmi2False, stopTime);
    });
}

fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
    return on(c, [&](Slave& s) {
        if (s.saying(Category::calls)) s.call("fmi2EnterInitializationMode");
        return s.enterInitialisation();
    });
}

fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
    return on(c, [&](Slave& s) {
        if (s.saying(Category::calls)) s.call("fmi2ExitInitializationMode");
        return s.exitInitialisation();
    });
}

fmi2Status fmi2Terminate(fmi2Component c) {
    return on(c, [&](Slave& s) {
        if (s.saying(Category::calls)) s.call("fmi2Terminate");
        return s.terminate();
    });
}

fmi2Status fmi2Reset(fmi2Component c) {
    return on(c, [&](Slave& s) {
        if (s.saying(Category::calls)) s.call("fmi2Reset");
        return s.reset();
    });
}

// Defines one getter for each base type; method is the Slave's member that does the work. Only the
// references are logged, since the values are not filled in until after the log line. #Name makes
// the logged name from the function's own.
#define TARVEL_FMU_GET(Name, Type, method)                                           \
    fmi2Status Name(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr, \
                    Type value[]) {                                                  \
        return on(c, [&](Slave& s) {                                                 \
            if (s.saying(Category::calls)) s.call(#Name, references(vr, nvr));       \
            return s.method(vr, nvr, value);                                         \
        });                                                                          \
    }
// The setters also log the values handed in. With null references the count is taken as 0, so
// value is not read for the log; the Slave still gets nvr as it came.
#define TARVEL_FMU_SET(Name, Type, method)                                                   \
    fmi2Status Name(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,         \
                    const Type value[]) {                                                    \
        return on(c, [&](Slave& s) {                                                         \
            if (s.saying(Category::calls))                                                   \
                s.call(#Name,                                                                \
                       references(vr, nvr) + ", " + values(value, vr == nullptr ? 0 : nvr)); \
            return s.method(vr, nvr, value);                                                 \
        });                                                                                  \
    }

// The types must match the prototypes in fmu/Fmi2.hpp, as the importer finds these functions by
// name and C linkage checks no arguments.
TARVEL_FMU_GET(fmi2GetReal, fmi2Real, getReal)
TARVEL_FMU_GET(fmi2GetInteger, fmi2Integer, getInteger)
TARVEL_FMU_GET(fmi2GetBoolean, fmi2Boolean, getBoolean)
TARVEL_FMU_GET(fmi2GetString, fmi2String, getString)
TARVEL_FMU_SET(fmi2SetReal, fmi2Real, setReal)
TARVEL_FMU_SET(fmi2SetInteger, fmi2Integer, setInteger)
TARVEL_FMU_SET(fmi2SetBoolean, fmi2Boolean, setBoolean)
TARVEL_FMU_SET(fmi2SetString, fmi2String, setString)

fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    // Hands on the address of the importer's handle, as does the freeing below, so that the Slave
    // can change the handle itself; setting a state takes the handle alone.
    return on(c, [&](Slave& s) {
        if (s.saying(Category::calls)) s.call("fmi2GetFMUstate");
        return s.getState(FMUstate);
    });
}

fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) {
    return on(c, [&](Slave& s) {
        if (s.saying(Category::calls)) s.call("fmi2SetFMUstate");
        return s.setState(FMUstate);
    });
}

fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    return on(c, [&](Slave& s) {
        if (s.saying(Category::calls)) s.call("fmi2FreeFMUstate");
        return s.freeState(FMUstate);
    });
}

// An importer asks for the size first, provides a buffer of that many bytes and then calls
// fmi2SerializeFMUstate with it.
fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate, std::size_t* size) {
    return on(c, [&](Slave& s) {
        if (s.saying(Category::calls)) s.call("fmi2SerializedFMUstateSize");
        return s.serialisedSize(FMUstate, size);
    });
}

fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate, fmi2Byte serializedState[],
                                 std::size_t size) {
    return on(c, [&](Slave& s) {
        if (s.saying(Category::calls)) s.call("fmi2SerializeFMUstate", std::to_string(size));
        return s.serialise(FMUstate, serializedState, size);
    });
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[],
                                   std::size_t size, fmi2FMUstate* FMUstate) {
    // Only the size is logged, not the bytes. The result goes out through FMUstate as a handle,
    // which an importer then passes to fmi2SetFMUstate.
    return on(c, [&](Slave& s) {
        if (s.saying(Category::calls)) s.call("fmi2DeSerializeFMUstate", std::to_string(size));
        return s.deserialise(serializedState, size, FMUstate);
    });
}

fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[], std::size_t,
                                        const fmi2ValueReference[], std::size_t, const fmi2Real[],
                                        fmi2Real[]) {
    // Goes through on() like the rest, so a null instance still gets fmi2Error. The reason given
    // must agree with the capabilities in the model description.
    return on(c, [&](Slave& s) {
        return s.notOffered("fmi2GetDirectionalDerivative",
                            "the model is discrete: providesDirectionalDerivative is false");
    });
}

fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference[], std::size_t,
                                       const fmi2Integer[], const fmi2Real[]) {
    return on(c, [&](Slave& s) {
        return s.notOffered("fmi2SetRealInputDerivatives",
                            "the brake command is held over a step: canInterpolateInputs is false");
    });
}

fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[], std::size_t,
                                        const fmi2Integer[], fmi2Real[]) {
    return on(c, [&](Slave& s) {
        return s.notOffered("fmi2GetRealOutputDerivatives",
                            "the outputs change in steps: maxOutputDerivativeOrder is 0");
    });
}

// The last argument, by which an importer says it will not go back before this point, is not read,
// and doStep() is not told of it.
fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                      fmi2Real communicationStepSize, fmi2Boolean) {
    return on(c, [&](Slave& s) {
        if (s.saying(Category::calls))
            s.call("fmi2DoStep", sim::shortestDecimal(currentCommunicationPoint) + ", " +
                                     sim::shortestDecimal(communicationStepSize));
        return s.doStep(currentCommunicationPoint, communicationStepSize);
    });
}

fmi2Status fmi2CancelStep(fmi2Component c) {
    // Steps are made within the call to fmi2DoStep, so no step is ever left for an importer to
    // cancel.
    return on(c, [&](Slave& s) {
        return s.notOffered("fmi2CancelStep", "no step is pending: fmi2DoStep runs to its end");
    });
}

fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Status* value) {
    return on(c, [&](Slave& s) { return s.status(kind, value); });
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Real* value) {
    return on(c, [&](Slave& s) { return s.realStatus(kind, value); });
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind, fmi2Integer*) {
    // FMI 2.0 defines no status kind with an integer value, so every kind is discarded and the
    // importer's variable is left as it was.
    return on(c, [&](Slave&) { return fmi2Discard; });
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Boolean* value) {
    return on(c, [&](Slave& s) { return s.booleanStatus(kind, value); });
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind, fmi2String*) {
    // The string status describes a step still pending, which cannot occur here; the value is not
    // written.
    return on(c, [&](Slave&) { return fmi2Discard; });
}

}  // extern "C"
