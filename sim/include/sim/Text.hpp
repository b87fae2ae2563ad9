// User text in messages and documents: quoted for a terminal so that no
// escape sequence reaches it, or as a JSON string.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The length of the printable character at text[i]: one byte of ASCII or a
// well-formed UTF-8 sequence of up to four; 0 for a control character (C1
// included), a byte that starts no such sequence, or one cut short.
std::size_t printableLength(std::string_view text, std::size_t i);

// text for XML content or an attribute value in double quotes: markup
// characters escaped, a character that is not printable UTF-8 (a control
// character, a byte of no sequence) as U+FFFD.
std::string xmlText(std::string_view text);

// text quoted for a message to a terminal: in single quotes, or in $'...'
// with \xHH escapes when it holds a control character, a quote or bytes that
// are not UTF-8.
std::string quoted(std::string_view text);

// A name for a message that names it first, as in "file:line: ...": as it is
// when it is plain printable ASCII without blanks, quotes or backslashes,
// else quoted().
std::string shownPath(std::string_view text);

// text up to its first `bytes` bytes, cut before a character, and "..." when
// it is cut.
std::string cutShort(std::string_view text, std::size_t bytes);

// text as it is when every character of it is printable, else quoted().
std::string printable(std::string_view text);

// The candidates nearest to a mistyped name, for "did you mean ...?": those
// the fewest edits away (a character added, dropped, changed, or two
// swapped; case aside), if that is few for the name's length; in the order
// of candidates, at most four.
std::vector<std::string_view> nearestNames(std::string_view name,
                                           const std::vector<std::string_view>& candidates);

// "; did you mean a?" or "; did you mean a, b or c?" of nearestNames, or
// "" when none is near.
std::string didYouMean(std::string_view name, const std::vector<std::string_view>& candidates);

// text as a JSON string; bytes that are not UTF-8 become U+FFFD, so that the
// document stays valid.
std::string jsonString(std::string_view text);

}  // namespace sim
