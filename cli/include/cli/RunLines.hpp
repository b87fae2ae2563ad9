// A model's lines for ever: stepped until its state repeats, then written
// from a block of the period's lines, at the speed of the output.
#pragma once

#include <cstddef>

#include "cli/LineWriter.hpp"
#include "model/StateRepeat.hpp"

namespace cli {

// Takes lines as text, as LineWriter writes them, into the room from `end` on.
struct LineText {
    char* end;
    void line(float value) { end = formatLine(value, end); }
};

// Steps model for ever, one line a step into output. Once its state repeats
// (stepUntilRepeat) the next steps would make the period's lines again and
// again: it makes them once and writes them with output.repeat(), the same
// bytes, without stepping. It ends as the writer does: by a stop signal after
// a whole line, or a write error.
// Each step is step(output), for either kind of output, which steps model;
// taken steps were made before (stepUntilRepeat).
template <typename Model, typename Step>
[[noreturn]] void writeLinesForEver(Model& model, LineWriter& output, Step&& step, long taken = 0) {
    const int period = stepUntilRepeat(model, output, step, taken);
    char text[longestPeriod * maxLineLength];
    LineText lines{text};
    for (int i = 0; i < period; ++i) step(lines);
    output.repeat(text, static_cast<std::size_t>(lines.end - text));
}

// The same, each step model.step(output).
template <typename Model>
[[noreturn]] void writeLinesForEver(Model& model, LineWriter& output) {
    writeLinesForEver(model, output, [&model](auto& out) { model.step(out); });
}

}  // namespace cli
