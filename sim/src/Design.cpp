/*
 * Turns the sweep's arguments into scenarios: parseAxis and addAxis build the axes of a grid, and
 * a scenario's index is read as one position on each axis, the last axis moving fastest. A design
 * with a sample count draws its values instead and leaves the axes unread. designPoint makes a
 * scenario by the route of settings as text, with the checks that throw ScenarioError, while
 * DesignPoints works out the shared parts beforehand and writes the fields directly, without those
 * checks. checkDesign runs the checking route over a design or a part of it on several threads, so
 * it belongs before points made through DesignPoints.
 */
#include "sim/Design.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "Threads.hpp"
#include "sim/NumberText.hpp"
#include "sim/SweepRow.hpp"
#include "sim/Text.hpp"

namespace sim {

namespace {

// a x 10^(a.exponent - exponent), within 18 digits
bool rescale(Decimal& a, int exponent) {
    // The exponent can only be lowered here, so the caller passes the smallest of the group; an
    // equal one leaves a as it is.
    for (; a.exponent > exponent; --a.exponent) {
        // Up to 17 digits may be multiplied once more, which keeps the product below 10^18 and so
        // within a signed 64-bit integer.
        if (a.digits > 99999999999999999ULL) return false;
        a.digits *= 10;
    }
    return true;
}

// The axis text is what the message shows after --grid: the whole argument from parseAxis, but the
// bare name from addAxis.
[[noreturn]] void fail(std::string_view axis, const std::string& reason) {
    throw ScenarioError("--grid " + shownPath(axis) + ": " + reason);
}

// The range FROM:TO:STEP into axis.
void setRange(GridAxis& axis, std::string_view text, std::string_view range) {
    Decimal parts[3];
    std::size_t start = 0;
    for (int k = 0; k < 3; ++k) {
        // The third part runs to the end of the text, so a further colon has to be looked for
        // there separately: 0:1:2:3 is refused rather than read as a step of 2:3.
        const std::size_t colon = k < 2 ? range.find(':', start) : range.size();
        if (colon == std::string_view::npos ||
            (k == 2 && range.find(':', start) != std::string_view::npos))
            fail(text, "expected FROM:TO:STEP");
        if (!parseDecimal(range.substr(start, colon - start), parts[k]))
            fail(text, "expected decimal numbers in FROM:TO:STEP, got " +
                           quoted(std::string(range.substr(start, colon - start))));
        start = colon + 1;
    }
    // At the smallest of the three exponents all three numbers are whole, so the range is counted
    // without rounding: 0, 1 and 0.25 become 0, 100 and 25 at exponent -2.
    const int exponent = std::min({parts[0].exponent, parts[1].exponent, parts[2].exponent});
    for (Decimal& part : parts)
        if (!rescale(part, exponent)) fail(text, "too many digits");
    auto signedDigits = [](const Decimal& d) {
        return d.negative ? -static_cast<long long>(d.digits) : static_cast<long long>(d.digits);
    };
    const long long from = signedDigits(parts[0]), to = signedDigits(parts[1]),
                    step = signedDigits(parts[2]);
    // A step of 0 would divide by zero in the count below; a range runs upwards only.
    if (step <= 0) fail(text, "the step must be above 0");
    if (to < from) fail(text, "TO is below FROM");
    // Whole division drops a last step that would pass TO: 0:1:0.25 gives 100 / 25 + 1 = 5 values,
    // and 0:1:0.3 gives 10 / 3 + 1 = 4, ending at 0.9.
    const long long count = (to - from) / step + 1;
    if (count > static_cast<long long>(maxScenarios)) fail(text, "too many values");
    // The scaled whole numbers are kept, not singles; rangeText below needs all of these fields
    // before the ends can be tried.
    axis.from = from;
    axis.step = step;
    axis.exponent = exponent;
    axis.count = static_cast<std::size_t>(count);
    // the values lie between the ends: finite when both are
    const Parameter& row = parameters[static_cast<std::size_t>(parameterIndex(axis.name))];
    // With a single value both places are 0 and the same value is tried twice, which does no harm.
    for (const std::size_t k : {std::size_t{0}, axis.count - 1}) {
        float number = 0;
        std::string why;
        if (!parseValue(axis.rangeText(k), row, axis.units, number, why))
            fail(text, axis.name + ": " + why);
    }
}

}  // namespace

// Reads NAME=LIST into an axis of one of three kinds: a range, kept as whole numbers with values
// left empty; a list of names, for the surface or a parameter with choices; or a list of numbers.
// An empty values is what later tells a range from a list.
GridAxis parseAxis(std::string_view text, Units units) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0)
        fail(text, "expected NAME=FROM:TO:STEP or NAME=V1,V2,...");
    GridAxis axis{std::string(text.substr(0, equals)), {}};
    // Set before setRange, whose trial of the ends reads the numbers in these units.
    axis.units = units;
    const std::string_view list = text.substr(equals + 1);
    const int index = parameterIndex(axis.name);
    // An unknown name has index -1 and counts as numeric here, so that it reaches the unknown
    // parameter message below.
    const bool numeric = axis.name != "surface" &&
                         !(index >= 0 && parameters[static_cast<std::size_t>(index)].choices);
    if (axis.name == "name" || axis.name == "friction") fail(text, "cannot sweep " + axis.name);
    if (numeric && parameterIndex(axis.name) < 0)
        fail(text,
             shownPath(axis.name) + ": unknown parameter" + nearestKeys(axis.name, {"surface"}));
    if (list.empty()) fail(text, "expected NAME=FROM:TO:STEP or NAME=V1,V2,...");
    // A colon means a range for numbers alone; in a list of names it stays part of the name.
    if (numeric && list.find(':') != std::string_view::npos) {
        setRange(axis, text, list);
        return axis;
    }
    std::vector<std::string> values;
    {
        // The bound includes the list's size so that a trailing comma yields a last, empty value:
        // "1,2," gives 1, 2 and an empty text, which goes to the checks below instead of being
        // dropped.
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            values.emplace_back(list.substr(start, comma - start));
            start = comma + 1;
        }
    }
    if (!numeric) {
        checkNames(axis.name, values, "--grid " + shownPath(text));
        axis.values = std::move(values);
        return axis;
    }
    for (std::string& value : values) {
        float number = 0;
        std::string shown, why;
        // The number is thrown away; the text that parseValue hands back replaces what was typed,
        // and the axis is read from that text again later.
        if (!parseValue(value, parameters[static_cast<std::size_t>(index)], units, number, shown,
                        why))
            fail(text, axis.name + ": " + why);
        value = std::move(shown);
    }
    axis.values = std::move(values);
    return axis;
}

