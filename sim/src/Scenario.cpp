#include "sim/Scenario.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "sim/NumberText.hpp"
#include "sim/Text.hpp"

namespace sim {

namespace {

// Keys are shown up to this many bytes in messages, then cut with "...".
constexpr std::size_t shownKeyLength = 80;

std::string shownKey(std::string_view key) {
    if (key.size() <= shownKeyLength) return shownPath(key);
    std::size_t end = shownKeyLength;
    while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xc0) == 0x80) --end;
    return shownPath(key.substr(0, end)) + "...";
}

float& valueOf(ModelParameters& p, std::size_t i) {
    return p.*parameters[i].field;
}

std::size_t indexOf(const char* key) {
    return static_cast<std::size_t>(parameterIndex(key));
}

// The places of the parameters that a row names, found once: every
// scenario made looks them up.
struct Named {
    std::size_t low = 0, high = 0;
    std::size_t from[std::size(Parameter{}.from)] = {};
};

const Named& named(std::size_t i) {
    static const std::vector<Named> all = [] {
        std::vector<Named> rows(parameterCount);
        for (std::size_t r = 0; r < parameterCount; ++r) {
            const Parameter& row = parameters[r];
            if (row.low != nullptr) rows[r].low = indexOf(row.low);
            if (row.high != nullptr) rows[r].high = indexOf(row.high);
            for (std::size_t f = 0; f < std::size(row.from); ++f)
                if (row.from[f] != nullptr) rows[r].from[f] = indexOf(row.from[f]);
        }
        return rows;
    }();
    return all[i];
}

// The first value set among those that i follows, or i itself.
std::size_t source(const Scenario& s, std::size_t i) {
    const Parameter& row = parameters[i];
    if (row.follow == nullptr || !s.origin[i].empty()) return i;
    for (std::size_t f = 0; f < std::size(row.from); ++f) {
        if (row.from[f] == nullptr) continue;
        const std::size_t found = source(s, named(i).from[f]);
        if (!s.origin[found].empty()) return found;
    }
    return i;
}

// Adds i to order after the values it follows, unless it is there.
void afterWhatItFollows(std::size_t i, std::vector<std::size_t>& order) {
    if (std::find(order.begin(), order.end(), i) != order.end()) return;
    for (std::size_t f = 0; f < std::size(parameters[i].from); ++f)
        if (parameters[i].from[f] != nullptr) afterWhatItFollows(named(i).from[f], order);
    order.push_back(i);
}

// Every parameter, each after the values it follows; found once.
const std::vector<std::size_t>& byFollowing() {
    static const std::vector<std::size_t> order = [] {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < parameterCount; ++i) afterWhatItFollows(i, found);
        return found;
    }();
    return order;
}

// i and every value it follows, in reads.
void readsOf(std::size_t i, SetParameters& reads) {
    reads[i] = true;
    for (std::size_t f = 0; f < std::size(parameters[i].from); ++f)
        if (parameters[i].from[f] != nullptr) readsOf(named(i).from[f], reads);
}

}  // namespace

// After what it follows.
void followParameter(ModelParameters& record, const SetParameters& set, std::size_t i) {
    const Parameter& row = parameters[i];
    if (row.follow == nullptr || set[i]) return;
    for (std::size_t f = 0; f < std::size(row.from); ++f)
        if (row.from[f] != nullptr) followParameter(record, set, named(i).from[f]);
    valueOf(record, i) = row.follow(record);
}

namespace {

// Why value breaks the rule, or "". Written so that a NaN breaks every rule.
std::string broken(Rule rule, float value, const std::string& shown, const char* why) {
    const std::string reason = [&]() -> std::string {
        switch (rule) {
            case Rule::any:
                return "";
            case Rule::positive:
                return value > 0.0f ? "" : "must be above 0";
            case Rule::notNegative:
                return value >= 0.0f ? "" : "must not be negative";
            case Rule::notPositive:
                return value <= 0.0f ? ""
                                     : "must not be above 0 (a positive one drives the car on)";
            case Rule::unitInterval:
                return value >= 0.0f && value <= 1.0f ? "" : "must be within 0 to 1";
            case Rule::timeStep:
                if (!(value > 0.0f)) return "must be above 0";
                return value >= 1e-30f && value < 1e9f
                           ? ""
                           : "must be from 1e-30 to below 1e9, the time column's range";
            case Rule::wholeNumber:
                return value >= 0.0f && value <= 16777216.0f && value == std::floor(value)
                           ? ""
                           : "must be a whole number from 0 to 16777216";
        }
        return "";
    }();
    if (reason.empty()) return "";
    return shown + ": " + reason +
           (why != nullptr && reason == "must be above 0" ? std::string(", ") + why : "");
}

}  // namespace

bool parseValue(std::string_view text, const Parameter& row, Units units, float& value,
                std::string& why) {
    return parseValue(text, row.unit, units, value, why);
}

