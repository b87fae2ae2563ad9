// The scenario reader, settings and grids on any input: each either makes
// sense or is refused with a ScenarioError; nothing else may happen (a
// crash, a sanitizer's report, a failed toml++ assertion, any other
// exception). toml++'s assertions are live here: whatever the reader's check
// lets through must never trip one (where they are off, clang takes some as
// promises, and a broken one is undefined behaviour). Text as the reader's
// own check hands it to toml++ is parsed again here and its tree measured,
// without recursion: none may be deeper than the check allows.
//
// Input: one byte picks what the rest is (value modulo 3):
// 0 a scenario file, read and finished;
// 1 settings NAME=VALUE, one a line, applied in order to the default and
//   finished;
// 2 grid axes NAME=VALUES, one a line, added to a grid over the default;
//   when it holds at most 64 scenarios, its check refuses what checking
//   every scenario in turn refuses, with the same message, and a grid that
//   passes makes from numbers the points it makes from text, bit for bit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include "sim/Scenario.hpp"
#include "sim/Sweep.hpp"

namespace {

// Deeper than the reader's 32 levels allow: an array of tables counts one
// level more than its name's parts.
constexpr int deepest = 66;

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

int depthOf(const toml::node& root) {
    int deepestSeen = 0;
    std::vector<std::pair<const toml::node*, int>> open{{&root, 0}};
    while (!open.empty()) {
        const auto [node, depth] = open.back();
        open.pop_back();
        deepestSeen = std::max(deepestSeen, depth);
        if (const toml::table* table = node->as_table()) {
            for (const auto& [key, child] : *table) open.emplace_back(&child, depth + 1);
        } else if (const toml::array* array = node->as_array()) {
            for (const toml::node& child : *array) open.emplace_back(&child, depth + 1);
        }
    }
    return deepestSeen;
}

void readScenario(std::string_view text) {
    sim::Scenario scenario;
    try {
        sim::parseScenario(scenario, text, "fuzz.toml");
        sim::finishScenario(scenario);
    } catch (const sim::ScenarioError&) {
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string checked;
    try {
        checked = sim::detail::tomlText(text, "fuzz.toml");
    } catch (const sim::ScenarioError&) {
        return;
    }
    const toml::parse_result result = toml::parse(checked);
    if (result && depthOf(result.table()) > deepest) {
        std::fprintf(stderr, "toml++ built a tree deeper than %d levels\n", deepest);
        std::abort();
    }
}

void applySettings(std::string_view text) {
    sim::Scenario scenario;
    try {
        for (std::string_view line : linesOf(text)) sim::applySetting(scenario, line);
        sim::finishScenario(scenario);
    } catch (const sim::ScenarioError&) {
    }
}

// What check refuses first: its message, or "" for none.
template <typename Check>
std::string refusal(Check&& check) {
    try {
        check();
    } catch (const sim::ScenarioError& error) {
        return error.what();
    }
    return "";
}

[[noreturn]] void differ(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void readGrid(std::string_view text) {
    sim::Design grid;
    try {
        for (std::string_view line : linesOf(text)) sim::addAxis(grid, sim::parseAxis(line));
        if (sim::scenarioCount(grid) > 64) return;
    } catch (const sim::ScenarioError&) {
        return;
    }
    const std::string refused = refusal([&] { sim::checkDesign(grid); });
    const std::string inTurn = refusal([&] {
        for (const sim::GridAxis& axis : grid.axes) {
            for (std::size_t k = 0; k < axis.size(); ++k) {
                sim::Scenario scenario = grid.base;
                const std::string value = axis.value(k);
                sim::applySetting(scenario, axis.name, value, "--grid " + axis.name + "=" + value);
                sim::finishScenario(scenario);
            }
        }
        for (std::size_t i = 0; i < sim::scenarioCount(grid); ++i) sim::designPoint(grid, i);
    });
    if (refused != inTurn) differ("the check and every scenario in turn refuse differently");
    if (!refused.empty()) return;
    const sim::DesignPoints points(grid);
    sim::DesignPoint made;
    for (std::size_t i = 0; i < sim::scenarioCount(grid); ++i) {
        const sim::DesignPoint read = sim::designPoint(grid, i);
        points.make(i, made);
        if (made.values != read.values ||
            std::memcmp(&made.parameters, &read.parameters, sizeof read.parameters) != 0)
            differ("a point made from numbers is not the one made from text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            readScenario(text);
            break;
        case 1:
            applySettings(text);
            break;
        default:
            readGrid(text);
            break;
    }
    return 0;
}
