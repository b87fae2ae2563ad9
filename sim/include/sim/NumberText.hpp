// Numbers in text, written and read once for every front end.
//
// Written: a single or a double as its shortest decimal that reads back to
// the same bits; a decimal (digits x 10^exponent) as plain digits with a point and no
// exponent. Read: one grammar for every number a user writes (a setting, a
// scenario file's value as written, a grid's FROM:TO:STEP):
//   [+|-] digits [. digits] [(e|E) [+|-] digits]
// where a side of the point may be empty but not both, and an underscore may
// stand between two digits, as TOML allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

std::string shortestDecimal(float value);
// A double's own shortest decimal: a mean of singles, a number from Python.
std::string shortestDecimal(double value);
// A double to a reader's precision, six significant digits ("%.6g"): the
// figures and the charts' labels.
std::string sixDigits(double value);

// digits x 10^exponent, exactly.
struct Decimal {
    bool negative = false;
    std::uint64_t digits = 0;
    int exponent = 0;
};

// The decimal written out: "-12.5", "0.05", "300"; no trailing zeros after
// the point, no "-0". writeDecimal writes it at out, which has room for
// maxDecimalLength characters, and returns its end.
constexpr std::size_t maxDecimalLength = 96;
char* writeDecimal(const Decimal& decimal, char* out);
std::string decimalText(const Decimal& decimal);

// The decimal of text by the grammar above, with at most 18 significant
// digits and an exponent from -60 to 60; false if it is not one.
bool parseDecimal(std::string_view text, Decimal& out);

// The single nearest to the decimal of text by the grammar above; false if
// it is not one or not finite as a single.
bool parseSingle(std::string_view text, float& value);
// The same for the nearest double.
bool parseDouble(std::string_view text, double& value);

// Why parseSingle does not read text, for a message: "expected a finite
// number, got 'text'", or "text: out of the range of a single" for a number
// by the grammar that no single holds (beyond the largest, or so small that
// it rounds to zero).
std::string notASingle(std::string_view text);
// The same for parseDouble.
std::string notADouble(std::string_view text);

}  // namespace sim