// Axes keep the order in which they are added, which is also the order of the columns and decides
// which axis moves fastest.
void addAxis(Design& design, GridAxis axis) {
    for (const GridAxis& other : design.axes)
        if (other.name == axis.name) fail(axis.name, "swept twice");
    design.axes.push_back(std::move(axis));
}

// Works each value out from the start in whole numbers, so no rounding builds up along the range:
// from 0, step 25 and exponent -2 give 75 at k = 3, that is 0.75. Meant for a range, since a list
// sets neither from nor step.
std::string GridAxis::rangeText(std::size_t k) const {
    const long long digits = from + static_cast<long long>(k) * step;
    return decimalText({digits < 0, static_cast<std::uint64_t>(std::llabs(digits)), exponent});
}

// False for the surface, which has no row in the table, and for units that SI leaves alone, such
// as s and rad/s.
bool GridAxis::converts() const {
    const int index = parameterIndex(name);
    return units == Units::si && index >= 0 &&
           siUnit(parameters[static_cast<std::size_t>(index)].unit).factor != 1.0;
}

// The text of value k in the units the axis was given in. A list answers with its stored text; a
// range without conversion shows the shortest text of the single the model gets.
std::string GridAxis::value(std::size_t k) const {
    if (!values.empty()) return values[k];
    if (!converts()) return shortestDecimal(number(k));
    // number(k) would be in the model's unit here, so the given decimal is read as a double and
    // written back in the user's own unit.
    double given = 0;
    parseDouble(rangeText(k), given);
    return shortestDecimal(given);
}

