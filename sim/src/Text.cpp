#include "sim/Text.hpp"

#include <algorithm>
#include <cstdio>

namespace sim {

std::size_t printableLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned c = byte(i);
    if (c >= 0x20 && c < 0x7f) return 1;
    if (c < 0xc2 || c > 0xf4) return 0;
    const std::size_t length = c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    if (i + length > text.size()) return 0;
    // the second byte's range: C1 after 0xc2, overlong forms after 0xe0 and
    // 0xf0, surrogates after 0xed, beyond U+10FFFF after 0xf4
    const unsigned low = c == 0xc2 || c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
    const unsigned high = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
    return length;
}

std::string xmlText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = printableLength(text, i);
        if (length == 0) {
            out += "\ufffd";
            ++i;
            continue;
        }
        switch (text[i]) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

namespace {

// The length of the UTF-8 character at text[i], control characters
// included; 0 where the bytes are not UTF-8.
std::size_t characterLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) < 0xa0)
        return 2;  // a C1 control character
    return printableLength(text, i);
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string plain = "'", escaped = "$'";
    bool needsEscapes = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t length = c == '\'' ? 0 : printableLength(text, i);
        if (length == 0) {
            needsEscapes = true;
            char escape[8] = "\\'";
            if (c != '\'')
                std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
            escaped += escape;
            ++i;
            continue;
        }
        if (c == '\\') escaped += '\\';  // a backslash is plain within '...'
        plain.append(text, i, length);
        escaped.append(text, i, length);
        i += length;
    }
    return needsEscapes ? escaped + "'" : plain + "'";
}

std::string shownPath(std::string_view text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c > ' ' && c < 0x7f && c != '\'' && c != '"' && c != '\\';
    });
    return plain ? std::string(text) : quoted(text);
}

std::string cutShort(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return std::string(text);
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "...";
}

std::string printable(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = printableLength(text, i);
        if (length == 0) return quoted(text);
        i += length;
    }
    return std::string(text);
}

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The edits from a to b: characters added, dropped or changed, and two
// neighbours swapped, each one edit; case aside.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // three rows of the table: two back, one back and this one
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = lower(a[i - 1]) == lower(b[j - 1]);
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

}  // namespace

std::vector<std::string_view> nearestNames(std::string_view name,
                                           const std::vector<std::string_view>& candidates) {
    // a third of the name may be wrong, two edits in any name; a long text
    // is no mistyped name
    constexpr std::size_t longest = 64;
    std::vector<std::string_view> nearest;
    if (name.empty() || name.size() > longest) return nearest;
    std::size_t best = std::max<std::size_t>(2, name.size() / 3);
    for (const std::string_view candidate : candidates) {
        if (candidate == name) continue;
        const std::size_t distance = editDistance(name, candidate);
        if (distance > best) continue;
        if (distance < best) nearest.clear();
        best = distance;
        nearest.push_back(candidate);
    }
    if (nearest.size() > 4) nearest.resize(4);
    return nearest;
}

std::string didYouMean(std::string_view name, const std::vector<std::string_view>& candidates) {
    const std::vector<std::string_view> nearest = nearestNames(name, candidates);
    if (nearest.empty()) return "";
    std::string text = "; did you mean ";
    for (std::size_t i = 0; i < nearest.size(); ++i) {
        if (i > 0) text += i + 1 == nearest.size() ? " or " : ", ";
        text += nearest[i];
    }
    return text + "?";
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t length = characterLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            ++i;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
            out += escape;
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out + "\"";
}

}  // namespace sim
