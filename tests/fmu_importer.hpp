// An importer of FMI 2.0 co-simulation FMUs as the tests use one: it reads
// the model description of an unpacked FMU, loads its library with dlopen,
// finds the standard's functions by name and keeps what the FMU logs. Its
// declarations are written from the standard here, apart from the FMU's
// own, so that a function the FMU declares amiss shows.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace importer {

// The enumerators count from 0 in the order of the standard's fmi2Status, so the plain int a
// function returns compares directly with them. The order also ranks severity: a check for a
// status of at most warning takes ok (0) and warning (1) and refuses discard (2), error (3) and
// fatal (4).
enum Status { ok, warning, discard, error, fatal, pending };
enum FmuType { modelExchange, coSimulation };

using Component = void*;
using Reference = unsigned int;
using Logger = void (*)(void* environment, const char* instance, int status, const char* category,
                        const char* message, ...);
// The FMU reads this record through a pointer, so the members must keep the order and types of the
// standard's fmi2CallbackFunctions; a member moved here would make the FMU call the wrong pointer.
struct Callbacks {
    Logger logger;
    void* (*allocateMemory)(std::size_t, std::size_t);
    void (*freeMemory)(void*);
    void (*stepFinished)(void*, int);
    // Comes back as the first argument of logger. Instance stores the address of its own Log here,
    // and Log::take casts it back, which is how a message finds the log of its instance.
    void* componentEnvironment;
};

// Library fills these from dlsym, which knows names but no types, so the compiler cannot check a
// signature against the library. Status and boolean values travel as int, value references as
// unsigned int, and array arguments come with their element count.
struct Functions {
    Component (*instantiate)(const char*, int, const char*, const char*, const Callbacks*, int,
                             int);
    void (*freeInstance)(Component);
    int (*setDebugLogging)(Component, int, std::size_t, const char* const[]);
    int (*setupExperiment)(Component, int, double, double, int, double);
    int (*enterInitializationMode)(Component);
    int (*exitInitializationMode)(Component);
    int (*terminate)(Component);
    int (*reset)(Component);
    int (*getReal)(Component, const Reference[], std::size_t, double[]);
    int (*getInteger)(Component, const Reference[], std::size_t, int[]);
    int (*getBoolean)(Component, const Reference[], std::size_t, int[]);
    int (*getString)(Component, const Reference[], std::size_t, const char*[]);
    int (*setReal)(Component, const Reference[], std::size_t, const double[]);
    int (*setInteger)(Component, const Reference[], std::size_t, const int[]);
    int (*setBoolean)(Component, const Reference[], std::size_t, const int[]);
    int (*setString)(Component, const Reference[], std::size_t, const char* const[]);
    // The state is an opaque handle: this call writes it through the pointer, setFMUstate takes
    // the handle itself, and freeFMUstate takes the handle's address again so that it can null it.
    int (*getFMUstate)(Component, void**);
    int (*setFMUstate)(Component, void*);
    int (*freeFMUstate)(Component, void**);
    int (*serializedFMUstateSize)(Component, void*, std::size_t*);
    int (*serializeFMUstate)(Component, void*, char[], std::size_t);
    int (*deSerializeFMUstate)(Component, const char[], std::size_t, void**);
    int (*doStep)(Component, double, double, int);
    int (*getRealStatus)(Component, int, double*);
    const char* (*getVersion)();
    const char* (*getTypesPlatform)();
};

// What the model description says of a variable.
struct Variable {
    // Numbers stay as the text of the description, so that a test can compare their spelling as
    // well as their value; an attribute that is absent is an empty string.
    std::string name, causality, variability, type, unit, start, min, max, declaredType;
    Reference reference = 0;
    std::size_t index = 0;  // from 1, as ModelStructure counts
};

