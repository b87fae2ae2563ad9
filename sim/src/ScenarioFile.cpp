// Scenario files and the shipped surfaces, read with toml++. What the reader
// hands to toml++ is checked first (well-formed UTF-8, keys of plain
// characters, nesting no real scenario reaches), so that no input reaches
// its deep recursion or the paths where it misbehaves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include "sim/NumberText.hpp"
#include "sim/Scenario.hpp"
#include "sim/Text.hpp"

namespace sim {

namespace detail {
extern const char surfacesToml[];  // surfaces.toml, built in
}

namespace {

constexpr std::size_t maxFileSize = 1 << 20;
// The parts of dotted keys and table names, arrays and inline tables, one
// inside another: a scenario needs three ([friction], slip, its array).
constexpr int maxNesting = 32;

// The text of a TOML document by lines, to read a value back as written and
// to name places in messages.
struct Source {
    std::string name;
    std::vector<std::string_view> lines;

    Source(std::string_view text, std::string name) : name(std::move(name)) {
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    std::string place(const toml::node& node) const {
        return name + ":" + std::to_string(node.source().begin.line);
    }
    // The characters of a value that sits on one line; columns count
    // characters, not bytes.
    std::string_view text(const toml::node& node) const {
        const toml::source_region& region = node.source();
        if (region.begin.line != region.end.line || region.begin.line == 0 ||
            region.begin.line > lines.size())
            return {};
        const std::string_view line = lines[region.begin.line - 1];
        auto byteOf = [&](std::size_t column) {
            std::size_t byte = 0;
            for (std::size_t seen = 1; byte < line.size(); ++byte) {
                if ((static_cast<unsigned char>(line[byte]) & 0xc0) != 0x80 && seen++ == column)
                    break;
            }
            return byte;
        };
        const std::size_t begin = byteOf(region.begin.column), end = byteOf(region.end.column);
        return begin < end ? line.substr(begin, end - begin) : std::string_view{};
    }
};

bool bareKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

bool endsValue(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ']' || c == '}' ||
           c == '#';
}

// Whether the bare value text[start, space) ends in ten characters
// (underscores aside) with the shape of a date, '-' fifth and eighth, and
// one digit alone follows the space: toml++ then asserts that a time goes
// on after the digit. Never valid TOML, so it is refused whether the value
// starts there or before.
bool dateThenOneDigit(std::string_view text, std::size_t start, std::size_t space) {
    const std::size_t next = space + 1;
    if (next >= text.size() || text[next] < '0' || text[next] > '9') return false;
    if (next + 1 < text.size() && !endsValue(text[next + 1])) return false;
    std::string last;
    for (std::size_t k = space; k > start && last.size() < 10;) {
        const char c = text[--k];
        if (c != '_') last.insert(last.begin(), c);
    }
    return last.size() == 10 && last[4] == '-' && last[7] == '-';
}

// Whether the bare value from text[start] starts with a date, its T (or t)
// at text[t], and no digit follows the T: toml++ then asserts that a time
// starts there. Never valid TOML.
bool dateThenNoTime(std::string_view text, std::size_t start, std::size_t t) {
    if (t != start + 10 || (text[t] != 'T' && text[t] != 't')) return false;
    for (std::size_t k = 0; k < 10; ++k) {
        const char c = text[start + k];
        if (k == 4 || k == 7 ? c != '-' : c < '0' || c > '9') return false;
    }
    return t + 1 == text.size() || text[t + 1] < '0' || text[t + 1] > '9';
}

// The end of the string that starts at text[i] (a quote), past its closing
// quotes; a string left open ends at its line's end (or the text's, for one
// of several lines), where toml++ reports it. lines counts the line ends it
// holds.
std::size_t stringEnd(std::string_view text, std::size_t i, std::size_t& lines,
                      std::size_t& lineStart, bool* closed = nullptr) {
    if (closed != nullptr) *closed = false;
    const char quote = text[i];
    const bool multiline = text.substr(i, 3) == std::string(3, quote);
    const std::size_t width = multiline ? 3 : 1;
    for (std::size_t k = i + width; k < text.size(); ++k) {
        if (quote == '"' && text[k] == '\\' && k + 1 < text.size() && text[k + 1] != '\n') {
            ++k;
        } else if (text.substr(k, width) == std::string(width, quote)) {
            k += width;
            // up to two more quotes are the content's, before the closing three
            for (int more = 0; multiline && more < 2 && k < text.size() && text[k] == quote; ++more)
                ++k;
            if (closed != nullptr) *closed = true;
            return k;
        } else if (text[k] == '\n') {
            if (!multiline) return k;
            ++lines, lineStart = k + 1;
        }
    }
    return text.size();
}

const char* typeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "a string";
        case toml::node_type::boolean:
            return "a boolean";
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time:
            return "a date or time";
        default:
            return "a number";
    }
}

// A number as the single nearest to its decimal as written; for a
// parameter of row given in SI units, as parseValue takes it.
float numberAt(const Source& source, const toml::node& node, const std::string& key,
               const Parameter* row = nullptr, Units units = Units::model) {
    const auto* integer = node.as_integer();
    if (integer != nullptr && (row == nullptr || units == Units::model))
        return static_cast<float>(integer->get());
    const auto* floating = node.as_floating_point();
    if (floating == nullptr && integer == nullptr)
        fail(source.place(node), key, std::string("expected a number, got ") + typeName(node));
    if (floating != nullptr && !std::isfinite(floating->get()))
        fail(source.place(node), key, "not a finite number");
    float value = 0;
    if (row != nullptr && units == Units::si) {
        std::string why;
        const std::string text = integer != nullptr ? std::to_string(integer->get())
                                                    : std::string(source.text(node));
        if (!parseValue(text, *row, units, value, why))
            fail(source.place(node), key, why);
        return value;
    }
    if (!parseSingle(source.text(node), value))
        fail(source.place(node), key, "out of the range of a single");
    return value;
}

// [friction] or a shipped surface: slip and coefficient, 2 to 24 points,
// slip increasing.
FrictionTable frictionAt(const Source& source, const toml::node& node, const std::string& key) {
    const toml::table* table = node.as_table();
    if (table == nullptr)
        fail(source.place(node), key,
             std::string("expected a table with slip and coefficient, got ") + typeName(node));
    const toml::array* columns[2] = {nullptr, nullptr};
    const char* names[2] = {"slip", "coefficient"};
    for (const auto& [name, value] : *table) {
        const int column = name == "slip" ? 0 : name == "coefficient" ? 1 : -1;
        const std::string path = key + "." + std::string(name.str());
        if (column < 0)
            fail(source.place(value), path,
                 "unknown key" + didYouMean(name.str(), {names[0], names[1]}));
        columns[column] = value.as_array();
        if (columns[column] == nullptr)
            fail(source.place(value), path,
                 std::string("expected an array of numbers, got ") + typeName(value));
    }
    for (int c = 0; c < 2; ++c)
        if (columns[c] == nullptr) fail(source.place(node), key, std::string("no ") + names[c]);
    const std::size_t count = columns[0]->size();
    if (count < 2 || count > velkorLib::arrayCapacity)
        fail(source.place(*columns[0]), key + ".slip",
             std::to_string(count) + " points; a table has 2 to 24");
    if (columns[1]->size() != count)
        fail(source.place(*columns[1]), key + ".coefficient",
             std::to_string(columns[1]->size()) + " values for " + std::to_string(count) +
                 " slip points");
    FrictionTable friction;
    friction.count = static_cast<std::int32_t>(count);
    for (std::size_t i = 0; i < velkorLib::arrayCapacity; ++i) {
        friction.slip[i] = friction.friction[i] = 0.0f;
        if (i >= count) continue;
        for (int c = 0; c < 2; ++c) {
            const std::string path = key + "." + names[c] + "[" + std::to_string(i) + "]";
            const float value = numberAt(source, *columns[c]->get(i), path);
            (c == 0 ? friction.slip : friction.friction)[i] = value;
            if (c == 0 && i > 0 && !(value > friction.slip[i - 1]))
                fail(source.place(*columns[c]->get(i)), path,
                     shortestDecimal(value) + " is not above the point before, " +
                         shortestDecimal(friction.slip[i - 1]) + ": slip points must increase");
        }
    }
    return friction;
}

// The text as toml++ is given it, all ASCII: toml++ 3.3 reaches undefined
// behaviour on some characters outside ASCII (its test for blanks has no
// case for them), even within a string where a message of its looks ahead.
// Within a string each such character is written as its escape (a literal
// string that holds one becomes the basic string of the same value), within
// a comment as '?'; the check has left none elsewhere. column[k] is the
// column of the character that byte k comes from, for toml++'s messages.
struct AsciiText {
    std::string text;
    std::vector<std::uint32_t> column;
};

AsciiText asciiOf(std::string_view text) {
    AsciiText out;
    std::uint32_t column = 1;
    auto put = [&](char c) {
        out.text += c;
        out.column.push_back(column);
    };
    // one character from text[i] on: as it is, or in place of one outside
    // ASCII its escape, or the character given
    auto copy = [&](std::size_t& i, bool escape, char instead) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            put(text[i++]);
            column = lead == '\n' ? 1 : column + 1;
            return;
        }
        const std::size_t length = lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        std::uint32_t code = lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        i += length;
        char written[16] = {instead, 0};
        if (escape)
            std::snprintf(written, sizeof written, code < 0x10000 ? "\\u%04X" : "\\U%08X", code);
        for (const char* c = written; *c != 0; ++c) put(*c);
        ++column;
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') copy(i, false, '?');
            continue;
        }
        if (c != '"' && c != '\'') {
            copy(i, false, '?');
            continue;
        }
        std::size_t lines = 0, lineStart = 0;
        bool closed = false;
        const std::size_t end = stringEnd(text, i, lines, lineStart, &closed);
        const std::string_view token = text.substr(i, end - i);
        const bool ascii = std::all_of(token.begin(), token.end(),
                                       [](char b) { return static_cast<unsigned char>(b) < 0x80; });
        if (ascii || !closed) {  // toml++ says what is wrong with one left open
            while (i < end) copy(i, false, '?');
            continue;
        }
        const std::size_t width = token.substr(0, 3) == std::string(3, c) ? 3 : 1;
        const bool literal = c == '\'';
        for (std::size_t k = 0; k < width; ++k) put('"'), ++column;
        i += width;
        while (i < end - width) {
            const char d = text[i];
            if (literal && (d == '\\' || d == '"')) {
                put('\\');
                copy(i, true, 0);
            } else if (!literal && d == '\\') {
                copy(i, false, 0);
                if (i < end - width) copy(i, false, '?');  // an escape of its own, or its error
            } else {
                copy(i, true, 0);
            }
        }
        for (std::size_t k = 0; k < width; ++k) put('"'), ++column;
        i = end;
    }
    return out;
}

