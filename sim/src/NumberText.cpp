#include "sim/NumberText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "sim/Text.hpp"

namespace sim {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The text without its underscores, when it follows the grammar; else "".
std::string plainNumber(std::string_view text) {
    std::string plain;
    std::size_t i = 0, digits = 0;
    auto readDigits = [&] {
        std::size_t count = 0;
        for (; i < text.size(); ++i) {
            if (isDigit(text[i])) {
                plain += text[i];
                ++count;
            } else if (text[i] == '_' && count > 0 && i + 1 < text.size() && isDigit(text[i + 1])) {
                continue;
            } else {
                break;
            }
        }
        return count;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') plain += '-';
        ++i;
    }
    digits += readDigits();
    if (i < text.size() && text[i] == '.') {
        plain += text[i++];
        digits += readDigits();
    }
    if (digits == 0) return "";
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += text[i++];
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
        if (readDigits() == 0) return "";
    }
    return i == text.size() ? plain : "";
}

// The shortest text that reads back to value, of its own type; 24
// characters at most ("-2.2250738585072014e-308").
template <typename T>
std::string shortest(T value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

std::string shortestDecimal(float value) {
    return shortest(value);
}

std::string shortestDecimal(double value) {
    return shortest(value);
}

std::string sixDigits(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

char* writeDecimal(const Decimal& decimal, char* out) {
    char digits[24];
    const int length = static_cast<int>(
        std::to_chars(digits, digits + sizeof digits, decimal.digits).ptr - digits);
    if (decimal.negative && decimal.digits != 0) *out++ = '-';
    if (decimal.exponent >= 0) {
        out = std::copy(digits, digits + length, out);
        if (decimal.digits != 0) out = std::fill_n(out, decimal.exponent, '0');
        return out;
    }
    const int scale = -decimal.exponent;
    int kept = length;  // the digits before the trailing zeros of the fraction
    while (kept > 0 && length - kept < scale && digits[kept - 1] == '0') --kept;
    const int whole = length - scale;
    if (whole <= 0) {
        *out++ = '0';
    } else {
        out = std::copy(digits, digits + whole, out);
    }
    if (kept > std::max(whole, 0)) {
        *out++ = '.';
        for (int i = whole; i < 0; ++i) *out++ = '0';
        out = std::copy(digits + std::max(whole, 0), digits + kept, out);
    }
    return out;
}

std::string decimalText(const Decimal& decimal) {
    char text[maxDecimalLength];
    return std::string(text, writeDecimal(decimal, text));
}

bool parseDecimal(std::string_view text, Decimal& out) {
    const std::string plain = plainNumber(text);
    if (plain.empty()) return false;
    Decimal decimal;
    std::size_t i = 0;
    if (plain[i] == '-') decimal.negative = true, ++i;
    int count = 0;
    bool point = false;
    for (; i < plain.size() && plain[i] != 'e' && plain[i] != 'E'; ++i) {
        if (plain[i] == '.') {
            point = true;
            continue;
        }
        if (point) --decimal.exponent;
        if (decimal.digits == 0 && plain[i] == '0') continue;  // leading zeros
        if (++count > 18) return false;
        decimal.digits = decimal.digits * 10 + static_cast<std::uint64_t>(plain[i] - '0');
    }
    if (i < plain.size()) {
        int power = 0;
        const char* end = plain.data() + plain.size();
        const char* from = plain.data() + i + 1 + (plain[i + 1] == '+');
        const auto [stop, error] = std::from_chars(from, end, power);
        if (error != std::errc() || stop != end || power < -60 || power > 60) return false;
        decimal.exponent += power;
    }
    out = decimal;
    return true;
}

namespace {

// The nearest T of the text by the grammar, when finite.
template <typename T>
bool parseNearest(std::string_view text, T& value) {
    std::string plain = plainNumber(text);
    if (plain.empty()) return false;
    // from_chars takes no '+' in the exponent's place of a sign before the digits
    if (const std::size_t e = plain.find_first_of("eE");
        e != std::string::npos && plain[e + 1] == '+')
        plain.erase(e + 1, 1);
    const char* end = plain.data() + plain.size();
    T number = 0;
    const auto [stop, error] = std::from_chars(plain.data(), end, number);
    if (error != std::errc() || stop != end || !std::isfinite(number)) return false;
    value = number;
    return true;
}

}  // namespace

bool parseSingle(std::string_view text, float& value) {
    return parseNearest(text, value);
}

bool parseDouble(std::string_view text, double& value) {
    return parseNearest(text, value);
}

std::string notASingle(std::string_view text) {
    if (plainNumber(text).empty()) return "expected a finite number, got " + quoted(text);
    return std::string(text) + ": out of the range of a single";
}

std::string notADouble(std::string_view text) {
    if (plainNumber(text).empty()) return "expected a finite number, got " + quoted(text);
    return std::string(text) + ": out of the range of a double";
}

}  // namespace sim