// The value in the model's unit, for ranges: straight from decimal to single where nothing
// converts, otherwise through parseValue, which is told the units. The results of the parsing are
// not looked at, as setRange has tried the ends.
float GridAxis::number(std::size_t k) const {
    float number = 0;
    if (!converts()) {
        parseSingle(rangeText(k), number);
        return number;
    }
    std::string why;
    parseValue(rangeText(k), parameters[static_cast<std::size_t>(parameterIndex(name))], units,
               number, why);
    return number;
}

// A grid without axes counts as one scenario, the base alone.
std::size_t scenarioCount(const Design& design) {
    if (design.sample.count != 0) return design.sample.count;
    std::size_t count = 1;
    for (const GridAxis& axis : design.axes) {
        // Dividing the limit instead of multiplying first keeps the product from overflowing, and
        // the test for an empty axis comes first so that nothing is divided by 0.
        if (axis.size() == 0 || count > maxScenarios / axis.size())
            throw ScenarioError("--grid: more than " + std::to_string(maxScenarios) + " scenarios");
        count *= axis.size();
    }
    return count;
}

// Takes the index apart like a number whose digits have the axes' sizes as bases, the last axis
// first. With sizes 2 and 3, index 4 gives 4 % 3 = 1, then 4 / 3 = 1 and 1 % 2 = 1, so the places
// are 1 and 1.
std::vector<std::size_t> coordinates(const Design& design, std::size_t index) {
    std::vector<std::size_t> at(design.axes.size());
    for (std::size_t a = design.axes.size(); a-- > 0;) {
        at[a] = index % design.axes[a].size();
        index /= design.axes[a].size();
    }
    return at;
}

// The same order as the values of a DesignPoint, so that names and values line up.
std::vector<std::string> designColumns(const Design& design) {
    std::vector<std::string> names;
    if (design.sample.count != 0) {
        for (const VariedParameter& varied : design.sample.varied) names.push_back(varied.name);
    } else {
        for (const GridAxis& axis : design.axes) names.push_back(axis.name);
    }
    return names;
}

namespace {

// A drawn scenario: its draws, then again while the checks refuse them and
// the sample says so.
DesignPoint samplePoint(const Design& design, std::size_t index) {
    const Sample& sample = design.sample;
    // Each attempt starts afresh from the base, so nothing of a refused draw is left in the next
    // one.
    for (unsigned attempt = 0;; ++attempt) {
        DesignPoint point;
        Scenario scenario = design.base;
        std::string drawn;  // for messages: NAME=VALUE ...
        try {
            for (unsigned p = 0; p < sample.varied.size(); ++p) {
                const VariedParameter& varied = sample.varied[p];
                // The draw is asked for by seed, scenario, parameter and attempt, with no
                // generator carried from one scenario to the next; scenarios can therefore be made
                // in any order and on any thread.
                std::string value = drawnText(varied.distribution, sample.seed, index, p, attempt);
                // Noted before the test for an empty text, so that the message below also names
                // the draw that failed.
                drawn += (p == 0 ? "" : ",") + varied.name + "=" + (value.empty() ? "inf" : value);
                if (value.empty())
                    throw ScenarioError(varied.name + ": the draw is beyond a single's range");
                applySetting(scenario, varied.name, value, "--vary " + varied.name + "=" + value);
                point.values.push_back(std::move(value));
            }
            finishScenario(scenario);
        } catch (const ScenarioError& error) {
            // The last attempt allowed falls through to the error, so at most maxAttempts draws
            // are made; without redraw the first refusal is final.
            if (sample.redraw && attempt + 1 < maxAttempts) continue;
            throw ScenarioError(
                "--sample: scenario " + std::to_string(index + 1) + " draws " + shownPath(drawn) +
                ": " + error.what() +
                (sample.redraw ? " (and so did each of " + std::to_string(maxAttempts) + " draws)"
                               : ""));
        }
        // Read after finishScenario, once the scenario has passed.
        point.parameters = scenario.parameters;
        return point;
    }
}

}  // namespace

