// Where a stepped state repeats. A step reads nothing but its record, so
// once the state after step n is, to the bit, the state after step n - p,
// every later step makes again the line of the step p before it, for ever.
#pragma once

#include <cstring>
#include <type_traits>

namespace tarvel {

// Whether two states are the same to the bit. The whole record is compared,
// byte for byte, so a field added to it later is compared too. Padding, which
// the model's record has none of (it is all 4-byte fields), is compared as
// well: it could only hide a repeat, never show one that is not there.
template <typename State>
bool sameState(const State& a, const State& b) {
    static_assert(std::is_trivially_copyable_v<State>,
                  "a state is compared through its bytes: it must be a plain record");
    return std::memcmp(&a, &b, sizeof(State)) == 0;
}

// How stepUntilRepeat looks: every repeatCheckEvery steps it keeps a copy
// of the state and compares each of the next longestPeriod states with it.
constexpr long repeatCheckEvery = 1L << 16;
constexpr int longestPeriod = 16;

// Steps state, with its lines into output, until the state is one it was
// at before, and returns the period p: the state now is the state of p
// steps back. A period of up to longestPeriod is found at most
// repeatCheckEvery + 2 * longestPeriod steps after the state first takes it;
// with a longer one, or none, it steps for ever. Beside the steps it costs a
// count and, once in repeatCheckEvery steps, a copy and a few comparisons
// of the record. Each step is step(output), which steps state; taken
// steps (fewer than repeatCheckEvery) were made before, which it counts as
// its own, so that it looks after the same steps whoever made the first.
template <typename State, typename Output, typename Step>
int stepUntilRepeat(State& state, Output& output, Step&& step, long taken = 0) {
    State seen = state;            // the copy the states are compared with
    int compared = longestPeriod;  // states compared with it: all, time for a new one
    for (long left = repeatCheckEvery - taken;;) {  // steps to the next look
        step(output);  // the one call, so that a program inlines one copy of it
        if (--left != 0) continue;
        left = 1;
        if (compared == longestPeriod) {
            seen = state;
            compared = 0;
            continue;
        }
        ++compared;
        if (sameState(state, seen)) return compared;
        if (compared == longestPeriod) left = repeatCheckEvery;
    }
}

// The same, each step state.step(output).
template <typename State, typename Output>
int stepUntilRepeat(State& state, Output& output) {
    return stepUntilRepeat(state, output, [&state](Output& out) { state.step(out); });
}

}  // namespace tarvel

// The project's own code names these unqualified as well: its targets are
// built with TARVEL_GLOBAL_MODEL_NAMES (tarvel_target). A program of another
// project names them in the namespace, tarvel::ModelParameters.
#ifdef TARVEL_GLOBAL_MODEL_NAMES
using namespace tarvel;  // NOLINT: the project's own code only
#endif