// A file that cannot be opened gives an empty string and no error here. For a model description
// the failure then shows in Description, where looking up the first element throws
// std::out_of_range.
inline std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The attributes of an element's opening tag: name="value", the value as
// written (the tests read no escaped characters).
inline std::map<std::string, std::string> attributes(const std::string& tag) {
    std::map<std::string, std::string> found;
    for (std::size_t equals = tag.find("=\""); equals != std::string::npos;
         equals = tag.find("=\"", equals + 1)) {
        // The name runs back from the equals sign to the nearest space or line break. In the tag
        // text Item name="on", the equals sign is at 9 and the name starts at 5; the closing quote
        // is at 13, so the value is the 13 - 9 - 2 = 2 characters from 11 on.
        const std::size_t name = tag.find_last_of(" \n", equals) + 1;
        const std::size_t end = tag.find('"', equals + 2);
        found[tag.substr(name, equals - name)] = tag.substr(equals + 2, end - equals - 2);
        // Going on from the closing quote keeps an equals sign and quote pair from being looked
        // for inside the value just read.
        equals = end;
    }
    return found;
}

// Each opening tag of element in text, in order.
inline std::vector<std::string> tags(const std::string& text, const std::string& element) {
    std::vector<std::string> found;
    const std::string open = "<" + element;
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const char after = text[at + open.size()];
        // The search text for Unit also begins UnitDefinitions; the character after the name tells
        // them apart. A name followed directly by a line break is not matched either, so the
        // description has to put a space, a slash or the closing bracket there.
        if (after != ' ' && after != '>' && after != '/') continue;
        found.push_back(text.substr(at, text.find('>', at) - at + 1));
    }
    return found;
}

// Reads the XML by text search, not with a parser, and depends on the layout the searches expect.
// The whole text is kept because item() and the tests search it again later. Each variable is
// stored twice, in file order in variables and by name in byName.
struct Description {
    std::string text, guid, stepSize;
    std::vector<Variable> variables;
    std::map<std::string, Variable> byName;

    explicit Description(const std::string& path) : text(fileText(path)) {
        // at(0) throws std::out_of_range when the element is absent, so a description without it
        // fails on construction and not later with an empty GUID.
        guid = attributes(tags(text, "fmiModelDescription").at(0))["guid"];
        stepSize = attributes(tags(text, "DefaultExperiment").at(0))["stepSize"];
        const std::string body = text.substr(text.find("<ModelVariables>"));
        std::size_t at = 0;
        while ((at = body.find("<ScalarVariable ", at)) != std::string::npos) {
            const std::size_t close = body.find("</ScalarVariable>", at);
            const std::string element = body.substr(at, close - at);
            // Only the opening tag is read here. The child element has attributes of its own, such
            // as start and unit, which are read separately below so that the two sets do not mix.
            auto outer = attributes(element.substr(0, element.find('>')));
            // The first element inside the variable names its type: from inner text that begins
            // Real start="0.2" the type is cut at the space and becomes Real.
            const std::size_t child = element.find('<', element.find('>'));
            const std::string inner = element.substr(child + 1);
            Variable v;
            v.name = outer["name"];
            // Where the attribute is left out, the standard's default holds: local for causality
            // and continuous for variability.
            v.causality = outer.count("causality") ? outer["causality"] : "local";
            v.variability = outer.count("variability") ? outer["variability"] : "continuous";
            // A variable without a valueReference gives an empty string here, on which std::stoul
            // throws, so it cannot pass as reference 0.
            v.reference = static_cast<Reference>(std::stoul(outer["valueReference"]));
            v.type = inner.substr(0, inner.find_first_of(" />"));
            auto typed = attributes(inner.substr(0, inner.find('>')));
            v.unit = typed["unit"], v.start = typed["start"], v.min = typed["min"];
            v.max = typed["max"], v.declaredType = typed["declaredType"];
            v.index = variables.size() + 1;
            variables.push_back(v);
            byName[v.name] = v;
            at = close;
        }
    }