// The checking way to a scenario: each axis value goes through applySetting as text, and
// finishScenario then looks at them together. Throws ScenarioError naming the setting or the check
// that failed.
DesignPoint designPoint(const Design& design, std::size_t index) {
    if (design.sample.count != 0) return samplePoint(design, index);
    DesignPoint point;
    Scenario scenario = design.base;
    const std::vector<std::size_t> at = coordinates(design, index);
    for (std::size_t a = 0; a < at.size(); ++a) {
        const GridAxis& axis = design.axes[a];
        std::string value = axis.value(at[a]);
        applySetting(scenario, axis.name, value, "--grid " + axis.name + "=" + value);
        point.values.push_back(std::move(value));
    }
    finishScenario(scenario);
    point.parameters = scenario.parameters;
    return point;
}

// The values of a range up to this many are made once, not for each scenario.
constexpr std::size_t madeRange = 4096;

// Prepares what make needs for a grid: a stride for each axis, its numbers and texts, one start
// for each different surface, and the list of parameters to follow again. The axes are kept as
// pointers into design, which must therefore outlive this object and keep its axes unchanged.
DesignPoints::DesignPoints(const Design& design) : design_(design) {
    // A place past the last axis stands for no surface axis; make tests for it.
    surfaceAxis_ = design.axes.size();
    starts_.push_back({design.base.parameters, setParameters(design.base)});
    // A sampled design needs nothing further, as make sends it to designPoint.
    if (design.sample.count != 0) return;
    // The stride is how many scenarios pass before an axis moves on, the product of the sizes
    // after it: sizes 2, 3 and 4 give 12, 4 and 1. They are found from the last axis backwards,
    // then put in the axes' order.
    std::size_t stride = 1;
    for (std::size_t a = design.axes.size(); a-- > 0;) {
        axes_.emplace_back().stride = stride;
        stride *= design.axes[a].size();
    }
    std::reverse(axes_.begin(), axes_.end());
    SetParameters swept{};  // the parameters of the axes
    for (std::size_t a = 0; a < design.axes.size(); ++a) {
        const GridAxis& axis = design.axes[a];
        Axis& made = axes_[a];
        made.axis = &axis;
        if (axis.name == "surface") {
            // each surface once, however often the list names it
            surfaceAxis_ = a;
            // The base alone is no longer a start, since every scenario now takes one of the
            // surfaces laid over it.
            starts_.clear();
            std::vector<std::string_view> names;
            for (const std::string& value : axis.values) {
                std::size_t place = 0;
                while (place < names.size() && names[place] != value) ++place;
                if (place == names.size()) {
                    Scenario scenario = design.base;
                    applySetting(scenario, axis.name, value, "--grid surface");
                    starts_.push_back({scenario.parameters, setParameters(scenario)});
                    names.push_back(value);
                }
                // Place in the list to place among the starts: the list a,b,a gives 0, 1, 0.
                made.starts.push_back(static_cast<std::uint32_t>(place));
            }
            continue;
        }
        made.field = static_cast<std::size_t>(parameterIndex(axis.name));
        swept[made.field] = true;
        const Parameter& row = parameters[made.field];
        made.converts = axis.converts();
        // A longer range leaves numbers empty, which make takes as the sign to work the value out
        // each time; this bounds the memory a long range takes.
        if (axis.values.empty() && axis.count <= madeRange) {
            for (std::size_t k = 0; k < axis.count; ++k) {
                made.numbers.push_back(axis.number(k));
                made.texts.push_back(made.converts ? axis.value(k)
                                                   : shortestDecimal(made.numbers.back()));
            }
        }
        // For a list, texts stays empty, and make takes the text from the axis itself.
        for (const std::string& value : axis.values) {
            float number = 0;
            if (row.choices != nullptr) {
                number = static_cast<float>(choiceIndex(row, value));
            } else {
                std::string why;
                parseValue(value, row, axis.units, number, why);
            }
            made.numbers.push_back(number);
        }
    }
    // the starts finished; a value that follows a swept one is followed again
    for (Start& start : starts_) followUnset(start.parameters, start.set);
    // Finds the parameters whose value depends on a swept one. The start's value for them was
    // worked out from the base and would be stale: with mass swept, inverse_mass has to be worked
    // out again for each scenario.
    for (std::size_t i = 0; i < parameterCount; ++i) {
        const SetParameters from = followedBy(i);
        for (std::size_t j = 0; j < parameterCount; ++j) {
            if (j != i && from[j] && swept[j]) {
                followAgain_.push_back(i);
                break;
            }
        }
    }
}

