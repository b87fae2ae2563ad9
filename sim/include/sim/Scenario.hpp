// Scenarios: the model's parameters as data. A scenario is a name, a road
// surface and the parameter record; it comes from a TOML file, from settings
// NAME=VALUE, or both (settings after the file). Every error is a
// ScenarioError whose message names the place (file and line, or the
// setting) and the key.
//
// A scenario file:
//
//   name = "wet road, low slip target"
//   surface = "wet"              # sim/surfaces.toml: default, dry, wet, ...
//   desired_slip = 0.15
//   initial_vehicle_speed = 100  # the wheel speed follows: rolling start
//
//   [friction]                   # instead of surface: a table of its own
//   slip = [0.0, 0.1, 0.2, 1.0]
//   coefficient = [0.0, 0.6, 0.7, 0.5]
#pragma once

#include <array>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/ModelParameters.hpp"
#include "model/Tarvel_topLevel.hpp"
#include "sim/Variables.hpp"

namespace sim {

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Scenario {
    std::string name = "default";
    std::string surface = "default";  // a surface's name, or "custom" for a table of its own
    ModelParameters parameters;

    // Where each parameter was set ("file:line" or "--set ..."), in the order
    // of parameters; empty while it has its default. A derived parameter
    // that was not set follows the values it derives from.
    std::array<std::string, parameterCount> origin;
    std::string surfaceOrigin;
    // The units of the numbers set from here on: a setting's, and a file's
    // unless the file names its own (units = "si"), which then hold for
    // what follows it. The record holds the model's units whatever they are.
    Units units = Units::model;
    // Which parameters a surface set (a curve's coefficients, the choice of
    // curve): a later surface sets them again, but never one set otherwise.
    std::array<bool, parameterCount> bySurface{};
};

// The surfaces shipped with the program (sim/surfaces.toml).
std::vector<std::string> surfaceNames();
// The table of a shipped surface (the model's own for a curve, which does
// not use it); throws ScenarioError for an unknown name.
FrictionTable surfaceTable(std::string_view name);

// Reads a scenario file into scenario (the name defaults to the file's stem).
void loadScenario(Scenario& scenario, const std::string& path);
// The same from text; sourceName stands for the file in messages.
void parseScenario(Scenario& scenario, std::string_view text, const std::string& sourceName);

// The value of text for a parameter of row, given in units, as the record
// holds it: the single nearest to the decimal in the model's units, or for
// a number in SI units the double nearest to it divided by the unit's
// factor, rounded to single once. False where it is no number by the
// grammar of sim/NumberText.hpp or no finite single in the model's units;
// a message then says why.
bool parseValue(std::string_view text, const Parameter& row, Units units, float& value,
                std::string& why);
// The same for a number of a model unit ("ft/s") that is no parameter.
bool parseValue(std::string_view text, const char* modelUnit, Units units, float& value,
                std::string& why);

// The same, and the text a design shows the value by, which parseValue
// reads back to the same single: the single's shortest decimal, or in SI
// units where the unit converts, that of the double nearest text (so that
// a swept value runs as a --set of it does, and is printed as given).
bool parseValue(std::string_view text, const Parameter& row, Units units, float& value,
                std::string& shown, std::string& why);

// Sets one parameter, "surface" or "name" from its text, as the program's
// --set does, in the scenario's units; origin names the setting in messages ("--set desired_slip=x").
void applySetting(Scenario& scenario, std::string_view key, std::string_view value,
                  const std::string& origin);
// "NAME=VALUE", with "--set NAME=VALUE" as its origin.
void applySetting(Scenario& scenario, std::string_view assignment);

// Checks a list of names for key, "surface" or a choice, as settings of each
// would: each distinct name once, so that a long list of a few names takes
// no longer than reading it. origin names the list in messages.
void checkNames(std::string_view key, const std::vector<std::string>& names,
                const std::string& origin);

// Brings the derived parameters up to date and checks that the record makes
// sense for the model; call after the last setting. Throws ScenarioError.
void finishScenario(Scenario& scenario);

// Which parameters were set, in the order of parameters: those with an origin.
using SetParameters = std::array<bool, parameterCount>;
SetParameters setParameters(const Scenario& scenario);

// Brings each value that follows others and was not set up to date, after
// what it follows, as finishScenario does; followParameter the one of
// parameter i, where it follows others and was not set.
void followUnset(ModelParameters& record, const SetParameters& set);
void followParameter(ModelParameters& record, const SetParameters& set, std::size_t i);

// Parameter i and the values it follows, and those they follow in turn.
SetParameters followedBy(std::size_t i);

// The parameters that each check of finishScenario reads, each with every
// value it follows: a record passes a check when its values of these are
// those of a record that passes it.
std::vector<SetParameters> checkedTogether();

// The model, set up for a finished scenario.
inline void initializeModel(Tarvel_topLevel& model, const Scenario& scenario) {
    model.initialize(scenario.parameters);
}

// For a key that is none: "; did you mean desired_slip?", of the
// parameters' keys and the others that the place takes ("surface", ...),
// or "" when none is near.
std::string nearestKeys(std::string_view key, std::initializer_list<std::string_view> others);

// Throws ScenarioError "<place>: <key>: <reason>", the key shown as a name.
[[noreturn]] void fail(const std::string& place, std::string_view key, const std::string& reason);

// What the reader of scenario files gives the rest: set by the file's
// reader, and by the stand-in that refuses files where it is not built.
namespace detail {
void setSurface(Scenario& scenario, const std::string& place, std::string_view name);
// A parameter a surface sets: unless a setting of its own set it, whether
// before the surface or after it.
void setBySurface(Scenario& scenario, std::string_view key, std::string_view value,
                  const std::string& place);
// What the reader lets through to toml++ (its rules are in ScenarioFile.cpp):
// throws ScenarioError for the first character at fault.
void checkScenarioText(std::string_view text, const std::string& sourceName);
// A checked text as toml++ is given it, all ASCII.
std::string tomlText(std::string_view text, const std::string& sourceName);
}  // namespace detail

}  // namespace sim