    // The value of the item name of the enumeration type.
    int item(const std::string& type, const std::string& name) const {
        // The closing quote is part of the search, so a type whose name merely begins with the
        // wanted one is not taken. A type that is not found makes substr throw std::out_of_range.
        const std::size_t at = text.find("<SimpleType name=\"" + type + "\"");
        const std::string block = text.substr(at, text.find("</SimpleType>", at) - at);
        for (const std::string& tag : tags(block, "Item")) {
            auto a = attributes(tag);
            if (a["name"] == name) return std::stoi(a["value"]);
        }
        throw std::runtime_error("no item " + name + " in " + type);
    }

    // Unlike std::map's own operator, an unknown name throws and adds nothing, so a misspelt name
    // fails the test. The reference points into byName and lasts as long as the description.
    const Variable& operator[](const std::string& name) const {
        const auto found = byName.find(name);
        if (found == byName.end()) throw std::runtime_error("no variable " + name);
        return found->second;
    }
};

struct Message {
    std::string instance, category, text;
    int status;
};

// What an instance logged; the logger may be called from any thread.
struct Log {
    std::mutex mutex;
    std::vector<Message> messages;

    // A static function, because the FMU holds a plain function pointer with no object; the Log
    // comes in through environment. The text is formatted into a buffer local to the call, before
    // the lock is taken, and is cut to 4095 characters if longer.
    static void take(void* environment, const char* instance, int status, const char* category,
                     const char* message, ...) {
        char text[4096];
        va_list arguments;
        va_start(arguments, message);
        std::vsnprintf(text, sizeof text, message, arguments);
        va_end(arguments);
        Log& log = *static_cast<Log*>(environment);
        std::lock_guard<std::mutex> lock(log.mutex);
        // Message holds std::string members, so the texts are copied and nothing here depends on
        // the FMU's pointers after the call returns.
        log.messages.push_back({instance, category, text, status});
    }

    // Gives one line per message, category first, in the order they came. It takes the mutex,
    // which is not recursive, so it must not be called by code that already holds it.
    std::string all() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string text;
        for (const Message& m : messages) text += m.category + ": " + m.text + "\n";
        return text;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        messages.clear();
    }
};