// Fills point for a scenario of the grid without parsing stored values or running the checks; only
// a sampled design goes through designPoint and can be refused here. The object itself is not
// changed.
void DesignPoints::make(std::size_t index, DesignPoint& point) const {
    if (design_.sample.count != 0) {
        point = designPoint(design_, index);
        return;
    }
    // the value of axis a
    auto at = [&](std::size_t a) { return index / axes_[a].stride % axes_[a].axis->size(); };
    const Start& start =
        starts_[surfaceAxis_ < axes_.size() ? axes_[surfaceAxis_].starts[at(surfaceAxis_)] : 0];
    point.parameters = start.parameters;
    // A copy, because the swept fields are marked as set for this scenario: a parameter that is
    // itself swept must keep its value and not be followed.
    SetParameters set = start.set;
    // Resizing lets a caller pass the same point again and reuse its storage.
    point.values.resize(axes_.size());
    for (std::size_t a = 0; a < axes_.size(); ++a) {
        const Axis& axis = axes_[a];
        const std::size_t k = at(a);
        if (a == surfaceAxis_) {
            point.values[a] = axis.axis->values[k];
            continue;
        }
        if (axis.numbers.empty()) {  // a long range
            const float number = axis.axis->number(k);
            point.parameters.*parameters[axis.field].field = number;
            point.values[a] = axis.converts ? axis.axis->value(k) : shortestDecimal(number);
        } else {
            point.parameters.*parameters[axis.field].field = axis.numbers[k];
            point.values[a] = axis.texts.empty() ? axis.axis->values[k] : axis.texts[k];
        }
        set[axis.field] = true;
    }
    // Comes after the loop, when all swept values are in place for the followed ones to read.
    for (const std::size_t i : followAgain_) followParameter(point.parameters, set, i);
}

