// The command line of a program, read by its table: each kind of option, the
// help and the version, and every usage error with its message; then what
// the programs make of it, their exit.
#include "cli/Options.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

using cli::Parsed;

namespace {

// What a program of every kind of option took.
struct Taken {
    long steps = 0;
    std::vector<std::string> settings = {};
    std::string plot = "", summary = "none";
    bool quiet = false;
};

cli::Program programOf(Taken& t) {
    return {"test",
            "1.0",
            "test [OPTION]...",
            "Tests.",
            {
                {"--steps", "N", "a number of steps", "steps", cli::wholeNumber(t.steps, 1, 100)},
                {"--set", "NAME=VALUE", "NAME=VALUE", "a setting", cli::list(t.settings), true},
                {"--plot", "FILE", "a file name", "a chart", cli::fileName(t.plot)},
                {"--summary", "FORMAT", "a format", "a summary",
                 [&t](const std::string& name, const std::string& value) {
                     t.summary = value;
                     return value.empty() || value == "json"
                                ? std::string()
                                : name + " takes no value or =json, not " + value;
                 },
                 false, true},
                {"--quiet", nullptr, nullptr, "quiet", cli::flag(t.quiet), false, false, "-q"},
            },
            "The end.\n",
            {}};
}

Parsed parsed(const std::vector<std::string>& args, Taken& taken) {
    std::vector<const char*> argv = {"test"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    return cli::parseOptions(programOf(taken), static_cast<int>(argv.size()), argv.data());
}

struct Case {
    std::vector<std::string> args;
    Parsed::Ask ask;
    std::string error;  // of a usage error
    Taken taken;        // of a run, the help or the version
};

const Case cases[] = {
    {{}, Parsed::Ask::run, "", {}},
    {{"--steps", "5"}, Parsed::Ask::run, "", {5}},
    {{"--steps=5"}, Parsed::Ask::run, "", {5}},
    {{"--steps=5", "--quiet", "-q"}, Parsed::Ask::usageError, "-q is given twice", {}},
    {{"-q", "--plot", "--x.svg"}, Parsed::Ask::run, "", {0, {}, "--x.svg", "none", true}},
    // a repeated option keeps every value in order; a value may hold '='
    {{"--set", "a=1", "--set=b=2", "--set", "--c"},
     Parsed::Ask::run,
     "",
     {0, {"a=1", "b=2", "--c"}}},
    // an optional value comes after '=' only
    {{"--summary"}, Parsed::Ask::run, "", {0, {}, "", ""}},
    {{"--summary=json"}, Parsed::Ask::run, "", {0, {}, "", "json"}},
    {{"--summary", "json"},
     Parsed::Ask::usageError,
     "'json' is not an option; test takes options only",
     {}},
    {{"--summary=xml"}, Parsed::Ask::usageError, "--summary takes no value or =json, not xml", {}},
    {{"--summary="}, Parsed::Ask::usageError, "--summary takes a format, not ''", {}},
    // the help comes first, once every argument is read
    {{"--help"}, Parsed::Ask::help, "", {}},
    {{"-h", "--steps", "7"}, Parsed::Ask::help, "", {7}},
    {{"--version"}, Parsed::Ask::version, "", {}},
    {{"--version", "--help"}, Parsed::Ask::help, "", {}},
    {{"--help", "--bogus"}, Parsed::Ask::usageError, "there is no option '--bogus'", {}},
    {{"--help=1"}, Parsed::Ask::usageError, "--help takes no value", {}},
    {{"--version=2"}, Parsed::Ask::usageError, "--version takes no value", {}},
    // usage errors, the first of them
    {{"--steps"}, Parsed::Ask::usageError, "--steps needs a number of steps", {}},
    {{"--steps", "0"},
     Parsed::Ask::usageError,
     "--steps takes a whole number from 1 to 100, not '0'",
     {}},
    {{"--steps", "5x"},
     Parsed::Ask::usageError,
     "--steps takes a whole number from 1 to 100, not '5x'",
     {}},
    {{"--steps="},
     Parsed::Ask::usageError,
     "--steps takes a whole number from 1 to 100, not ''",
     {}},
    {{"--steps", "5", "--steps=6"}, Parsed::Ask::usageError, "--steps is given twice", {}},
    {{"--quiet=1"}, Parsed::Ask::usageError, "--quiet takes no value", {}},
    {{"--plot"}, Parsed::Ask::usageError, "--plot needs a file name", {}},
    {{"--plot", ""}, Parsed::Ask::usageError, "--plot needs a file name, not an empty one", {}},
    {{"--bogus=1", "--steps", "0"}, Parsed::Ask::usageError, "there is no option '--bogus'", {}},
    {{"-x"}, Parsed::Ask::usageError, "there is no option '-x'", {}},
    {{"-"}, Parsed::Ask::usageError, "'-' is not an option; test takes options only", {}},
    {{""}, Parsed::Ask::usageError, "'' is not an option; test takes options only", {}},
    {{"--steps\x1b[31m"}, Parsed::Ask::usageError, "there is no option $'--steps\\x1b[31m'", {}},
};

TEST(Options, EachArgumentListGivesItsResultOrItsError) {
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += " [" + arg + "]";
        SCOPED_TRACE(shown);
        Taken taken;
        const Parsed result = parsed(c.args, taken);
        EXPECT_EQ(result.ask, c.ask);
        EXPECT_EQ(result.error, c.error);
        if (c.ask == Parsed::Ask::usageError) continue;
        EXPECT_EQ(taken.steps, c.taken.steps);
        EXPECT_EQ(taken.settings, c.taken.settings);
        EXPECT_EQ(taken.plot, c.taken.plot);
        EXPECT_EQ(taken.summary, c.taken.summary);
        EXPECT_EQ(taken.quiet, c.taken.quiet);
    }
}

// A run returns to the program; a usage error ends it with status 2 and the
// message on standard error; the help and the version on standard output
// (here led to standard error, where the check reads) with status 0.
TEST(Options, TheProgramsExitIsTheResults) {
    Taken taken;
    const cli::Program program = programOf(taken);
    cli::endUnlessRun(program, {});
    EXPECT_EXIT(cli::endUnlessRun(program, {Parsed::Ask::usageError, "--steps is given twice"}),
                testing::ExitedWithCode(2),
                "^test: --steps is given twice\nRun 'test --help' for usage.\n$");
    const auto endOnStandardError = [&program](Parsed::Ask ask) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        cli::endUnlessRun(program, {ask, ""});
    };
    EXPECT_EXIT(endOnStandardError(Parsed::Ask::help), testing::ExitedWithCode(0),
                "^Usage: test \\[OPTION\\]\\.\\.\\.\n\nTests\\.\n\nOptions:\n.*\nThe end\\.\n$");
    EXPECT_EXIT(endOnStandardError(Parsed::Ask::version), testing::ExitedWithCode(0),
                "^test 1\\.0\n$");
}