bool parseValue(std::string_view text, const char* modelUnit, Units units, float& value,
                std::string& why) {
    const double factor = units == Units::si ? siUnit(modelUnit).factor : 1.0;
    if (factor == 1.0) {
        if (parseSingle(text, value)) return true;
        why = notASingle(text);
        return false;
    }
    double si = 0;
    if (!parseDouble(text, si)) {
        why = notASingle(text);
        return false;
    }
    const double model = si / factor;
    const float single = static_cast<float>(model);
    if (!std::isfinite(single) || (single == 0.0f && model != 0.0)) {
        why = std::string(text) + " " + siUnit(modelUnit).unit + ": " + shortestDecimal(single) +
              " " + modelUnit + " in the model's units, out of the range of a single";
        return false;
    }
    value = single;
    return true;
}

bool parseValue(std::string_view text, const Parameter& row, Units units, float& value,
                std::string& shown, std::string& why) {
    if (!parseValue(text, row, units, value, why)) return false;
    double given = 0;
    shown = units == Units::si && siUnit(row.unit).factor != 1.0 && parseDouble(text, given)
                ? shortestDecimal(given)
                : shortestDecimal(value);
    return true;
}

std::string nearestKeys(std::string_view key, std::initializer_list<std::string_view> others) {
    std::vector<std::string_view> keys(others);
    for (const Parameter& row : parameters) keys.emplace_back(row.key);
    return didYouMean(key, keys);
}

void fail(const std::string& place, std::string_view key, const std::string& reason) {
    std::string message = place;
    if (!key.empty()) message.append(": ").append(shownKey(key));
    throw ScenarioError(message + ": " + reason);
}

void applySetting(Scenario& scenario, std::string_view key, std::string_view value,
                  const std::string& origin) {
    if (key == "name") {
        scenario.name = std::string(value);
    } else if (key == "surface") {
        detail::setSurface(scenario, origin, value);
    } else if (key == "friction") {
        fail(origin, key, "a table: give it as [friction] in a scenario file, or set surface");
    } else if (const int index = parameterIndex(key);
               index >= 0 && parameters[static_cast<std::size_t>(index)].choices != nullptr) {
        const Parameter& row = parameters[static_cast<std::size_t>(index)];
        const int choice = choiceIndex(row, value);
        if (choice < 0) {
            std::string names = row.choices;
            std::replace(names.begin(), names.end(), '|', ' ');
            fail(origin, key, "expected one of: " + names + "; got " + quoted(value));
        }
        valueOf(scenario.parameters, static_cast<std::size_t>(index)) = static_cast<float>(choice);
        scenario.origin[static_cast<std::size_t>(index)] = origin;
        scenario.bySurface[static_cast<std::size_t>(index)] = false;
    } else if (index >= 0) {
        float number = 0;
        std::string why;
        if (!parseValue(value, parameters[static_cast<std::size_t>(index)], scenario.units, number,
                        why))
            fail(origin, key, why);
        valueOf(scenario.parameters, static_cast<std::size_t>(index)) = number;
        scenario.origin[static_cast<std::size_t>(index)] = origin;
        scenario.bySurface[static_cast<std::size_t>(index)] = false;
    } else {
        fail(origin, key, "unknown parameter" + nearestKeys(key, {"name", "surface"}));
    }
}

void detail::setBySurface(Scenario& scenario, std::string_view key, std::string_view value,
                          const std::string& place) {
    const std::size_t i = static_cast<std::size_t>(parameterIndex(key));
    if (!scenario.origin[i].empty() && !scenario.bySurface[i]) return;
    // a surface's numbers are in the model's units
    const Units units = scenario.units;
    scenario.units = Units::model;
    applySetting(scenario, key, value, place);
    scenario.units = units;
    scenario.bySurface[i] = true;
}

void applySetting(Scenario& scenario, std::string_view assignment) {
    const std::size_t equals = assignment.find('=');
    const std::string origin = "--set " + shownKey(assignment);
    if (equals == std::string_view::npos || equals == 0)
        throw ScenarioError(origin + ": expected NAME=VALUE");
    applySetting(scenario, assignment.substr(0, equals), assignment.substr(equals + 1), origin);
}

void checkNames(std::string_view key, const std::vector<std::string>& names,
                const std::string& origin) {
    // as many as the names that exist, a dozen at most: the first unknown one throws
    std::vector<std::string_view> checked;
    for (const std::string& name : names) {
        if (std::find(checked.begin(), checked.end(), name) != checked.end()) continue;
        Scenario probe;
        applySetting(probe, key, name, origin);
        checked.push_back(name);
    }
}