namespace {

using Clock = std::chrono::steady_clock;
// Both the least time between reports on the calling thread and the longest wait between them when
// workers do the checking.
constexpr std::chrono::milliseconds progressEvery{100};

// Calls check(i) for every i below count in turn on this thread, and
// progress(done, count) between them now and then and at the end; false
// when cancel turned true.
bool checkHere(std::size_t count, const std::function<void(std::size_t)>& check,
               const std::function<void(std::size_t, std::size_t)>& progress,
               const std::atomic<bool>* cancel) {
    Clock::time_point nextProgress = Clock::now() + progressEvery;
    for (std::size_t i = 0; i < count; ++i) {
        if (cancelled(cancel)) return false;
        check(i);
        if (progress && Clock::now() >= nextProgress) {
            progress(i + 1, count);
            nextProgress = Clock::now() + progressEvery;
        }
    }
    // The closing report is made even when count is 0 or the checks ended before the first
    // interval.
    if (progress) progress(count, count);
    return !cancelled(cancel);
}

// Calls check(i) for every i below count on jobs threads, in runs of
// consecutive ones; what the lowest failing i threw is thrown once every i
// before it is checked, so the failure reported is the first whatever the
// threads. progress(done, count) is called on this thread now and then. A
// cancel stops it after the runs under way: false, and nothing thrown.
bool checkEach(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& check,
               const std::function<void(std::size_t, std::size_t)>& progress,
               const std::atomic<bool>* cancel) {
    // Threads take this many at a time, so the shared counter is touched once a run and not once a
    // check.
    constexpr std::size_t run = 1024;
    std::atomic<std::size_t> next{0}, done{0};
    std::mutex mutex;
    std::condition_variable ended;
    // count stands for no failure yet, being above every index.
    std::size_t failedAt = count, running = 0;
    std::exception_ptr failure;
    auto body = [&] {
        for (std::size_t start; !cancelled(cancel) && (start = next.fetch_add(run)) < count;) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                // Runs are handed out in rising order, so a run starting past the failure means
                // all later ones do too. Runs already taken below it go on, as they may hold an
                // earlier failure.
                if (start > failedAt) break;
            }
            // Declared outside the try so that the handler knows which check threw.
            std::size_t i = start;
            try {
                for (; i < std::min(start + run, count); ++i) {
                    check(i);
                    done.fetch_add(1, std::memory_order_relaxed);
                }
            } catch (...) {
                const std::lock_guard<std::mutex> lock(mutex);
                // With failures at 3000 and 1500, 1500 is kept whichever thread gets there first.
                // The rest of the run lies above i and cannot matter.
                if (i < failedAt) failedAt = i, failure = std::current_exception();
                break;
            }
        }
        const std::lock_guard<std::mutex> lock(mutex);
        // Counted down under the mutex that the waiting thread tests running with, so its wake-up
        // is not missed.
        --running;
        ended.notify_one();
    };
    const unsigned threads = threadsFor(jobs, count / run + 1);
    // On this thread the checks run in order, so the first exception is the lowest one and passes
    // straight out.
    if (threads == 1) return checkHere(count, check, progress, cancel);
    // Set before the threads start, since a worker may finish and count itself off before
    // startThreads returns.
    running = threads;
    std::vector<std::thread> workers = startThreads(threads, body);
    if (workers.empty()) return checkHere(count, check, progress, cancel);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Fewer threads may have started than were asked for: with 8 asked and 5 started, 3 are
        // taken off, or the wait below would never end.
        running -= threads - static_cast<unsigned>(workers.size());
    }
    // Wakes at each interval to report, and once more after the last worker ends, so the final
    // count is reported too. The lock is released before progress is called, which keeps the
    // workers from waiting on it.
    for (bool last = false; !last;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            last = ended.wait_for(lock, progressEvery, [&] { return running == 0; });
        }
        if (progress) progress(done.load(std::memory_order_relaxed), count);
    }
    for (std::thread& worker : workers) worker.join();
    // Tested before the failure, so a cancelled check returns false even if something was thrown.
    if (cancelled(cancel)) return false;
    if (failure) std::rethrow_exception(failure);
    return true;
}

}  // namespace