// The document of a checked text; ascii is the text as toml++ read it, to
// read its values back as written.
toml::table parseToml(std::string_view text, const std::string& sourceName, AsciiText& ascii) {
    detail::checkScenarioText(text, sourceName);
    ascii = asciiOf(text);
    toml::parse_result result = toml::parse(ascii.text, std::string_view(sourceName));
    if (!result) {
        const toml::source_position at = result.error().source().begin;
        std::size_t byte = 0;
        for (std::size_t line = 1; line < at.line && byte < ascii.text.size(); ++byte)
            line += ascii.text[byte] == '\n';
        byte += at.column > 0 ? at.column - 1 : 0;
        const std::uint32_t column = byte < ascii.column.size() ? ascii.column[byte]
                                     : ascii.column.empty()     ? 1
                                                                : ascii.column.back() + 1;
        throw ScenarioError(sourceName + ":" + std::to_string(at.line) + ":" +
                            std::to_string(column) + ": " +
                            std::string(result.error().description()));
    }
    return std::move(result).table();
}

// A shipped surface: a friction table, or the settings of a friction curve
// (friction_curve and its coefficients, each value as written).
struct Surface {
    FrictionTable table;
    std::vector<std::pair<std::string, std::string>> settings;
};

Surface surfaceAt(const Source& source, const toml::node& node, const std::string& key) {
    const toml::table* table = node.as_table();
    if (table == nullptr || table->contains("slip") || table->contains("coefficient"))
        return {frictionAt(source, node, key), {}};
    Surface surface;
    for (const auto& [name, value] : *table) {
        const std::string path = key + "." + std::string(name.str());
        if (parameterIndex(name.str()) < 0)
            fail(source.place(value), path, "unknown parameter" + nearestKeys(name.str(), {}));
        const auto* text = value.as_string();
        surface.settings.emplace_back(std::string(name.str()),
                                      text != nullptr ? text->get() : source.text(value));
    }
    return surface;
}

