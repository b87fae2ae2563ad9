// A program's command line: its options one record each (name, value, help,
// parse), so that the help and the parser are made from the same table, and
// one usage-error path. An option takes its value as the next argument or
// after '=' ("--steps 5", "--steps=5").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/Scenario.hpp"

namespace cli {

struct Option {
    const char* name;   // "--steps"
    const char* value;  // shown in the help: "N", "FILE"; nullptr for none
    const char* what;   // what the value is, for messages: "a number of steps"; for
                        // an optional value, what may follow the '=': "text or json"
    std::string help;   // one paragraph; wrapped where the help is written
    // Takes the value ("" for an option without one): "" or why not. The
    // name is the option's, for messages.
    std::function<std::string(const std::string& name, const std::string& value)> parse;
    bool repeats = false;         // may be given more than once
    bool optionalValue = false;   // "--summary" or "--summary=json", never a separate value
    const char* alias = nullptr;  // "-h"
};

// Help on one thing, asked for by --help TOPIC (or --help=TOPIC).
struct HelpTopic {
    const char* name;  // "parameters"
    const char* what;  // for the help: "lists every parameter ..."
    // The text, made once every argument is read (so that it may take the
    // options' values, --units among them).
    std::function<std::string()> text;
};

struct Program {
    const char* name;  // "tarvel-trace"
    const char* version;
    const char* usage;    // the lines after "Usage: "
    const char* summary;  // what the program does, before the options
    std::vector<Option> options;
    const char* epilogue;  // after the options: columns, exit status
    std::vector<HelpTopic> topics;
};

// What the arguments ask for: a run with the options' values, the help or
// the version, or nothing but a usage error, and why.
struct Parsed {
    enum class Ask { run, help, version, usageError };
    Ask ask = Ask::run;
    std::string error;                 // the usage error's reason, as usageError() takes it
    const HelpTopic* topic = nullptr;  // of the help; none for the program's
};

// Reads the arguments by the program's table, handing each option's value
// to its parse, up to the first usage error. --help or --version asks for
// the help (which comes first) or the version once every argument has been
// read; --help TOPIC, where the program has topics, the help on one. It
// prints nothing and ends nothing.
Parsed parseOptions(const Program& program, int argc, const char* const* argv);

// What the program does with it: the help or the version on standard
// output and status 0, a usage error by usageError() and status 2; a run
// returns here.
void endUnlessRun(const Program& program, const Parsed& parsed);

// The help text: usage, summary, the options and the epilogue.
std::string helpText(const Program& program);

// "<program>: <reason>" and "Run '<program> --help' for usage." on standard
// error, then status 2.
[[noreturn]] void usageError(const char* program, const std::string& reason);

// "<program>: <message>" on standard error, then status 2: an input that
// makes no sense (a scenario, a grid), found before anything has run.
[[noreturn]] void inputError(const char* program, const std::string& message);

// Parsers of option values, each writing into out.
using Parse = std::function<std::string(const std::string&, const std::string&)>;
Parse flag(bool& out);
Parse text(std::string& out);
Parse fileName(std::string& out);  // not empty
Parse list(std::vector<std::string>& out);
Parse wholeNumber(long& out, long low, long high);
Parse units(sim::Units& out);  // model or si
Parse seconds(double& out);    // a time above 0

// Words wrapped into lines of at most width characters, each after indent.
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width = 79);

// A column of a program's output for its help: "  name   what, unit",
// wrapped.
std::string columnEntry(const std::string& name, const std::string& unit, const std::string& what);

// The finished scenario of a file (none when empty) and settings in order,
// the settings' numbers in units (the file's in its own); a bad one is a
// usage error. Settings that do not name it are added to its name:
// "default (changed by --set desired_slip=0.1)".
sim::Scenario scenarioOf(const char* program, const std::string& file,
                         const std::vector<std::string>& settings,
                         sim::Units units = sim::Units::model);

// Every parameter of a scenario from the table of variables, with its unit
// in units, its default and its rule, and the other keys a scenario takes:
// the help on parameters of the programs that take settings.
std::string parameterHelp(sim::Units units);

// Writes text to standard output; a failed write ends the process with
// status 1.
void writeOut(const char* program, const std::string& text);

}  // namespace cli