namespace {

// Whether a check of a scenario reads values that two axes set: a scenario
// may then fail where each of its values passes alone.
bool axesMeet(const Design& design) {
    std::vector<SetParameters> touched;  // what each axis sets
    for (const GridAxis& axis : design.axes) {
        SetParameters& sets = touched.emplace_back();
        if (axis.name != "surface") {
            sets[static_cast<std::size_t>(parameterIndex(axis.name))] = true;
            continue;
        }
        std::vector<std::string_view> seen;
        for (const std::string& value : axis.values) {
            if (std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
            seen.push_back(value);
            // A blank scenario serves here, since what matters is which parameters the surface
            // sets and not their values.
            Scenario scenario;
            applySetting(scenario, axis.name, value, "--grid surface");
            for (std::size_t i = 0; i < parameterCount; ++i) sets[i] |= scenario.bySurface[i];
        }
    }
    // Each entry is a set of parameters read together; it matters once two axes set something in
    // it, as when one axis sweeps a lower limit and another its upper one.
    for (const SetParameters& reads : checkedTogether()) {
        std::size_t axes = 0;
        for (const SetParameters& sets : touched) {
            for (std::size_t i = 0; i < parameterCount; ++i) {
                if (reads[i] && sets[i]) {
                    ++axes;
                    // An axis counts once for a check, however many of its parameters the check
                    // reads.
                    break;
                }
            }
        }
        if (axes >= 2) return true;
    }
    return false;
}

}  // namespace

// Checks a grid in two stages: each axis value on its own over the base, then whole scenarios only
// where axes meet in a check. Axes of 100 and 200 values need 300 checks in place of 20000 when
// they do not meet. Throws the first failure, and returns false when cancelled. Where both stages
// run, progress starts again with a new count.
bool checkDesign(const Design& design, unsigned jobs,
                 const std::function<void(std::size_t, std::size_t)>& progress,
                 const std::atomic<bool>* cancel, const std::optional<Shard>& part) {
    const Shard range = part ? *part : Shard{0, scenarioCount(design)};
    if (range.first >= range.last) return true;  // an empty part runs nothing
    if (design.sample.count == 0) {
        if (design.axes.empty()) {  // the base alone
            designPoint(design, 0);
            return true;
        }
        // each axis value that the scenarios checked take, once, in the order
        // of the axes: from a scenario to the next an axis' value stays or
        // moves on by one, wrapping round, so a part takes a run of them
        struct Values {
            const GridAxis* axis;
            std::size_t first, count, start;  // its first value, how many, where in the list
        };
        std::vector<Values> taken;
        // Divided by each size in turn, this becomes the axis' stride; scenarioCount has already
        // refused an empty axis, so the divisions are sound.
        std::size_t values = 0, stride = scenarioCount(design);
        for (const GridAxis& axis : design.axes) {
            stride /= axis.size();
            // Counts the moves of this axis from scenario 0 without wrapping, so their difference
            // tells how many values the part passes through.
            const std::size_t from = range.first / stride, to = (range.last - 1) / stride;
            const std::size_t count = std::min(to - from + 1, axis.size());
            // With sizes 2 and 3, the part from 2 up to 4 has from = 2 and to = 3 on the last
            // axis: two values, starting at place 2 and wrapping to 0.
            taken.push_back({&axis, count == axis.size() ? 0 : from % axis.size(), count, values});
            values += count;
        }
        const bool whole = checkEach(
            values, jobs,
            [&](std::size_t n) {
                // Finds the axis whose stretch of the list holds n, the last one starting at or
                // before it; the first starts at 0, so the search ends.
                std::size_t a = taken.size() - 1;
                while (taken[a].start > n) --a;
                const GridAxis& axis = *taken[a].axis;
                Scenario scenario = design.base;
                const std::string value =
                    axis.value((taken[a].first + n - taken[a].start) % axis.size());
                applySetting(scenario, axis.name, value, "--grid " + axis.name + "=" + value);
                finishScenario(scenario);
            },
            progress, cancel);
        // one axis, or no check that two axes meet in: each scenario was
        // checked, or passes as its values did
        if (!whole || design.axes.size() < 2 || !axesMeet(design)) return whole;
    }
    // Samples come straight here, as do grids whose axes meet. The point made is dropped; what
    // counts is whether making it throws.
    return checkEach(
        range.last - range.first, jobs,
        [&](std::size_t i) { designPoint(design, range.first + i); }, progress, cancel);
}

// Part k of parts, with k counted from 1. Neighbours share an edge, so the parts cover the total
// without gap or overlap: 10 in 3 parts has edges 0, 3, 6 and 10, giving sizes 3, 3 and 4.
Shard shardOf(std::size_t total, std::size_t k, std::size_t parts) {
    // k x total / parts without overflow for any total below 2^64 / parts
    auto edge = [&](std::size_t j) { return total / parts * j + total % parts * j / parts; };
    return {edge(k - 1), edge(k)};
}

}  // namespace sim