const std::map<std::string, Surface, std::less<>>& surfaces() {
    static const auto table = [] {
        const std::string name = "surfaces.toml";
        AsciiText ascii;
        const toml::table root = parseToml(detail::surfacesToml, name, ascii);
        const Source source(ascii.text, name);
        std::map<std::string, Surface, std::less<>> surfaces;
        for (const auto& [key, node] : root)
            surfaces.emplace(std::string(key.str()), surfaceAt(source, node, std::string(key)));
        return surfaces;
    }();
    return table;
}

}  // namespace

// Refuses, before toml++ reads it, text that is not UTF-8, a control
// character that TOML takes nowhere (all below 0x20 but tab and the line
// ends, a carriage return only before a line feed, and DEL), a bare key or
// table name of other characters than letters, digits, '_' and '-' (a key
// in quotes takes any), a byte outside ASCII where no string or comment
// holds it, and nesting beyond maxNesting: each part of a dotted key or
// table name, each array and inline table counts a level, so that no tree
// toml++ builds, and walks by recursion, is deeper than twice that. Places
// are line:column, columns in characters.
void detail::checkScenarioText(std::string_view text, const std::string& sourceName) {
    std::size_t line = 1, lineStart = 0;
    auto refuse = [&](std::size_t at, const std::string& reason) {
        std::size_t column = 1;
        for (std::size_t k = lineStart; k < at; ++k)
            column += (static_cast<unsigned char>(text[k]) & 0xc0) != 0x80;
        throw ScenarioError(sourceName + ":" + std::to_string(line) + ":" + std::to_string(column) +
                            ": " + reason);
    };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\n') {
            ++i, ++line, lineStart = i;
            continue;
        }
        // toml++ asserts on some of these, where a value ends before one
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\r' && text.substr(i, 2) != "\r\n")
            refuse(i, "a carriage return not before a line feed");
        if ((byte < 0x20 && byte != '\t' && byte != '\r') || byte == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", byte);
            refuse(i, std::string("a control character ") + code +
                          ", which TOML takes only escaped in a string");
        }
        const std::size_t length = printableLength(text, i);
        if (length == 0 && static_cast<unsigned char>(text[i]) >= 0x80 &&
            !(static_cast<unsigned char>(text[i]) == 0xc2 && i + 1 < text.size() &&
              static_cast<unsigned char>(text[i + 1]) < 0xa0 &&
              static_cast<unsigned char>(text[i + 1]) >= 0x80))
            refuse(i, "not UTF-8 text");
        i += length == 0 ? (static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1) : length;
    }

    const std::string keyCharacters = "a key takes letters, digits, '_' and '-', or quotes";
    const std::string emptyPart = "a key or a part of one is missing";
    const std::string tooDeep =
        "keys, tables and arrays nested more than " + std::to_string(maxNesting) + " deep";
    enum class Mode { key, header, value };
    Mode mode = Mode::key;
    line = 1, lineStart = 0;
    int tableLevel = 0;      // the parts of the last table header, one more for an array of tables
    int level = 0;           // of the key part or value under way
    bool expectPart = true;  // the key under way needs a part next: at its start, after a dot
    bool inPart = false;     // a bare part is under way
    int keyBase = 0;         // the level the key under way starts from
    bool expectValue = false;  // after '=', '[' or a comma in an array
    constexpr std::size_t none = std::string_view::npos;
    std::size_t bareStart = none;            // of the bare value under way
    std::vector<std::pair<char, int>> open;  // arrays and inline tables, with their levels
    auto deeper = [&](std::size_t at, int to) {
        level = to;
        if (level > maxNesting) refuse(at, tooDeep);
    };
    auto startKey = [&](Mode keyMode, int base) {
        mode = keyMode, level = keyBase = base, expectPart = true, inPart = false;
    };
    // a key or a table's name left unfinished at the end of its line
    auto lineEnds = [&](std::size_t at) {
        if (mode == Mode::header) refuse(at, "a table's name ends in ']' on its line");
        if (mode == Mode::key && level != keyBase)
            refuse(at, "a key takes '=' and a value on its line");
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') continue;  // before a line feed, as checked
        if (c == '\n' || c == '#') bareStart = none;
        if (c == '\n') {
            if (open.empty()) {
                lineEnds(i);
                startKey(Mode::key, tableLevel);
            }
            ++line, lineStart = i + 1;
            continue;
        }
        if (c == '#') {  // a comment, to the end of the line
            while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
            continue;
        }
        const bool quote = c == '"' || c == '\'';
        if (mode == Mode::value) {
            // a bare value (a number, a date, a word) runs to the next blank,
            // comma, bracket or brace, quotes and all, as toml++ reads it
            if (bareStart != none && dateThenNoTime(text, bareStart, i))
                refuse(i + 1, "a date's T is not followed by a time");
            if (bareStart != none && !endsValue(c) && static_cast<unsigned char>(c) < 0x80)
                continue;
            if (c == ' ' && bareStart != none && dateThenOneDigit(text, bareStart, i))
                refuse(i + 1, "a date is followed by a time of two digits or more");
            bareStart = none;
            if (blank(c)) continue;
            // toml++ asserts that a value it expects does not start with '}'
            if (expectValue && c == '}') refuse(i, "a value is missing");
            expectValue = c == '[' || (c == ',' && !open.empty() && open.back().first == '[');
            if (quote) {
                i = stringEnd(text, i, line, lineStart) - 1;
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                refuse(i, "a character outside ASCII, outside a string");
            } else if (c == '[' || c == '{') {
                open.emplace_back(c, level);
                deeper(i, level + 1);
                if (c == '{') startKey(Mode::key, level);
            } else if ((c == ']' || c == '}') && !open.empty()) {
                level = open.back().second;
                open.pop_back();
            } else if (c == ',' && !open.empty() && open.back().first == '{') {
                startKey(Mode::key, open.back().second + 1);
            } else if (c == ',' && !open.empty()) {
                level = open.back().second + 1;
            } else if (!endsValue(c)) {
                bareStart = i;
            }
            continue;
        }
        // a key, or a table's name: parts of bare characters or in quotes,
        // between dots
        const bool firstOfLine =
            mode == Mode::key && open.empty() && expectPart && level == tableLevel;
        if (bareKeyCharacter(c) || quote) {
            if (expectPart) {
                deeper(i, level + 1);
            } else if (!inPart || quote) {
                refuse(i, keyCharacters);
            }
            expectPart = false, inPart = !quote;
            if (quote) i = stringEnd(text, i, line, lineStart) - 1;
        } else if (blank(c)) {
            inPart = false;
        } else if (c == '.' || c == '=' || (mode == Mode::header && c == ']')) {
            if (expectPart) refuse(i, emptyPart);
            if (c == '.') {
                expectPart = true, inPart = false;
            } else if (c == '=') {
                mode = Mode::value, expectValue = true;
            } else {
                tableLevel = level;
                i += text.substr(i, 2) == "]]";
                mode = Mode::value;  // nothing may follow on the line; toml++ says so
            }
        } else if (c == '[' && firstOfLine) {
            // a table header: its parts count from the top
            const bool array = text.substr(i, 2) == "[[";
            i += array;
            startKey(Mode::header, array);
        } else if (c == '}' && mode == Mode::key && expectPart && !open.empty() &&
                   open.back().first == '{') {
            level = open.back().second;  // an empty inline table
            open.pop_back();
            mode = Mode::value;
        } else {
            refuse(i, keyCharacters);
        }
    }
    if (open.empty()) lineEnds(text.size());
}