class Library {
  public:
    explicit Library(const std::string& path) {
        // RTLD_NOW resolves the library's undefined functions at once, so one that is missing
        // fails here and not in the middle of a test. RTLD_LOCAL keeps its symbols from serving
        // libraries loaded later.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
        find(f.instantiate, "fmi2Instantiate");
        find(f.freeInstance, "fmi2FreeInstance");
        find(f.setDebugLogging, "fmi2SetDebugLogging");
        find(f.setupExperiment, "fmi2SetupExperiment");
        find(f.enterInitializationMode, "fmi2EnterInitializationMode");
        find(f.exitInitializationMode, "fmi2ExitInitializationMode");
        find(f.terminate, "fmi2Terminate");
        find(f.reset, "fmi2Reset");
        find(f.getReal, "fmi2GetReal");
        find(f.getInteger, "fmi2GetInteger");
        find(f.getBoolean, "fmi2GetBoolean");
        find(f.getString, "fmi2GetString");
        find(f.setReal, "fmi2SetReal");
        find(f.setInteger, "fmi2SetInteger");
        find(f.setBoolean, "fmi2SetBoolean");
        find(f.setString, "fmi2SetString");
        find(f.getFMUstate, "fmi2GetFMUstate");
        find(f.setFMUstate, "fmi2SetFMUstate");
        find(f.freeFMUstate, "fmi2FreeFMUstate");
        find(f.serializedFMUstateSize, "fmi2SerializedFMUstateSize");
        find(f.serializeFMUstate, "fmi2SerializeFMUstate");
        find(f.deSerializeFMUstate, "fmi2DeSerializeFMUstate");
        find(f.doStep, "fmi2DoStep");
        find(f.getRealStatus, "fmi2GetRealStatus");
        find(f.getVersion, "fmi2GetVersion");
        find(f.getTypesPlatform, "fmi2GetTypesPlatform");
    }
    // After this the pointers in f lead nowhere, so instances made from the library have to be
    // destroyed first.
    ~Library() { dlclose(handle_); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool has(const char* name) const { return dlsym(handle_, name) != nullptr; }

    Functions f{};

  private:
    // Pointer is deduced from the member passed in, so the address is cast to the signature
    // declared in Functions without repeating it. A name the library lacks throws, and the message
    // gives that name.
    template <typename Pointer>
    void find(Pointer& pointer, const char* name) {
        pointer = reinterpret_cast<Pointer>(dlsym(handle_, name));
        if (pointer == nullptr) throw std::runtime_error(std::string("no function ") + name);
    }
    void* handle_;
};

// An instance, with its own log, addressed by the description's names.
class Instance {
  public:
    Instance(const Library& library, const Description& description, const char* name = "car",
             bool loggingOn = false)
        : f_(library.f), d_(description) {
        // The allocation and step callbacks are null: the FMU has to work without them, and the
        // logger is all it is given.
        callbacks_ = {&Log::take, nullptr, nullptr, nullptr, &log};
        c = f_.instantiate(name, coSimulation, d_.guid.c_str(), "file:///nowhere", &callbacks_, 0,
                           loggingOn ? 1 : 0);
        // log is built before this body runs, so what the FMU said on refusing goes into the
        // exception. Since the constructor throws, the destructor does not run and freeInstance is
        // not called with null.
        if (c == nullptr) throw std::runtime_error("fmi2Instantiate failed: " + log.all());
    }
    // This body runs before the members are destroyed, so log and callbacks_ still exist if the
    // FMU logs while it is being freed.
    ~Instance() { f_.freeInstance(c); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    Reference ref(const std::string& name) const { return d_[name].reference; }

    // Passes a single reference and value as arrays of length 1. The status is returned unchecked,
    // as with the other setters, because some tests expect a refusal.
    int setReal(const std::string& name, double value) {
        const Reference r = ref(name);
        return f_.setReal(c, &r, 1, &value);
    }
    int setInteger(const std::string& name, int value) {
        const Reference r = ref(name);
        return f_.setInteger(c, &r, 1, &value);
    }
    int setBoolean(const std::string& name, bool value) {
        const Reference r = ref(name);
        // The standard's boolean is an int here, so the address of a C++ bool would have the wrong
        // type and size.
        const int v = value ? 1 : 0;
        return f_.setBoolean(c, &r, 1, &v);
    }
    int setString(const std::string& name, const char* value) {
        const Reference r = ref(name);
        return f_.setString(c, &r, 1, &value);
    }
    // A failed read is recorded as a test failure together with the log, but does not stop the
    // test; the caller then gets whatever value holds, which starts at -1.
    double real(const std::string& name) {
        const Reference r = ref(name);
        double value = -1;
        EXPECT_EQ(f_.getReal(c, &r, 1, &value), ok) << name << "\n" << log.all();
        return value;
    }
    int integer(const std::string& name) {
        const Reference r = ref(name);
        int value = -1;
        EXPECT_EQ(f_.getInteger(c, &r, 1, &value), ok) << name << "\n" << log.all();
        return value;
    }
    // fmi2SetupExperiment from start (a stop time where given), and into
    // initialisation mode
    void initialise(double start = 0, double stop = -1) {
        // A negative stop means no stop time: initialise(0, 20) passes the flag 1 and 20, while
        // initialise() passes 0 and -1. A failing ASSERT leaves this method alone, so the calling
        // test goes on.
        ASSERT_EQ(f_.setupExperiment(c, 0, 0, start, stop >= 0, stop), ok) << log.all();
        ASSERT_EQ(f_.enterInitializationMode(c), ok) << log.all();
    }
    int exitInitialisation() { return f_.exitInitializationMode(c); }
    int doStep(double at, double size) { return f_.doStep(c, at, size, 1); }

    Component c;
    Log log;

  private:
    // References, not copies: the Library and the Description must outlive the instance.
    const Functions& f_;
    const Description& d_;
    // A member and not a local of the constructor, so that the record whose address the FMU was
    // given lives as long as the instance.
    Callbacks callbacks_;
};

}  // namespace importer
