// The variables the FMU shows an importer, taken from the table of
// variables: every parameter of sim::parameters, every traced column of
// sim::columns as an output, and the few of the FMU's own (a scenario file,
// the surface, the brake command from outside and the step of the row
// shown). A variable's value reference is its place in variables(); its
// index in the model description one more.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "sim/Variables.hpp"

namespace fmu {

inline constexpr const char* modelIdentifier = "tarvel";

enum class Role {
    parameter,  // a number of sim::parameters
    choice,     // a choice of sim::parameters, an enumeration of its names
    surface,    // the road surface: an enumeration of sim's surfaces
    scenario,   // a scenario file read before the other parameters
    external,   // whether brake_command drives the pressure lag
    command,    // the brake command from outside, an input
    step,       // the step of the row the outputs show
    column,     // a traced column of sim::columns, an output
};

// The base types of FMI 2.0; an enumeration is read and set as an integer.
enum class Type { real, integer, boolean, string };

struct Variable {
    const char* name;
    Role role;
    std::size_t row = 0;  // the place in sim::parameters or sim::columns
};

// In the order of their value references.
const std::vector<Variable>& variables();

// The output of a column: the column's name, or where a parameter has it
// (wheel_load, the static load the column's moves from) the name and
// "_out".
const char* outputName(std::size_t column);

Type typeOf(const Variable& variable);
bool isParameter(const Variable& variable);
bool isOutput(const Variable& variable);

// The parameters an importer may change while the model runs: each is read
// by the schedule on every step from a plain field of a block (a constant,
// a gain or a limit) that no step writes, it chooses no way through the
// schedule, and what follows it is tunable too (the wheel load, which the
// plant's grade and load transfer write on every step from the study's
// choices, is put into the choices again when it is tuned). The rest are
// fixed: the starting state, the step and the lag's coefficients (which a
// transfer function takes into its working arrays on its first step), the
// study's choices and the curves' coefficients (taken when the run starts).
inline constexpr std::string_view tunableKeys[] = {
    "desired_slip",    "slip_gain",       "brake_gain",        "wheel_load",        "mass",
    "inverse_mass",    "wheel_inertia",   "inverse_inertia",   "pressure_max",      "pressure_min",
    "wheel_speed_max", "wheel_speed_min", "vehicle_speed_max", "vehicle_speed_min", "epsilon",
};

bool tunable(std::size_t parameterRow);

// The place in variables() of the variable of name, or -1.
int variableIndex(std::string_view name);

// What the FMU says through the importer's logger, by category. Refused
// calls and warnings are said unless the importer turns their category off;
// the calls themselves only where it turns logging on.
struct LogCategory {
    const char* name;
    const char* description;
};
inline constexpr LogCategory logCategories[] = {
    {"logStatusError", "a call refused, and why"},
    {"logStatusWarning", "a step the model cannot integrate well; the model leaving its range"},
    {"logCalls", "every call of the FMU and its arguments"},
};
enum class Category { error, warning, calls };

// The model's steps of the default experiment: the rows tarvel-trace writes
// by default, which the model's own run prints first.
inline constexpr long defaultSteps = 400;

}  // namespace fmu
