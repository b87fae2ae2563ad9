/*
 * Builds the FMI 2.0 model description as one string from variables(), sim::parameters,
 * sim::columns and a default ModelParameters. document() writes the sections in order and leaves
 * units, types and variables to helpers that each return a piece of XML. guid() digests the
 * document made without a GUID, and modelDescription() makes it again with that digest put in. The
 * text must therefore come out the same on every call: a changed name, default, description or
 * version changes the GUID, by which fmi2Instantiate tells whether a description belongs to the
 * library.
 */
#include "fmu/Description.hpp"

#include <cfloat>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "fmu/Interface.hpp"
#include "sim/NumberText.hpp"
#include "sim/Scenario.hpp"
#include "sim/Text.hpp"
#include "sim/Trace.hpp"

#ifndef TARVEL_VERSION
// Stands in when the build sets no version. The version is part of the document, so it enters the
// GUID too.
#define TARVEL_VERSION "0"
#endif

namespace fmu {

namespace {

// A model unit in SI base units: the exponents of kg, m, s and rad. The
// factor is the table's (sim::siUnit), so that the document and
// --units si convert alike.
struct BaseUnit {
    // Compared by its exact text, so it must be spelled as in the tables of sim.
    std::string_view unit;
    int kg, m, s, rad;
};
// Every unit that unitsUsed() returns needs a row here, or baseUnit() throws. For a new row,
// multiply out the dimensions: a force is kg m/s^2, so "lbf ft/s" is kg m^2/s^3, hence 1, 2, -3,
// 0.
constexpr BaseUnit baseUnits[] = {
    {"ft", 0, 1, 0, 0},
    {"ft/s", 0, 1, -1, 0},
    {"ft/s^2", 0, 1, -2, 0},
    {"1/ft", 0, -1, 0, 0},
    {"lbf", 1, 1, -2, 0},
    {"lbf ft", 1, 2, -2, 0},
    {"lbf ft/s", 1, 2, -3, 0},
    {"slug", 1, 0, 0, 0},
    {"slug ft^2", 1, 2, 0, 0},
    {"1/slug", -1, 0, 0, 0},
    {"1/(slug ft^2)", -1, -2, 0, 0},
    {"s/ft", 0, -1, 1, 0},
    {"ft^2", 0, 2, 0, 0},
    {"slug/ft^3", 1, -3, 0, 0},
    {"s", 0, 0, 1, 0},
    {"rad/s", 0, 0, -1, 1},
};

const BaseUnit& baseUnit(std::string_view unit) {
    for (const BaseUnit& known : baseUnits)
        if (known.unit == unit) return known;
    // Ends the whole document, and guid() with it: a unit without a row makes the describing tool
    // fail and fmi2Instantiate return null.
    throw std::logic_error("the unit '" + std::string(unit) + "' has no SI base units here");
}

// Starts with a space, so that calls can be chained straight after an element's name. Only the
// value is escaped; the name goes in as it is.
std::string attribute(const char* name, std::string_view value) {
    return std::string(" ") + name + "=\"" + sim::xmlText(value) + "\"";
}

// The bounds a rule gives a parameter, in the shortest decimals of singles;
// any other is a finite single.
struct Bounds {
    std::string min, max;
};

// FMI's min and max are themselves allowed values, so a rule that leaves its limit out has to name
// the nearest single inside it.
Bounds boundsOf(sim::Rule rule) {
    const std::string largest = sim::shortestDecimal(FLT_MAX);
    switch (rule) {
        case sim::Rule::any:
            return {"-" + largest, largest};
        case sim::Rule::positive:
            // The smallest single above zero, a subnormal, since "0" would let zero in.
            return {sim::shortestDecimal(FLT_TRUE_MIN), largest};
        case sim::Rule::notNegative:
            return {"0", largest};
        case sim::Rule::notPositive:
            return {"-" + largest, "0"};
        case sim::Rule::unitInterval:
            return {"0", "1"};
        case sim::Rule::timeStep:
            // The upper end is the last single below 1e9, which is 999999936, because singles are
            // 64 apart there; 1e9 itself stays out.
            return {sim::shortestDecimal(1e-30f), sim::shortestDecimal(std::nextafter(1e9f, 0.0f))};
        case sim::Rule::wholeNumber:
            // 16777216 is 2^24, up to which a single holds every whole number exactly.
            return {"0", "16777216"};
    }
    // Reached only by a value that is none of the enumerators; it gets the bounds of Rule::any.
    return {"-" + largest, largest};
}

// The names of a choice, in the order of their values.
std::vector<std::string> choiceNames(const char* choices) {
    std::vector<std::string> names;
    std::string_view rest = choices;
    for (;;) {
        const std::size_t bar = rest.find('|');
        // At the last name bar is npos, and substr(0, npos) takes all that is left: "a|b" gives
        // "a", then "b". A text without a bar gives one name.
        names.emplace_back(rest.substr(0, bar));
        if (bar == std::string_view::npos) return names;
        rest = rest.substr(bar + 1);
    }
}

std::string enumeration(const std::string& name, const char* description,
                        const std::vector<std::string>& items) {
    std::string out = "    <SimpleType" + attribute("name", name) +
                      attribute("description", description) + ">\n      <Enumeration>\n";
    // An item's value is its place in items, counted from 0. The start values written by
    // variableElement() count the same way, so the order of the names must match the numbers the
    // model uses.
    for (std::size_t i = 0; i < items.size(); ++i)
        out += "        <Item" + attribute("name", items[i]) +
               attribute("value", std::to_string(i)) + "/>\n";
    return out + "      </Enumeration>\n    </SimpleType>\n";
}

const char* ownDescription(Role role) {
    switch (role) {
        case Role::surface:
            return "the road surface, a friction table or curve of sim/surfaces.toml; set after "
                   "the "
                   "scenario file, the parameters set win over what it sets";
        case Role::scenario:
            return "a scenario file (TOML) read before the other parameters, as tarvel-trace "
                   "--scenario reads it; empty for none";
        case Role::external:
            return "true: brake_command drives the pressure lag in place of the controller's "
                   "command";
        case Role::command:
            return "the brake command from outside (the controller's is -1, 0 or 1), taken where "
                   "the controller acts when external_command is true";
        case Role::step:
            return "the model step whose ports the outputs are: the row of tarvel-trace, the line "
                   "of tarvel";
        // Parameters, choices and columns have their descriptions in the tables of sim;
        // variableElement() puts those in place of this empty one.
        default:
            return "";
    }
}

// The reference must be the variable's place in variables(), since the importer hands it back in
// the get and set calls.
std::string variableElement(const Variable& variable, std::size_t reference) {
    const bool parameter = isParameter(variable);
    std::string description = ownDescription(variable.role);
    if (variable.role == Role::parameter || variable.role == Role::choice)
        description = sim::parameters[variable.row].description;
    if (variable.role == Role::column) description = sim::columns[variable.row].description;

    std::string variability = "discrete";
    if (parameter) {
        // Whether brake_command is taken may change during a run, and so may the parameters
        // tunable() names. A choice, the surface and the scenario file stay fixed.
        const bool canTune = variable.role == Role::external ||
                             (variable.role == Role::parameter && tunable(variable.row));
        variability = canTune ? "tunable" : "fixed";
    }
    std::string out = "    <ScalarVariable" + attribute("name", variable.name) +
                      attribute("valueReference", std::to_string(reference)) +
                      attribute("description", description);
    // The order of the tests decides: a parameter first, then an output, and whatever is neither
    // is declared an input.
    out += attribute("causality", parameter            ? "parameter"
                                  : isOutput(variable) ? "output"
                                                       : "input");
    out += attribute("variability", variability);
    // "exact" demands a start value, which each parameter role below writes. Outputs get neither:
    // FMI takes them as calculated, and a calculated variable may not have a start.
    if (parameter) out += attribute("initial", "exact");
    out += ">\n      ";

    // Start values are read from a default-constructed ModelParameters, so the document follows a
    // changed default by itself.
    const ModelParameters defaults;
    switch (variable.role) {
        case Role::parameter: {
            const sim::Parameter& row = sim::parameters[variable.row];
            const Bounds bounds = boundsOf(row.rule);
            out += "<Real";
            if (*row.unit != '\0') out += attribute("unit", row.unit);
            out += attribute("min", bounds.min) + attribute("max", bounds.max) +
                   attribute("start", sim::shortestDecimal(defaults.*row.field)) + "/>";
            break;
        }
        case Role::choice: {
            const sim::Parameter& row = sim::parameters[variable.row];
            // The declared type is the row's key, the name under which document() writes the
            // enumeration; the two must stay alike.
            out += "<Enumeration" + attribute("declaredType", row.key) +
                   attribute("start", std::to_string(static_cast<int>(defaults.*row.field))) + "/>";
            break;
        }
        case Role::surface: {
            const std::vector<std::string> names = sim::surfaceNames();
            // Finds the place of "default" among the names, which is the item value that
            // enumeration() gives it.
            std::size_t start = 0;
            while (start < names.size() && names[start] != "default") ++start;
            out += "<Enumeration" + attribute("declaredType", "surface") +
                   attribute("start", std::to_string(start)) + "/>";
            break;
        }
        case Role::scenario:
            out += "<String" + attribute("start", "") + "/>";
            break;
        case Role::external:
            out += "<Boolean" + attribute("start", "false") + "/>";
            break;
        case Role::command:
            out += "<Real" + attribute("min", "-1") + attribute("max", "1") +
                   attribute("start", "0") + "/>";
            break;
        case Role::step:
            out += "<Integer/>";
            break;
        case Role::column: {
            const sim::Column& column = sim::columns[variable.row];
            out += "<Real";
            if (*column.unit != '\0') out += attribute("unit", column.unit);
            out += "/>";
            break;
        }
    }
    return out + "\n    </ScalarVariable>\n";
}

std::string unitElement(const char* unit) {
    const BaseUnit& base = baseUnit(unit);
    const sim::SiUnit si = sim::siUnit(unit);
    std::string out = "    <Unit" + attribute("name", unit) + ">\n      <BaseUnit";
    const std::pair<const char*, int> exponents[] = {
        {"kg", base.kg}, {"m", base.m}, {"s", base.s}, {"rad", base.rad}};
    // An exponent of 0 is FMI's default and is left out: "ft/s^2" gets m="1" and s="-2" and no kg
    // or rad.
    for (const auto& [name, exponent] : exponents)
        if (exponent != 0) out += attribute(name, std::to_string(exponent));
    if (si.factor != 1.0) out += attribute("factor", sim::shortestDecimal(si.factor));
    out += "/>\n";
    // Only a unit for which sim::siUnit() names an SI unit gets a display unit; it has the same
    // factor as the base unit.
    if (si.unit != nullptr)
        out += "      <DisplayUnit" + attribute("name", si.unit) +
               attribute("factor", sim::shortestDecimal(si.factor)) + "/>\n";
    return out + "    </Unit>\n";
}

// Every unit of a parameter or a column, once, in the order of first use.
std::vector<const char*> unitsUsed() {
    std::vector<const char*> units;
    // Compares the text, not the pointers, as two rows may hold the same unit in different
    // literals. An empty unit is passed over, just as variableElement() writes no unit attribute
    // for it.
    auto add = [&](const char* unit) {
        if (*unit == '\0') return;
        for (const char* known : units)
            if (std::string_view(known) == unit) return;
        units.push_back(unit);
    };
    for (const Variable& variable : variables()) {
        if (variable.role == Role::parameter) add(sim::parameters[variable.row].unit);
        if (variable.role == Role::column) add(sim::columns[variable.row].unit);
    }
    return units;
}

std::string document(const std::string& guidText) {
    const std::string version = TARVEL_VERSION;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription";
    out += attribute("fmiVersion", "2.0") + attribute("modelName", modelIdentifier) +
           attribute("guid", guidText) +
           attribute("description",
                     "an anti-lock braking quarter-car model, stepped bit for bit as tarvel steps "
                     "it") +
           attribute("version", version) + attribute("generationTool", "tarvel " + version) +
           attribute("variableNamingConvention", "flat") + ">\n";
    // Capabilities not named here keep FMI's default of false, which is what the calls answered by
    // notOffered() in Functions.cpp rely on.
    out += "  <CoSimulation" + attribute("modelIdentifier", modelIdentifier) +
           attribute("canHandleVariableCommunicationStepSize", "true") +
           attribute("canNotUseMemoryManagementFunctions", "true") +
           attribute("canGetAndSetFMUstate", "true") + attribute("canSerializeFMUstate", "true") +
           "/>\n";

    // The FMI schema fixes the order of the sections from here on, so they cannot be rearranged.
    out += "  <UnitDefinitions>\n";
    for (const char* unit : unitsUsed()) out += unitElement(unit);
    out += "  </UnitDefinitions>\n";

    out += "  <TypeDefinitions>\n";
    for (const Variable& variable : variables()) {
        if (variable.role == Role::choice) {
            const sim::Parameter& row = sim::parameters[variable.row];
            out += enumeration(row.key, row.description, choiceNames(row.choices));
        }
        if (variable.role == Role::surface)
            out += enumeration("surface", ownDescription(Role::surface), sim::surfaceNames());
    }
    out += "  </TypeDefinitions>\n";

    out += "  <LogCategories>\n";
    for (const LogCategory& category : logCategories)
        out += "    <Category" + attribute("name", category.name) +
               attribute("description", category.description) + "/>\n";
    out += "  </LogCategories>\n";

    const sim::StepClock clock(ModelParameters{}.integratorStep);
    // The stop time is the clock's time at defaultSteps + 1, that is 400 + 1 = 401.
    out += "  <DefaultExperiment" + attribute("startTime", "0") +
           attribute("stopTime", sim::shortestDecimal(clock.seconds(defaultSteps + 1))) +
           attribute("stepSize", sim::shortestDecimal(clock.stepSeconds())) + "/>\n";

    out += "  <ModelVariables>\n";
    const std::vector<Variable>& all = variables();
    // The value reference is i, from 0, while an index in ModelStructure counts from 1: the
    // variable with reference 0 has index 1.
    for (std::size_t i = 0; i < all.size(); ++i) {
        out += "    <!-- index " + std::to_string(i + 1) + " -->\n";
        out += variableElement(all[i], i);
    }
    out += "  </ModelVariables>\n";

    // The outputs change in fmi2DoStep alone: none depends on an input at
    // a communication point. At initialisation they are the first step's
    // ports, which the parameters make.
    std::string parameters;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (isParameter(all[i]))
            parameters += (parameters.empty() ? "" : " ") + std::to_string(i + 1);
    out += "  <ModelStructure>\n    <Outputs>\n";
    // An empty dependencies attribute says the output depends on nothing; leaving the attribute
    // out would say it may depend on everything.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (isOutput(all[i]))
            out += "      <Unknown" + attribute("index", std::to_string(i + 1)) +
                   attribute("dependencies", "") + "/>\n";
    out += "    </Outputs>\n    <InitialUnknowns>\n";
    // Every output but the step is given all the parameters as dependencies, a cautious list that
    // need not be narrowed for each column.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (isOutput(all[i]))
            out += "      <Unknown" + attribute("index", std::to_string(i + 1)) +
                   attribute("dependencies", all[i].role == Role::step ? "" : parameters) + "/>\n";
    out += "    </InitialUnknowns>\n  </ModelStructure>\n</fmiModelDescription>\n";
    return out;
}

// FNV-1a over text from basis.
std::uint64_t digest(std::string_view text, std::uint64_t basis) {
    std::uint64_t hash = basis;
    for (const char c : text) {
        // Without the cast a byte above 0x7f would be sign-extended where char is signed, and the
        // digest would differ between platforms.
        hash ^= static_cast<unsigned char>(c);
        // The product wraps modulo 2^64, as unsigned arithmetic defines and FNV expects.
        hash *= 0x100000001b3u;
    }
    return hash;
}

}  // namespace

std::string guid() {
    const std::string text = document("");
    // The second digest starts from a basis made of the first, so a has to be initialised before
    // b. Together they give the 128 bits a GUID holds.
    const std::uint64_t a = digest(text, 0xcbf29ce484222325u),
                        b = digest(text, a ^ 0x9e3779b97f4a7c15u);
    // Braces, 32 digits and 4 dashes make 38 characters, 39 with the closing null.
    char out[40];
    // The groups use each bit once: a gives 8, 4 and 4 digits, b its top 16 bits as 4 and its low
    // 48 as 12.
    std::snprintf(out, sizeof out,
                  "{%08" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%012" PRIx64 "}",
                  a >> 32, (a >> 16) & 0xffff, a & 0xffff, b >> 48, b & 0xffffffffffffu);
    return out;
}

std::string modelDescription() {
    return document(guid());
}

}  // namespace fmu