// Checks in order: each value given (or left at its default) by its rule;
// each value that follows others finite and by its rule, blamed on what
// was set; lower limits not above upper ones; starting values within their
// limits. Every check fails for a NaN. The friction table was checked when
// it was read.
//
// Each check reads the values of one of the sets checkedTogether() gives:
// a check added here is added there, or the sweep's check of a design
// misses the scenarios it fails.
void finishScenario(Scenario& s) {
    ModelParameters& p = s.parameters;
    followUnset(p, setParameters(s));
    auto value = [&](std::size_t i) { return valueOf(p, i); };
    // a value as the user gives it: in the scenario's units
    auto shown = [&](std::size_t i) {
        return shortestDecimal(inUnits(value(i), parameters[i].unit, s.units));
    };
    auto blame = [&](std::size_t i, const std::string& reason) {
        fail(s.origin[i].empty() ? "default" : s.origin[i], parameters[i].key, reason);
    };
    // the first of the two that was set, else the first
    auto either = [&](std::size_t a, std::size_t b) {
        return !s.origin[a].empty() || s.origin[b].empty() ? a : b;
    };

    // the values that follow others after what they follow, so that the
    // first value out of range is blamed on the setting that made it so
    for (bool followed : {false, true}) {
        for (std::size_t k = 0; k < parameterCount; ++k) {
            const std::size_t i = followed ? byFollowing()[k] : k;
            const Parameter& row = parameters[i];
            if ((row.follow != nullptr && s.origin[i].empty()) != followed) continue;
            const std::size_t cause = source(s, i);
            if (followed && !std::isfinite(value(i)))
                blame(cause, shown(cause) + ": gives " + row.key + " " +
                                 shown(i) + ", not a finite number");
            const std::string reason = broken(row.rule, value(i), shown(i), row.why);
            if (reason.empty()) continue;
            if (cause == i) blame(i, reason);
            blame(cause, shown(cause) + ": gives " + row.key + " " + reason);
        }
    }
    for (bool starts : {false, true}) {
        for (std::size_t i = 0; i < parameterCount; ++i) {
            const Parameter& row = parameters[i];
            if (row.high == nullptr || (row.low != nullptr) != starts) continue;
            const std::size_t high = named(i).high;
            if (!starts) {  // a lower limit
                if (!(value(i) <= value(high)))
                    blame(either(high, i), std::string(row.key) + " " + shown(i) +
                                               " is above " + row.high + " " +
                                               shown(high));
                continue;
            }
            const std::size_t low = named(i).low;
            if (value(i) >= value(low) && value(i) <= value(high)) continue;
            blame(either(i, value(i) < value(low) ? low : high),
                  std::string(row.key) + " " + shown(i) + " is outside " +
                      shown(low) + " to " + shown(high) + " (" +
                      row.low + ", " + row.high + ")");
        }
    }
    // a controller period is a whole multiple of the step (to the singles' rounding)
    if (p.controllerPeriod > 0.0f) {
        const std::size_t period = indexOf("controller_period");
        const double ratio = static_cast<double>(p.controllerPeriod) / p.integratorStep,
                     whole = std::round(ratio);
        if (whole > 1e8)
            blame(either(period, indexOf("integrator_step")),
                  "controller_period " + shortestDecimal(p.controllerPeriod) +
                      " is more than 10^8 steps of integrator_step " +
                      shortestDecimal(p.integratorStep));
        if (whole < 1 || std::fabs(ratio - whole) > 1e-6 * whole)
            blame(either(period, indexOf("integrator_step")),
                  "controller_period " + shortestDecimal(p.controllerPeriod) +
                      " is not a whole multiple of integrator_step " +
                      shortestDecimal(p.integratorStep));
    }
    // the valve holds so many of the controller's samples
    if (p.valveDelay > 0.0f) {
        const double sample = static_cast<double>(p.integratorStep) *
                              controlSteps(p.integratorStep, p.controllerPeriod);
        if (!(std::round(p.valveDelay / sample) <= valveCapacity))
            blame(indexOf("valve_delay"), "valve_delay " + shown(indexOf("valve_delay")) +
                                              " s is more than " + std::to_string(valveCapacity) +
                                              " of the controller's samples of " +
                                              shortestDecimal(static_cast<float>(sample)) + " s");
    }
}

SetParameters setParameters(const Scenario& scenario) {
    SetParameters set{};
    for (std::size_t i = 0; i < parameterCount; ++i) set[i] = !scenario.origin[i].empty();
    return set;
}

void followUnset(ModelParameters& record, const SetParameters& set) {
    for (std::size_t i = 0; i < parameterCount; ++i) followParameter(record, set, i);
}

SetParameters followedBy(std::size_t i) {
    SetParameters reads{};
    readsOf(i, reads);
    return reads;
}

std::vector<SetParameters> checkedTogether() {
    // each value by its rule, finite where it follows others
    std::vector<SetParameters> checks;
    for (std::size_t i = 0; i < parameterCount; ++i) checks.push_back(followedBy(i));
    // the limits
    for (std::size_t i = 0; i < parameterCount; ++i) {
        if (parameters[i].high == nullptr) continue;
        SetParameters& reads = checks.emplace_back();
        readsOf(i, reads);
        readsOf(named(i).high, reads);
        if (parameters[i].low != nullptr) readsOf(named(i).low, reads);
    }
    // the controller period
    SetParameters& reads = checks.emplace_back();
    readsOf(indexOf("controller_period"), reads);
    readsOf(indexOf("integrator_step"), reads);
    // the valve's dead time in its samples
    SetParameters& valve = checks.emplace_back(reads);
    readsOf(indexOf("valve_delay"), valve);
    return checks;
}

}  // namespace sim