// A program with topics of help takes one after --help, or after '=', and
// writes its text, made once every argument is read.
TEST(Options, HelpOnATopic) {
    Taken taken;
    cli::Program program = programOf(taken);
    program.topics = {{"parameters", "lists them",
                       [&taken] { return "steps " + std::to_string(taken.steps) + "\n"; }},
                      {"columns", "lists them", [] { return std::string("columns\n"); }}};
    const struct {
        std::vector<std::string> args;
        Parsed::Ask ask;
        const char* topic;  // of the help, or nothing
        std::string error;
    } cases[] = {
        {{"--help", "parameters"}, Parsed::Ask::help, "parameters", ""},
        {{"-h", "columns", "--steps", "3"}, Parsed::Ask::help, "columns", ""},
        {{"--help=parameters"}, Parsed::Ask::help, "parameters", ""},
        {{"--help", "--steps", "3"}, Parsed::Ask::help, nullptr, ""},
        {{"--help", "-q"}, Parsed::Ask::help, nullptr, ""},
        {{"--help", "param"},
         Parsed::Ask::usageError,
         nullptr,
         "--help takes nothing or parameters or columns, not 'param'"},
        {{"--help="},
         Parsed::Ask::usageError,
         nullptr,
         "--help takes nothing or parameters or columns, not ''"},
        {{"--version", "parameters"},
         Parsed::Ask::usageError,
         nullptr,
         "'parameters' is not an option; test takes options only"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"test"};
        for (const std::string& arg : c.args) argv.push_back(arg.c_str());
        const Parsed result =
            cli::parseOptions(program, static_cast<int>(argv.size()), argv.data());
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        EXPECT_EQ(result.ask, c.ask);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(std::string(result.topic == nullptr ? "none" : result.topic->name),
                  c.topic == nullptr ? "none" : c.topic);
    }
    // the text is made after the arguments: it sees --steps 3
    std::vector<const char*> argv = {"test", "--help", "parameters", "--steps", "3"};
    const Parsed asked = cli::parseOptions(program, 5, argv.data());
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            cli::endUnlessRun(program, asked);
        },
        testing::ExitedWithCode(0), "^steps 3\n$");
    const std::string help = cli::helpText(program);
    EXPECT_NE(help.find("  -h, --help [TOPIC]  show this help and exit; --help parameters"),
              std::string::npos);
    EXPECT_NE(help.find("--help columns lists them"), std::string::npos);
}

}  // namespace
