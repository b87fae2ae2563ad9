#include "cli/Options.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "cli/Signals.hpp"
#include "sim/NumberText.hpp"
#include "sim/Text.hpp"

namespace cli {

using sim::quoted;

namespace {

// Finds the option of an argument: its table entry, or nullptr.
const Option* find(const Program& program, const std::string& name) {
    for (const Option& option : program.options)
        if (name == option.name || (option.alias != nullptr && name == option.alias))
            return &option;
    return nullptr;
}

}  // namespace

void usageError(const char* program, const std::string& reason) {
    printMessage(program, (reason + "\nRun '" + program + " --help' for usage.").c_str());
    std::exit(2);
}

void inputError(const char* program, const std::string& message) {
    printMessage(program, message.c_str());
    std::exit(2);
}

void writeOut(const char* program, const std::string& text) {
    if (const int error = writeAll(STDOUT_FILENO, text.data(), text.size()))
        endByWriteError(program, error);
}

Parsed parseOptions(const Program& program, int argc, const char* const* argv) {
    const auto refused = [](std::string reason) {
        return Parsed{Parsed::Ask::usageError, std::move(reason)};
    };
    std::vector<const Option*> given;
    bool help = false, version = false;
    const HelpTopic* helpTopic = nullptr;
    for (int at = 1; at < argc; ++at) {
        const std::string arg = argv[at];
        const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(0, arg.find('=')) : arg;
        const bool inlineValue = name.size() < arg.size();
        if (name == "-h" || name == "--help" || name == "--version") {
            // a topic of the help: after '=', or as the next argument that is no option
            const bool topic =
                name != "--version" && !program.topics.empty() &&
                (inlineValue || (at + 1 < argc && std::string(argv[at + 1]).rfind('-', 0) != 0));
            if (inlineValue && !topic) return refused(name + " takes no value");
            (name == "--version" ? version : help) = true;
            if (!topic) continue;
            const std::string asked = inlineValue ? arg.substr(name.size() + 1) : argv[++at];
            helpTopic = nullptr;
            std::string names;
            for (const HelpTopic& known : program.topics) {
                if (asked == known.name) helpTopic = &known;
                names += std::string(names.empty() ? "" : " or ") + known.name;
            }
            if (helpTopic == nullptr)
                return refused(name + " takes nothing or " + names + ", not " + quoted(asked));
            continue;
        }
        const Option* option = find(program, name);
        if (option == nullptr) {
            return refused(arg.rfind("-", 0) == 0 && arg.size() > 1
                               ? "there is no option " + quoted(name)
                               : quoted(arg) + " is not an option; " + program.name +
                                     " takes options only");
        }
        for (const Option* seen : given)
            if (seen == option && !option->repeats) return refused(name + " is given twice");
        given.push_back(option);
        std::string value;
        if (option->value == nullptr) {
            if (inlineValue) return refused(name + " takes no value");
        } else if (inlineValue) {
            value = arg.substr(name.size() + 1);
            // "" is the option given alone; after '=' it is refused as any
            // other option's empty value is
            if (value.empty() && option->optionalValue)
                return refused(name + " takes " + option->what + ", not ''");
        } else if (option->optionalValue) {
            value = "";
        } else if (at + 1 < argc) {
            value = argv[++at];
        } else {
            return refused(name + " needs " + option->what);
        }
        if (std::string reason = option->parse(name, value); !reason.empty())
            return refused(std::move(reason));
    }
    if (help) return {Parsed::Ask::help, "", helpTopic};
    if (version) return {Parsed::Ask::version, ""};
    return {};
}

void endUnlessRun(const Program& program, const Parsed& parsed) {
    switch (parsed.ask) {
        case Parsed::Ask::run:
            return;
        case Parsed::Ask::usageError:
            usageError(program.name, parsed.error);
        case Parsed::Ask::help:
            writeOut(program.name,
                     parsed.topic != nullptr ? parsed.topic->text() : helpText(program));
            break;
        case Parsed::Ask::version:
            writeOut(program.name, std::string(program.name) + " " + program.version + "\n");
            break;
    }
    std::exit(0);
}

std::string wrapped(const std::string& text, std::size_t indent, std::size_t width) {
    std::string out, line;
    auto flush = [&] {
        if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
        line.clear();
    };
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) flush();
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    flush();
    return out;
}

std::string columnEntry(const std::string& name, const std::string& unit, const std::string& what) {
    std::string line = "  " + name;
    line.resize(std::max<std::size_t>(25, line.size() + 1), ' ');
    const std::size_t indent = line.size();
    return line + wrapped(what + (unit.empty() ? "" : ", " + unit), indent).substr(indent);
}

std::string helpText(const Program& program) {
    std::string text =
        std::string("Usage: ") + program.usage + "\n\n" + program.summary + "\n\nOptions:\n";
    constexpr std::size_t column = 22;
    auto entry = [&](const std::string& left, const std::string& help) {
        std::string block = wrapped(help, column);
        const std::string head = "  " + left;
        if (head.size() + 2 <= column) {
            block.replace(0, head.size(), head);
        } else {
            block = head + "\n" + block;
        }
        text += block;
    };
    for (const Option& option : program.options) {
        std::string left = option.alias != nullptr ? std::string(option.alias) + ", " : "";
        left += option.name;
        if (option.value != nullptr)
            left += option.optionalValue ? std::string("[=") + option.value + "]"
                                         : std::string(" ") + option.value;
        entry(left, option.help);
    }
    std::string help = "show this help and exit";
    for (const HelpTopic& topic : program.topics)
        help += std::string("; --help ") + topic.name + " " + topic.what;
    entry(program.topics.empty() ? "-h, --help" : "-h, --help [TOPIC]", help);
    entry("--version", "show the version and exit");
    return text + "\n" + program.epilogue;
}

