/*
 * Builds the single table of variables that the FMU offers and answers questions about its
 * entries: type, direction and whether a run may tune them. A variable's position in the table is
 * its value reference, so the order of the entries is part of the interface. The table is made on
 * the first call and kept, with parameters first, then five entries of their own, then the trace
 * columns.
 */
#include "fmu/Interface.hpp"

#include <algorithm>
#include <iterator>
#include <string>

namespace fmu {

// A column that shares its name with a parameter gets "_out" after it, so the two can be told
// apart by name. The strings are static, so the pointers stay good; column must be below the
// column count.
const char* outputName(std::size_t column) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const sim::Column& c : sim::columns)
            all.push_back(sim::parameterIndex(c.name) < 0 ? c.name : std::string(c.name) + "_out");
        return all;
    }();
    return names[column].c_str();
}

const std::vector<Variable>& variables() {
    static const std::vector<Variable> all = [] {
        std::vector<Variable> found;
        for (std::size_t i = 0; i < sim::parameterCount; ++i) {
            const sim::Parameter& row = sim::parameters[i];
            found.push_back({row.key, row.choices != nullptr ? Role::choice : Role::parameter, i});
        }
        found.push_back({"surface", Role::surface});
        found.push_back({"scenario", Role::scenario});
        found.push_back({"external_command", Role::external});
        found.push_back({"brake_command", Role::command});
        found.push_back({sim::stepColumn, Role::step});
        // The row starts again at 0 here, so it has a meaning only together with the role.
        for (std::size_t i = 0; i < sim::columnCount; ++i)
            found.push_back({outputName(i), Role::column, i});
        return found;
    }();
    return all;
}

Type typeOf(const Variable& variable) {
    switch (variable.role) {
        case Role::parameter:
        case Role::command:
        case Role::column:
            return Type::real;
        case Role::choice:
        case Role::surface:
        case Role::step:
            return Type::integer;
        case Role::external:
            return Type::boolean;
        case Role::scenario:
            return Type::string;
    }
    return Type::real;
}

bool isParameter(const Variable& variable) {
    return variable.role != Role::command && !isOutput(variable);
}

bool isOutput(const Variable& variable) {
    return variable.role == Role::step || variable.role == Role::column;
}

bool tunable(std::size_t parameterRow) {
    const std::string_view key = sim::parameters[parameterRow].key;
    return std::find(std::begin(tunableKeys), std::end(tunableKeys), key) != std::end(tunableKeys);
}

// Gives the first match, or -1 if there is none.
int variableIndex(std::string_view name) {
    const std::vector<Variable>& all = variables();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (name == all[i].name) return static_cast<int>(i);
    return -1;
}

}  // namespace fmu