std::string detail::tomlText(std::string_view text, const std::string& sourceName) {
    checkScenarioText(text, sourceName);
    return asciiOf(text).text;
}

void detail::setSurface(Scenario& scenario, const std::string& place, std::string_view name) {
    const auto found = surfaces().find(name);
    if (found == surfaces().end()) {
        std::string known;
        for (const auto& [knownName, surface] : surfaces()) known += " " + knownName;
        fail(place, "surface", "unknown surface " + quoted(name) + "; known:" + known);
    }
    scenario.surface = std::string(name);
    scenario.surfaceOrigin = place;
    const Surface& surface = found->second;
    if (surface.settings.empty()) {
        scenario.parameters.friction = surface.table;
        setBySurface(scenario, "friction_curve", "table", place);
    }
    for (const auto& [key, value] : surface.settings) setBySurface(scenario, key, value, place);
}

std::vector<std::string> surfaceNames() {
    std::vector<std::string> names;
    for (const auto& [name, surface] : surfaces()) names.push_back(name);
    return names;
}

FrictionTable surfaceTable(std::string_view name) {
    Scenario scenario;
    detail::setSurface(scenario, "surface", name);
    return scenario.parameters.friction;
}

void parseScenario(Scenario& scenario, std::string_view text, const std::string& sourceName) {
    // a UTF-8 byte order mark: toml++ skips it without counting it as a
    // column, so it goes before the columns of the first line are counted
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    AsciiText ascii;
    const toml::table root = parseToml(text, sourceName, ascii);
    const Source source(ascii.text, sourceName);
    // in the order of the file, so that the first error reported is the first one written
    std::vector<std::pair<std::string, const toml::node*>> entries;
    for (const auto& [key, node] : root) entries.emplace_back(std::string(key.str()), &node);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second->source().begin.line < b.second->source().begin.line;
    });
    const toml::node* friction = nullptr;
    // the file's numbers in the units it names, and the settings after it
    // unless they are given in others
    Units units = scenario.units;
    if (const toml::node* named = root.get("units")) {
        const auto* text = named->as_string();
        if (text == nullptr || (text->get() != "model" && text->get() != "si"))
            fail(source.place(*named), "units",
                 "expected \"model\" (ft, s, slug, lbf) or \"si\" (m, s, kg, N)");
        units = text->get() == "si" ? Units::si : Units::model;
    }
    scenario.units = units;
    for (const auto& [key, node] : entries) {
        const std::string place = source.place(*node);
        if (key == "units") continue;
        if (key == "name" || key == "surface") {
            const auto* text = node->as_string();
            if (text == nullptr)
                fail(place, key, std::string("expected a string, got ") + typeName(*node));
            if (key == "name") {
                scenario.name = text->get();
            } else {
                detail::setSurface(scenario, place, text->get());
            }
        } else if (key == "friction") {
            friction = node;
        } else if (const int index = parameterIndex(key);
                   index >= 0 && parameters[static_cast<std::size_t>(index)].choices != nullptr) {
            const auto* text = node->as_string();
            if (text == nullptr)
                fail(place, key, std::string("expected a string, got ") + typeName(*node));
            applySetting(scenario, key, text->get(), place);
        } else if (index >= 0) {
            scenario.parameters.*parameters[static_cast<std::size_t>(index)].field =
                numberAt(source, *node, key, &parameters[static_cast<std::size_t>(index)], units);
            scenario.origin[static_cast<std::size_t>(index)] = place;
        } else {
            fail(place, key,
                 "unknown key" + nearestKeys(key, {"name", "surface", "friction", "units"}));
        }
    }
    if (friction != nullptr) {
        if (root.contains("surface"))
            fail(source.place(*friction), "friction",
                 "a scenario gives surface or [friction], not both");
        if (const auto* curve = root["friction_curve"].as_string();
            curve != nullptr && curve->get() != "table")
            fail(source.place(*friction), "friction",
                 "a scenario gives [friction] or another friction_curve than table, not both");
        scenario.parameters.friction = frictionAt(source, *friction, "friction");
        scenario.surface = "custom";
        scenario.surfaceOrigin = source.place(*friction);
        detail::setBySurface(scenario, "friction_curve", "table", scenario.surfaceOrigin);
    }
}

void loadScenario(Scenario& scenario, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const std::string shown = shownPath(path);  // in messages
    if (fd < 0) throw ScenarioError(shown + ": cannot open: " + std::strerror(errno));
    struct stat info {};
    std::string text;
    const char* problem = nullptr;
    if (::fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file";
    } else {
        // to the end of the file, whatever size it reports (those of /proc say 0)
        char block[65536];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                problem = std::strerror(errno);
                break;
            }
            if (got == 0) break;
            text.append(block, static_cast<std::size_t>(got));
            if (text.size() > maxFileSize) {
                problem = "larger than 1 MiB";
                break;
            }
        }
    }
    ::close(fd);
    if (problem != nullptr) throw ScenarioError(shown + ": cannot read: " + problem);

    const std::size_t slash = path.find_last_of('/');
    std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0)
        stem.erase(dot);
    scenario.name = stem;
    parseScenario(scenario, text, shown);
}

}  // namespace sim