Parse flag(bool& out) {
    return [&out](const std::string&, const std::string&) {
        out = true;
        return std::string();
    };
}

Parse text(std::string& out) {
    return [&out](const std::string&, const std::string& value) {
        out = value;
        return std::string();
    };
}

Parse fileName(std::string& out) {
    return [&out](const std::string& name, const std::string& value) {
        out = value;
        return value.empty() ? name + " needs a file name, not an empty one" : std::string();
    };
}

Parse list(std::vector<std::string>& out) {
    return [&out](const std::string&, const std::string& value) {
        out.push_back(value);
        return std::string();
    };
}

Parse wholeNumber(long& out, long low, long high) {
    return [&out, low, high](const std::string& name, const std::string& value) {
        long number = 0;
        const char* end = value.data() + value.size();
        const auto [stop, error] = std::from_chars(value.data(), end, number);
        if (error != std::errc() || stop != end || number < low || number > high)
            return name + " takes a whole number from " + std::to_string(low) + " to " +
                   std::to_string(high) + ", not " + quoted(value);
        out = number;
        return std::string();
    };
}

Parse units(sim::Units& out) {
    return [&out](const std::string& name, const std::string& value) {
        if (value != "model" && value != "si")
            return name + " takes model or si, not " + sim::quoted(value);
        out = value == "si" ? sim::Units::si : sim::Units::model;
        return std::string();
    };
}

Parse seconds(double& out) {
    return [&out](const std::string& name, const std::string& value) {
        if (!sim::parseDouble(value, out) || !(out > 0.0))
            return name + " takes a time above 0 in seconds, not " + sim::quoted(value);
        return std::string();
    };
}

namespace {

// What a parameter's rule lets through, besides finite numbers.
std::string ruleText(const sim::Parameter& row) {
    std::string text;
    switch (row.rule) {
        case sim::Rule::any:
            break;
        case sim::Rule::positive:
            text = "above 0";
            break;
        case sim::Rule::notNegative:
            text = "0 or more";
            break;
        case sim::Rule::notPositive:
            text = "0 or less";
            break;
        case sim::Rule::unitInterval:
            text = "0 to 1";
            break;
        case sim::Rule::timeStep:
            text = "from 1e-30 to below 1e9";
            break;
        case sim::Rule::wholeNumber:
            text = "a whole number from 0 to 16777216";
            break;
    }
    const auto also = [&text](const std::string& more) {
        text += (text.empty() ? "" : ", ") + more;
    };
    if (row.low != nullptr) {
        also(std::string("within ") + row.low + " to " + row.high);
    } else if (row.high != nullptr) {
        also(std::string("at most ") + row.high);
    }
    if (row.choices != nullptr) {
        std::string names = row.choices;
        std::replace(names.begin(), names.end(), '|', ' ');
        also("one of: " + names);
    }
    return text;
}

}  // namespace

std::string parameterHelp(sim::Units units) {
    const bool si = units == sim::Units::si;
    std::string text =
        wrapped(std::string("Parameters, in ") +
                    (si ? "SI units (--units si)" : "the model's units (--units si: in SI)") +
                    ": the keys of a scenario file and of --set NAME=VALUE; a value that follows "
                    "others does so unless it is set. Each: what it is; its unit; its default; "
                    "what it may be besides a finite number.",
                0) +
        "\n";
    // the name, then what it is in a column, or below it where the name is long
    const auto entry = [&text](const std::string& name, const std::string& what) {
        constexpr std::size_t column = 25;
        std::string block = wrapped(what, column);
        const std::string head = "  " + name;
        if (head.size() + 2 <= column) {
            block.replace(0, head.size(), head);
        } else {
            block = head + "\n" + block;
        }
        text += block;
    };
    entry("name", "the scenario's name; default: the file's stem, or default");
    std::string surfaces;
    for (const std::string& name : sim::surfaceNames()) surfaces += " " + name;
    entry("surface",
          "the road surface, a table or a curve of sim/surfaces.toml; default default; one of:" +
              surfaces);
    const ModelParameters own;
    for (const sim::Parameter& row : sim::parameters) {
        std::string what = row.description;
        if (*row.unit != '\0') what += std::string("; in ") + sim::unitName(row.unit, units);
        const float value = own.*row.field;
        what += "; default " + (row.choices != nullptr
                                    ? std::string(sim::choiceName(row, value))
                                    : sim::shortestDecimal(sim::inUnits(value, row.unit, units)));
        if (const std::string rule = ruleText(row); !rule.empty()) what += "; " + rule;
        if (row.study) what += "; another value than the default takes the study's way";
        entry(row.key, what);
    }
    entry("[friction]",
          "a scenario file's own friction table instead of a surface: slip (rising) and "
          "coefficient, 2 to " +
              std::to_string(std::size(FrictionTable{}.slip)) +
              " points each, in the model's units");
    return text;
}

sim::Scenario scenarioOf(const char* program, const std::string& file,
                         const std::vector<std::string>& settings, sim::Units units) {
    sim::Scenario scenario;
    try {
        if (!file.empty()) sim::loadScenario(scenario, file);
        scenario.units = units;
        bool named = false;
        std::string changes;
        for (const std::string& setting : settings) {
            sim::applySetting(scenario, setting);
            named = named || setting.rfind("name=", 0) == 0;
            changes += " --set " + setting;
        }
        sim::finishScenario(scenario);
        // a run changed by settings is not the scenario it started from
        if (!named && !changes.empty()) {
            scenario.name += " (changed by" + sim::cutShort(changes, 80) + ")";
        }
    } catch (const sim::ScenarioError& error) {
        inputError(program, error.what());
    }
    return scenario;
}

}  // namespace cli
