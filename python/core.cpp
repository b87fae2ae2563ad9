// tarvel._core: the compiled core of the Python package tarvel. A run of
// the braking model as numpy arrays, the model stepped from Python,
// scenarios and sweeps, all through the simulation layer: the same bits as
// the programs' output. The package around it (tarvel/__init__.py) adds
// the table type and what is easier said in Python.
#include <Python.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/NumberText.hpp"
#include "sim/Quantiles.hpp"
#include "sim/Run.hpp"
#include "sim/Scenario.hpp"
#include "sim/Summary.hpp"
#include "sim/Sweep.hpp"
#include "sim/Text.hpp"
#include "sim/Trace.hpp"
#include "sim/Variables.hpp"

namespace py = pybind11;
using namespace py::literals;

namespace {

constexpr long maxSteps = sim::Run::maxSteps;  // as the programs

std::string reprOf(py::handle value) {
    return py::repr(value).cast<std::string>();
}

// A Python str as UTF-8; a lone surrogate, which UTF-8 cannot hold, is a
// ValueError for the argument name.
std::string utf8(py::handle text, const std::string& name) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (data == nullptr) {
        PyErr_Clear();
        throw py::value_error(name + ": not text UTF-8 can hold (a lone surrogate?), got " +
                              reprOf(text));
    }
    return std::string(data, static_cast<std::size_t>(size));
}

// numpy's array and scalar types, taken when the module is loaded (and
// kept while it is).
PyObject* numpyArray = nullptr;
PyObject* numpyScalar = nullptr;

// Whether value is something of numpy's (a scalar or an array) other than
// one number of the kinds given ("iu": integers; "iuf": and floats): a
// bool, a string, a complex number, a date, an array of one or more
// dimensions. Such a value offers __index__ or __float__, which would read
// True as 1, '0.1' as 0.1 and 0.1+1j as 0.1.
bool otherNumpy(py::handle value, const char* kinds) {
    if (PyFloat_CheckExact(value.ptr()) || PyLong_CheckExact(value.ptr())) return false;
    const bool array = PyObject_IsInstance(value.ptr(), numpyArray) == 1;
    if (!array && PyObject_IsInstance(value.ptr(), numpyScalar) != 1) return false;
    if (array && value.attr("ndim").cast<long>() != 0) return true;
    const std::string kind = value.attr("dtype").attr("kind").cast<std::string>();
    return kind.size() != 1 || std::string(kinds).find(kind[0]) == std::string::npos;
}

// A whole number from 1 to max for the argument name: a Python int or any
// integer that says so (__index__), never a bool or a float.
long wholeNumber(py::handle value, const char* name, long max) {
    const std::string message = std::string(name) + ": expected a whole number from 1 to " +
                                std::to_string(max) + ", got " + reprOf(value);
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()) || otherNumpy(value, "iu"))
        throw py::type_error(message);
    const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    if (number < py::int_(1) || number > py::int_(max)) throw py::value_error(message);
    return number.cast<long>();
}

py::object float32(float value) {
    return py::module_::import("numpy").attr("float32")(value);
}

// A number for name as the text the programs read: the digits of an
// integer (__index__), the shortest decimal of any other number's value as
// a double (__float__), which they take as the single nearest it. A bool,
// a string, numpy's of another kind (a bool, a string, a complex number, an
// array that is not 0-d) or anything without a number's protocol is a
// TypeError.
std::string numberText(const std::string& name, py::handle value) {
    PyObject* object = value.ptr();
    const auto* numbers = Py_TYPE(object)->tp_as_number;
    if (PyBool_Check(object) || PyUnicode_Check(object) || PyBytes_Check(object) ||
        otherNumpy(value, "iuf"))
        throw py::type_error(name + ": expected a number, got " + reprOf(value));
    const bool hasFloat = numbers != nullptr && numbers->nb_float != nullptr;
    if (!PyFloat_Check(object) && PyIndex_Check(object)) {
        const py::object integer = py::reinterpret_steal<py::object>(PyNumber_Index(object));
        // beyond 2^128 no single holds it, and its digits may be more than
        // Python writes out
        if (integer) {
            const long bits = integer.attr("bit_length")().cast<long>();
            if (bits > 128)
                throw py::value_error(name + ": an integer of " + std::to_string(bits) +
                                      " bits, out of the range of a single");
        }
        if (integer) return py::str(integer).cast<std::string>();
        // an array of one float offers __index__ and refuses it: its value
        if (!hasFloat || !PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
    }
    if (!hasFloat) throw py::type_error(name + ": expected a number, got " + reprOf(value));
    const double number = PyFloat_AsDouble(object);
    if (number == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::type_error(name + ": expected a number, got " + reprOf(value));
    }
    return sim::shortestDecimal(number);
}

// Whether key is a parameter set by a name of its choices.
bool isChoice(const std::string& key) {
    const int index = sim::parameterIndex(key);
    return index >= 0 && sim::parameters[static_cast<std::size_t>(index)].choices != nullptr;
}

// A Python value as the text of the setting key: a string for name,
// surface and a choice, a number for a parameter; any other key is left to
// applySetting to refuse.
std::string settingText(const std::string& key, py::handle value) {
    if (key == "name" || key == "surface" || isChoice(key)) {
        if (!py::isinstance<py::str>(value))
            throw py::type_error(key + ": expected a string, got " + reprOf(value));
        const std::string text = utf8(value, key);
        if (key == "surface" && text.find(',') != std::string::npos)
            throw py::value_error("surface: expected one surface's name, got " + reprOf(value));
        return text;
    }
    if (sim::parameterIndex(key) < 0) return "";
    return numberText(key, value);
}

// units: 'model' or 'si'.
sim::Units unitsOf(py::handle units) {
    const std::string name = py::isinstance<py::str>(units) ? utf8(units, "units") : "";
    if (name != "model" && name != "si")
        throw py::value_error("units: expected 'model' or 'si', got " + reprOf(units));
    return name == "si" ? sim::Units::si : sim::Units::model;
}

// The scenario of scenario (None, a file name, or a tarvel.Scenario) with
// the overrides applied in order, as the programs' --set NAME=VALUE, their
// numbers in units (a file's in its own), then finished.
sim::Scenario scenarioOf(py::handle scenario, const py::kwargs& overrides,
                         sim::Units units = sim::Units::model) {
    sim::Scenario result;
    if (py::isinstance<sim::Scenario>(scenario)) {
        result = scenario.cast<sim::Scenario>();
    } else if (py::isinstance<py::str>(scenario) ||
               py::isinstance(scenario, py::module_::import("os").attr("PathLike"))) {
        const py::object path = py::module_::import("os").attr("fsencode")(scenario);
        sim::loadScenario(result, path.cast<std::string>());
    } else if (!scenario.is_none()) {
        throw py::type_error("scenario: expected a file name or a tarvel.Scenario, got " +
                             reprOf(scenario));
    }
    result.units = units;
    for (const auto& [key, value] : overrides) {
        const std::string name = utf8(key, "keyword");
        const std::string text = settingText(name, value);
        sim::applySetting(result, name, text,
                          sim::shownPath(name + "=" + (text.empty() ? reprOf(value) : text)));
    }
    sim::finishScenario(result);
    return result;
}

py::object stepOrNone(long step) {
    return step == 0 ? py::object(py::none()) : py::object(py::int_(step));
}

// The summary as --summary=json keys it, its lengths and speeds in units.
py::dict summaryDict(const sim::StopSummary& summary, sim::Units units) {
    const bool stopped = summary.stopped();
    const float distance = sim::inUnits(summary.stoppingDistance, "ft", units);
    return py::dict(
        "steps"_a = summary.steps, "stopped"_a = stopped,
        "vehicle_stop_step"_a = stepOrNone(summary.vehicleStopStep),
        "vehicle_stop_time"_a =
            stopped ? py::object(py::float_(summary.clock.seconds(summary.vehicleStopStep)))
                    : py::object(py::none()),
        "stopping_distance"_a = stopped ? float32(distance) : float32(std::nanf("")),
        "end_distance"_a = float32(distance),
        "wheel_lock_step"_a = stepOrNone(summary.wheelLockStep),
        "peak_slip"_a = float32(summary.peakSlip),
        "out_of_range_step"_a = stepOrNone(summary.outOfRangeStep),
        "outcome"_a = sim::outcomeName(summary.outcome()),
        "speed_rose"_a = summary.speedRose()
                             ? py::object(float32(sim::inUnits(summary.speedRise, "ft/s", units)))
                             : py::object(py::none()),
        "speed_rose_step"_a = stepOrNone(summary.speedRiseStep),
        "cycle_step"_a = stepOrNone(summary.cycleStep),
        "cycle_speed"_a =
            summary.cycleStep == 0
                ? py::object(py::none())
                : py::object(float32(sim::inUnits(summary.cycleSpeed, "ft/s", units))));
}

// Makes count more steps of run with the interpreter released. At the run's
// cadence it takes the interpreter back to look for Ctrl-C, which ends the
// run as KeyboardInterrupt with the steps made so far kept.
template <typename Observe>
void advanceReleased(sim::Run& run, long count, Observe&& observe) {
    bool interrupted = false;
    {
        py::gil_scoped_release released;
        run.advance(count, observe, [&](long) {
            py::gil_scoped_acquire held;
            interrupted = PyErr_CheckSignals() != 0;
            return !interrupted;
        });
    }
    if (interrupted || PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// A run of steps from the start of scenario, as a dict of the columns.
py::dict simulate(long steps, const sim::Scenario& scenario, sim::Units units, long every) {
    const long rows = (steps - 1) / every + 1;  // steps 1, 1 + every, ...
    py::array_t<std::int64_t> stepColumn(rows);
    py::array_t<double> timeColumn(rows);
    std::array<py::array_t<float>, sim::columnCount> ports;
    std::array<float*, sim::columnCount> out;
    for (std::size_t i = 0; i < sim::columnCount; ++i) {
        ports[i] = py::array_t<float>(rows);
        out[i] = ports[i].mutable_data();
    }
    std::int64_t* const stepOut = stepColumn.mutable_data();
    double* const timeOut = timeColumn.mutable_data();

    sim::Run run(scenario.parameters);
    advanceReleased(run, steps, [&](long step, const sim::TracedPorts& values) {
        if ((step - 1) % every != 0) return true;
        const std::size_t row = static_cast<std::size_t>((step - 1) / every);
        stepOut[row] = step;
        timeOut[row] = run.clock().seconds(step);
        const sim::TracedPorts shown = sim::portsInUnits(values, units);
        for (std::size_t i = 0; i < sim::columnCount; ++i) out[i][row] = shown[i];
        return true;
    });

    py::dict result;
    result[sim::stepColumn] = stepColumn;
    result[sim::timeColumn] = timeColumn;
    for (std::size_t i = 0; i < sim::columnCount; ++i) result[sim::columns[i].name] = ports[i];
    return result;
}

// The model stepped from Python, with the summary of what it has run. While
// one thread steps it with the interpreter released, another that would
// step it or read it is refused (the flag is only touched under the
// interpreter's lock).
struct Model {
    sim::Scenario scenario;
    sim::Run run;
    sim::Units units;  // of the ports and the summary
    bool stepping = false;

    Model(sim::Scenario finished, sim::Units shown)
        : scenario(std::move(finished)), run(scenario.parameters), units(shown) {}

    const Model& idle() const {
        if (stepping) throw std::runtime_error("the model is stepping in another thread");
        return *this;
    }

    void step(py::handle count) {
        const long n = wholeNumber(count, "n", maxSteps);
        idle();
        stepping = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{stepping};
        advanceReleased(run, n, sim::everyStep);
    }
};

// An axis of a sweep's grid from a Python key and values: a string as
// tarvel-sweep's --grid takes it (FROM:TO:STEP or V1,V2,...), or an
// iterable of values, read one at a time up to the engine's limit, Ctrl-C
// looked at as it goes.
sim::GridAxis axisOf(py::handle key, py::handle values, sim::Units units) {
    if (!py::isinstance<py::str>(key))
        throw py::type_error("grid: expected parameter names as keys, got " + reprOf(key));
    const std::string name = utf8(key, "grid");
    std::string text = name + "=";
    if (py::isinstance<py::str>(values)) {
        text += utf8(values, "grid: " + name);
    } else if (py::isinstance<py::iterable>(values) && !PyBytes_Check(values.ptr()) &&
               !PyByteArray_Check(values.ptr())) {
        // a name that is not swept is refused below, with its first values as written
        const bool swept = name == "surface" || sim::parameterIndex(name) >= 0;
        const char* separator = "";
        std::size_t count = 0;
        for (py::handle value : values) {
            if (++count > sim::maxListValues)
                throw py::value_error("grid: " + name + ": more than " +
                                      std::to_string(sim::maxListValues) + " values");
            if (count % 1024 == 0 && PyErr_CheckSignals() != 0) throw py::error_already_set();
            text.append(separator).append(swept ? settingText(name, value)
                                                : utf8(py::str(value), "grid: " + name));
            separator = ",";
            if (!swept && text.size() > 80) break;
        }
        if (swept && count == 0) throw py::value_error("grid: " + name + ": no values");
    } else {
        throw py::type_error("grid: " + name +
                             ": expected FROM:TO:STEP, V1,V2,... or a list, got " + reprOf(values));
    }
    return sim::parseAxis(text, units);
}

// The stop speed of a sweep: a number, 0 or more, in units; in the model's.
float stopSpeedOf(py::handle value, sim::Units units) {
    float speed = 0;
    const std::string text = numberText("stop_speed", value);
    if (std::string why; !sim::parseValue(text, "ft/s", units, speed, why))
        throw py::value_error("stop_speed: " + why);
    if (!(speed >= 0.0f))
        throw py::value_error("stop_speed: expected a number of 0 or more, got " + reprOf(value));
    return speed;
}

// Checks the scenarios of a part of a design (of all of it by default), as
// tarvel-sweep --shard does, on jobs threads with the interpreter
// released, looking for Ctrl-C now and then, which stops the check and is
// raised as KeyboardInterrupt.
void checkReleased(const sim::Grid& grid, unsigned jobs,
                   const std::optional<sim::Shard>& part = std::nullopt) {
    std::atomic<bool> cancel{false};
    {
        py::gil_scoped_release released;
        sim::checkDesign(
            grid, jobs,
            [&](std::size_t, std::size_t) {
                py::gil_scoped_acquire held;
                if (!cancel.load() && PyErr_CheckSignals() != 0) cancel.store(true);
            },
            &cancel, part);
    }
    if (cancel.load()) throw py::error_already_set();
}

// Runs the sweep on options.jobs threads with the interpreter released,
// handing each row to row on the calling thread, which holds no
// interpreter then. On the calling thread, every so often: Ctrl-C, then
// the caller's progress; either's exception cancels the sweep (no new
// scenario starts) and is raised once the running ones end.
void runSweepReleased(const sim::Grid& grid, sim::Shard shard, sim::SweepOptions options,
                      const py::object& progress, const sim::RowSink& row) {
    std::atomic<bool> cancel{false};
    std::exception_ptr error;  // nothing may leave the callback while the workers run
    options.cancel = &cancel;
    options.progress = [&](std::size_t done, std::size_t total) {
        py::gil_scoped_acquire held;
        if (error) return;
        try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (!progress.is_none()) progress(done, total);
        } catch (...) {
            error = std::current_exception();
            cancel.store(true);
        }
    };
    bool complete = false;
    {
        py::gil_scoped_release released;
        complete = sim::streamSweep(grid, shard, options, row);
    }
    if (error) std::rethrow_exception(error);
    if (!complete) throw std::runtime_error("sweep: cancelled");
}

// A column of words (surfaces, choices, outcomes: a few distinct ones),
// kept as each row's place among them while the rows come in, then made an
// array of dtype.
class WordColumn {
  public:
    explicit WordColumn(std::size_t rows) { places_.reserve(rows); }
    void add(std::string_view word) {
        std::size_t place = 0;
        while (place < words_.size() && words_[place] != word) ++place;
        if (place == words_.size()) words_.emplace_back(word);
        places_.push_back(static_cast<std::uint32_t>(place));
    }
    py::object array(const char* dtype) const {
        py::list words;
        for (const std::string& word : words_) words.append(py::str(word));
        py::array_t<std::uint32_t> places(static_cast<py::ssize_t>(places_.size()));
        std::copy(places_.begin(), places_.end(), places.mutable_data());
        const py::object table =
            py::module_::import("numpy").attr("array")(words, "dtype"_a = dtype);
        return table.attr("__getitem__")(places);
    }

  private:
    std::vector<std::string> words_;
    std::vector<std::uint32_t> places_;
};

// A column of the sweep's table, filled as the rows come in: numbers
// straight into their array, words as places among the column's words.
struct TableColumn {
    std::string name;
    const sim::RowColumn* figure = nullptr;  // none: the design's column at
    std::size_t axis = 0;                    // this place of its values
    sim::Units units = sim::Units::model;    // of the figures
    py::array array;                         // the numbers, or none
    void* data = nullptr;
    std::unique_ptr<WordColumn> words;
    const char* wordType = "U";  // the words' dtype

    void add(std::size_t row, const sim::DesignPoint& point, const sim::SweepRow& r) {
        if (figure == nullptr) {
            if (words) {
                words->add(point.values[axis]);
            } else {  // the single run, or in SI units the single nearest the value given
                sim::parseSingle(point.values[axis], static_cast<float*>(data)[row]);
            }
            return;
        }
        const sim::RowFigure f = figure->figure(r);
        switch (f.kind) {
            case sim::RowFigure::flag:
                static_cast<bool*>(data)[row] = f.count != 0;
                break;
            case sim::RowFigure::step:
                static_cast<std::int64_t*>(data)[row] = static_cast<std::int64_t>(f.count);
                break;
            case sim::RowFigure::time:
                static_cast<double*>(data)[row] = f.count != 0
                                                      ? r.summary.clock.seconds(f.count)
                                                      : std::numeric_limits<double>::quiet_NaN();
                break;
            case sim::RowFigure::value:
                static_cast<float*>(data)[row] = sim::figureValue(f, *figure, units);
                break;
            case sim::RowFigure::word:
                words->add(f.text);
                break;
        }
    }
    py::object result() const { return words ? words->array(wordType) : py::object(array); }
};

template <typename T>
void numbers(TableColumn& column, std::size_t rows) {
    py::array_t<T> array(static_cast<py::ssize_t>(rows));
    column.data = array.mutable_data();
    column.array = std::move(array);
}

// The part (k, n) of a design: None for the whole, else two whole numbers
// with 1 <= k <= n.
sim::Shard shardOf(py::handle shard, std::size_t total) {
    if (shard.is_none()) return {0, total};
    const std::string message =
        "shard: expected (k, n), whole numbers with 1 <= k <= n <= 1000000, got " + reprOf(shard);
    if (!py::isinstance<py::tuple>(shard) || py::len(shard) != 2) throw py::type_error(message);
    const py::tuple pair = py::reinterpret_borrow<py::tuple>(shard);
    const long n = wholeNumber(pair[1], "shard", 1000000);
    const long k = wholeNumber(pair[0], "shard", n);
    return sim::shardOf(total, static_cast<std::size_t>(k), static_cast<std::size_t>(n));
}

// The sample of a sweep: count scenarios, the distributions given as
// tarvel-sweep's --vary takes them ({name: "normal(MU,SIGMA)", ...}).
void setSample(sim::Grid& grid, py::handle count, py::handle seed, py::handle vary, bool redraw,
               sim::Units units) {
    if (count.is_none()) {
        if (!vary.is_none() || !seed.is_none() || redraw)
            throw py::value_error("vary, seed and redraw need sample");
        return;
    }
    if (!grid.axes.empty())
        throw py::value_error("sample draws its scenarios: give vary, not a grid");
    grid.sample.count = static_cast<std::size_t>(wholeNumber(count, "sample", 100000000));
    if (!seed.is_none()) {
        if (PyBool_Check(seed.ptr()) || !PyIndex_Check(seed.ptr()) || otherNumpy(seed, "iu"))
            throw py::type_error("seed: expected a whole number from 0 to 2**64 - 1, got " +
                                 reprOf(seed));
        const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(seed.ptr()));
        const unsigned long long value =
            whole ? PyLong_AsUnsignedLongLong(whole.ptr()) : static_cast<unsigned long long>(-1);
        if (PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            throw py::value_error("seed: expected a whole number from 0 to 2**64 - 1, got " +
                                  reprOf(seed));
        }
        grid.sample.seed = value;
    }
    grid.sample.redraw = redraw;
    if (!py::isinstance<py::dict>(vary) || py::len(vary) == 0)
        throw py::type_error("vary: expected a dict of parameter names and distributions, got " +
                             reprOf(vary));
    for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(vary)) {
        if (!py::isinstance<py::str>(key) || !py::isinstance<py::str>(value))
            throw py::type_error("vary: expected names and distributions as text, got " +
                                 reprOf(key) + ": " + reprOf(value));
        sim::addVaried(grid.sample,
                       sim::parseVaried(utf8(key, "vary") + "=" + utf8(value, "vary"), units));
    }
}

// The design of a sweep's arguments, not yet checked, its numbers in units.
sim::Grid designOf(py::handle gridArgument, py::handle scenario, py::handle sample, py::handle seed,
                   py::handle vary, bool redraw, sim::Units units, const py::kwargs& overrides) {
    sim::Grid grid;
    grid.base = scenarioOf(scenario, overrides, units);
    if (!py::isinstance<py::dict>(gridArgument))
        throw py::type_error("grid: expected a dict of parameter names and values, got " +
                             reprOf(gridArgument));
    for (const auto& [key, values] : py::reinterpret_borrow<py::dict>(gridArgument))
        sim::addAxis(grid, axisOf(key, values, units));
    setSample(grid, sample, seed, vary, redraw, units);
    return grid;
}

// A time above 0 in seconds for the argument name: a number, never a bool.
double secondsOf(py::handle value, const char* name) {
    const std::string text = numberText(name, value);
    double seconds = 0;
    if (!sim::parseDouble(text, seconds) || !(seconds > 0))
        throw py::value_error(std::string(name) + ": expected a time above 0 in seconds, got " +
                              reprOf(value));
    return seconds;
}

// The options of a sweep but its progress, which runSweepReleased calls.
sim::SweepOptions optionsOf(py::handle jobs, py::handle lanes, py::handle maxStepsArgument,
                            py::handle maxTime, py::handle stopSpeed, const py::object& progress,
                            bool figures, sim::Units units) {
    sim::SweepOptions options;
    options.figures = figures;
    options.jobs = jobs.is_none() ? 0u : static_cast<unsigned>(wholeNumber(jobs, "jobs", 1024));
    options.lanes = lanes.is_none() ? 0u : static_cast<unsigned>(wholeNumber(lanes, "lanes", 256));
    options.maxSteps = maxStepsArgument.is_none()
                           ? maxSteps
                           : wholeNumber(maxStepsArgument, "max_steps", maxSteps);
    // the time cap by default; a step cap given alone is the cap
    options.maxTime = !maxTime.is_none()            ? secondsOf(maxTime, "max_time")
                      : maxStepsArgument.is_none() ? 5000.0
                                                   : 0.0;
    options.stopSpeed = stopSpeedOf(stopSpeed, units);
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress: expected a function of (done, total), got " +
                             reprOf(progress));
    return options;
}

// The number of scenarios of a design, every one of them checked, and the
// options checked as sweep checks them: what a cluster is sent is refused
// here as a local sweep refuses it, before any of it runs.
std::size_t checkedCount(py::handle gridArgument, py::handle jobs, py::handle lanes,
                         py::handle scenario, py::handle maxStepsArgument, py::handle maxTime,
                         py::handle stopSpeed, const py::object& progress, py::handle sample,
                         py::handle seed, py::handle vary, bool redraw, bool figures,
                         py::handle unitsArgument, const py::kwargs& overrides) {
    const sim::Units units = unitsOf(unitsArgument);
    const sim::Grid grid =
        designOf(gridArgument, scenario, sample, seed, vary, redraw, units, overrides);
    const sim::SweepOptions options =
        optionsOf(jobs, lanes, maxStepsArgument, maxTime, stopSpeed, progress, figures, units);
    checkReleased(grid, options.jobs);
    return sim::scenarioCount(grid);
}

py::dict sweep(py::handle gridArgument, py::handle jobs, py::handle lanes, py::handle scenario,
               py::handle maxStepsArgument, py::handle maxTime, py::handle stopSpeed,
               const py::object& progress, py::handle shard, py::handle sample, py::handle seed,
               py::handle vary, bool redraw, bool check, bool figures, py::handle unitsArgument,
               const py::kwargs& overrides) {
    const sim::Units units = unitsOf(unitsArgument);
    const sim::Grid grid =
        designOf(gridArgument, scenario, sample, seed, vary, redraw, units, overrides);
    const sim::SweepOptions options =
        optionsOf(jobs, lanes, maxStepsArgument, maxTime, stopSpeed, progress, figures, units);
    const sim::Shard part = shardOf(shard, sim::scenarioCount(grid));
    const std::size_t count = part.last - part.first;
    // before the table is made: a design refused takes none of its memory
    if (check) checkReleased(grid, options.jobs, part);

    // the CSV's columns: the design's values as run, then the figures
    std::vector<TableColumn> table;
    const std::vector<std::string> names = sim::designColumns(grid);
    for (std::size_t a = 0; a < names.size(); ++a) {
        TableColumn column;
        column.name = names[a], column.axis = a;
        if (names[a] == "surface" || isChoice(names[a])) {
            column.words = std::make_unique<WordColumn>(count);
        } else {
            numbers<float>(column, count);
        }
        table.push_back(std::move(column));
    }
    for (const sim::RowColumn& figure : sim::rowColumns) {
        if (figure.reference && !figures) continue;
        TableColumn column;
        column.name = figure.name, column.figure = &figure, column.units = units;
        switch (figure.figure(sim::SweepRow()).kind) {
            case sim::RowFigure::flag:
                numbers<bool>(column, count);
                break;
            case sim::RowFigure::step:
                numbers<std::int64_t>(column, count);
                break;
            case sim::RowFigure::time:
                numbers<double>(column, count);
                break;
            case sim::RowFigure::value:
                numbers<float>(column, count);
                break;
            case sim::RowFigure::word:
                // one width for every table, so that parts join as they are
                column.words = std::make_unique<WordColumn>(count);
                column.wordType = "U12";
                break;
        }
        table.push_back(std::move(column));
    }
    runSweepReleased(
        grid, part, options, progress,
        [&](std::size_t index, const sim::DesignPoint& point, const sim::SweepRow& row) {
            for (TableColumn& column : table) column.add(index - part.first, point, row);
        });
    py::dict columns;
    for (const TableColumn& column : table) columns[py::str(column.name)] = column.result();
    return columns;
}

template <typename T>
using Numbers = py::array_t<T, py::array::c_style | py::array::forcecast>;

// tarvel-sweep --quantiles=json of a table's columns, as json.loads reads
// it: each value the double nearest the text the program writes, the
// figures' own numbers (a distance is a single: the double of its shortest
// text, not the single widened).
py::dict quantiles(const Numbers<bool>& stopped, const Numbers<float>& distance,
                   const Numbers<double>& time) {
    if (stopped.ndim() != 1 || distance.ndim() != 1 || time.ndim() != 1 ||
        distance.size() != stopped.size() || time.size() != stopped.size())
        throw py::value_error("quantiles: expected the columns of one table, of equal length");
    std::vector<sim::FigureValue> distances, times;
    for (py::ssize_t i = 0; i < stopped.size(); ++i) {
        if (!stopped.data()[i]) continue;
        distances.push_back({distance.data()[i], sim::shortestDecimal(distance.data()[i])});
        times.push_back({time.data()[i], sim::shortestDecimal(time.data()[i])});
    }
    const sim::Quantiles figures =
        sim::quantilesOf(static_cast<std::size_t>(stopped.size()), distances, times);
    py::dict out("scenarios"_a = figures.scenarios, "stopped"_a = figures.stopped);
    for (std::size_t f = 0; f < sim::quantileFigureCount; ++f) {
        const char* name = sim::quantileFigures[f].name;
        if (figures.stopped == 0) {
            out[name] = py::none();
            continue;
        }
        py::dict spread;
        // float() of the text, as json.loads takes it (and "inf" or "nan" in a table of one's own)
        for (std::size_t k = 0; k < sim::quantileCount; ++k)
            spread[py::str(sim::percentName(k))] = py::float_(py::str(figures.figures[f].at[k]));
        spread["mean"] = figures.figures[f].mean;
        out[name] = spread;
    }
    return out;
}

py::dict parametersDict(const ModelParameters& values) {
    py::dict out;
    for (const sim::Parameter& p : sim::parameters) {
        if (p.choices != nullptr) {
            out[p.key] = py::str(std::string(sim::choiceName(p, values.*p.field)));
        } else {
            out[p.key] = float32(values.*p.field);
        }
    }
    return out;
}

// name: (unit, description) of each row of a table.
template <typename Rows>
py::dict describe(const Rows& rows) {
    py::dict out;
    for (const auto& row : rows) {
        const char* name;
        if constexpr (std::is_same_v<std::decay_t<decltype(row)>, sim::Parameter>) {
            name = row.key;
        } else {
            name = row.name;
        }
        out[name] = py::make_tuple(row.unit, row.description);
    }
    return out;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled core of the tarvel package.";
    m.attr("__version__") = TARVEL_VERSION;
    // the signatures are written in the docstrings, in Python's terms
    py::options options;
    options.disable_function_signatures();
    const py::module_ numpy = py::module_::import("numpy");
    numpyArray = py::object(numpy.attr("ndarray")).release().ptr();
    numpyScalar = py::object(numpy.attr("generic")).release().ptr();

    // a bad scenario, setting or grid: the programs' message
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (const sim::ScenarioError& error) {
            PyErr_SetString(PyExc_ValueError, error.what());
        }
    });

    py::list columns;
    columns.append(sim::stepColumn);
    columns.append(sim::timeColumn);
    for (const sim::Column& column : sim::columns) columns.append(column.name);
    m.attr("columns") = py::tuple(columns);
    py::list surfaces;
    for (const std::string& name : sim::surfaceNames()) surfaces.append(name);
    m.attr("surfaces") = py::tuple(surfaces);
    py::list parameters;
    for (const sim::Parameter& p : sim::parameters) parameters.append(p.key);
    m.attr("parameters") = py::tuple(parameters);
    m.attr("parameter_units") = describe(sim::parameters);
    py::dict columnUnits = describe(sim::columns);
    columnUnits[sim::stepColumn] = py::make_tuple("", "the step, from 1");
    columnUnits[sim::timeColumn] = py::make_tuple("s", "(step - 1) x integrator_step");
    m.attr("column_units") = columnUnits;
    m.attr("sweep_units") = describe(sim::rowColumns);
    // the sweep's columns of steps, 0 in their arrays where the CSV is empty
    py::list stepColumns;
    for (const sim::RowColumn& column : sim::rowColumns)
        if (column.figure(sim::SweepRow()).kind == sim::RowFigure::step)
            stepColumns.append(column.name);
    m.attr("sweep_step_columns") = py::tuple(stepColumns);

    py::class_<sim::Scenario>(m, "Scenario",
                              "A finished scenario: a name, a road surface and every parameter.")
        .def_readonly("name", &sim::Scenario::name)
        .def_readonly("surface", &sim::Scenario::surface,
                      "The surface's name, or 'custom' for a table of the file's own.")
        .def_property_readonly(
            "parameters", [](const sim::Scenario& s) { return parametersDict(s.parameters); },
            "Every parameter by name, as the single the model runs with.")
        .def_property_readonly(
            "friction",
            [](const sim::Scenario& s) {
                const FrictionTable& table = s.parameters.friction;
                const auto points = static_cast<py::ssize_t>(table.count);
                return py::dict("slip"_a = py::array_t<float>(points, table.slip),
                                "coefficient"_a = py::array_t<float>(points, table.friction));
            },
            "The friction table: slip and coefficient, as float32 arrays (unused, the model's "
            "own, where parameters['friction_curve'] chooses a curve).")
        .def("__repr__", [](const sim::Scenario& s) {
            return "tarvel.Scenario(name=" + reprOf(py::str(s.name)) +
                   ", surface=" + reprOf(py::str(s.surface)) + ")";
        });

    m.def(
        "load_scenario",
        [](py::handle path, py::handle units, const py::kwargs& overrides) {
            if (!py::isinstance<py::str>(path) &&
                !py::isinstance(path, py::module_::import("os").attr("PathLike")))
                throw py::type_error("path: expected a file name, got " + reprOf(path));
            return scenarioOf(path, overrides, unitsOf(units));
        },
        "path"_a, "units"_a = "model",
        "load_scenario(path, units='model', **settings) -> tarvel.Scenario\n\n"
        "The scenario of a TOML file, checked as the programs check it, with the settings "
        "after it, as tarvel-trace --scenario FILE --units UNITS --set NAME=VALUE takes "
        "them.\n\n"
        "path: the file's name, a str or an os.PathLike; its numbers are in the units it "
        "names (units = \"si\"), else in the model's.\n"
        "units: 'model' (ft, s, slug, lbf) or 'si' (m, s, kg, N): the units of the settings' "
        "numbers.\n"
        "settings: parameters by name (tarvel.parameters, tarvel.parameter_units), surface "
        "(tarvel.surfaces) and name; a number is read as the programs read its decimal, a "
        "study choice by its name (integrator_limits='state').\n\n"
        "Raises ValueError for a file, a name or a value the programs refuse, with their "
        "message (a file's line, the nearest names of a mistyped one), and TypeError for a "
        "value of the wrong type.");

    m.def(
        "simulate",
        [](py::handle steps, py::handle scenario, py::handle units, py::handle every,
           const py::kwargs& overrides) {
            const long count = wholeNumber(steps, "steps", maxSteps);
            const long stride = wholeNumber(every, "every", maxSteps);
            const sim::Units in = unitsOf(units);
            return simulate(count, scenarioOf(scenario, overrides, in), in, stride);
        },
        "steps"_a = 400, "scenario"_a = py::none(), "units"_a = "model", "every"_a = 1);

    m.def("sweep", &sweep, "grid"_a, "jobs"_a = py::none(), py::kw_only(), "lanes"_a = py::none(),
          "scenario"_a = py::none(), "max_steps"_a = py::none(), "max_time"_a = py::none(),
          "stop_speed"_a = 0, "progress"_a = py::none(), "shard"_a = py::none(),
          "sample"_a = py::none(), "seed"_a = py::none(), "vary"_a = py::none(), "redraw"_a = false,
          "check"_a = true, "figures"_a = false, "units"_a = "model");
    m.def("quantiles", &quantiles, "stopped"_a, "stopping_distance"_a, "stop_time"_a);
    m.def("checked_count", &checkedCount, "grid"_a, "jobs"_a = py::none(), py::kw_only(),
          "lanes"_a = py::none(), "scenario"_a = py::none(), "max_steps"_a = py::none(),
          "max_time"_a = py::none(), "stop_speed"_a = 0, "progress"_a = py::none(),
          "sample"_a = py::none(), "seed"_a = py::none(), "vary"_a = py::none(), "redraw"_a = false,
          "figures"_a = false, "units"_a = "model");

    py::class_<Model> model(m, "Model",
                            "The braking model at the start of a scenario, stepped on by step(n).");
    model
        .def(py::init([](py::handle scenario, py::handle units, const py::kwargs& overrides) {
                 const sim::Units in = unitsOf(units);
                 return Model(scenarioOf(scenario, overrides, in), in);
             }),
             "scenario"_a = py::none(), "units"_a = "model",
             "Model(scenario=None, units='model', **settings)\n\n"
             "The model at the start of a scenario, with the settings after it, to be stepped "
             "by step(n) and read by its ports and summary().\n\n"
             "scenario: None for the model's own, a file name or a tarvel.Scenario "
             "(load_scenario).\n"
             "units: 'model' (ft, s, slug, lbf) or 'si' (m, s, kg, N): the units of the "
             "settings' numbers, and of the ports and the summary's distances and speeds, as "
             "tarvel-trace --units UNITS gives them.\n"
             "settings: as load_scenario takes them.\n\n"
             "Raises ValueError or TypeError as load_scenario does.")
        .def("step", &Model::step, "n"_a = 1,
             "step(n=1) -> None\n\n"
             "Runs n more steps (1 to 100000000); Ctrl-C stops between steps, keeping those "
             "made, and raises KeyboardInterrupt.")
        .def_property_readonly(
            "steps", [](const Model& self) { return self.idle().run.steps(); },
            "Steps made so far.")
        .def_property_readonly(
            "time",
            [](const Model& self) {
                const long steps = self.idle().run.steps();
                return steps == 0 ? py::object(py::none())
                                  : py::object(py::float_(self.run.clock().seconds(steps)));
            },
            "The time of the last step made, in seconds, as the time column gives it; None "
            "before the first.")
        .def_property_readonly(
            "scenario", [](const Model& self) { return self.scenario; }, "The scenario it runs.")
        .def(
            "summary",
            [](const Model& self) { return summaryDict(self.idle().run.summary(), self.units); },
            "summary() -> dict\n\n"
            "The stop so far: steps, stopped, vehicle_stop_step and vehicle_stop_time (as "
            "--summary=json names them), "
            "stopping_distance (at the stop; NaN while there is none), end_distance (at the "
            "outcome: the stop, the cycle, the last step before the model left its range, or "
            "the last step so far), wheel_lock_step, peak_slip, outcome ('stopped', 'cycle': "
            "the speed swung without falling for three seconds without standstill, 'runaway': "
            "it rose for three seconds to above its start, 'out_of_range', or 'cap': none "
            "yet), speed_rose and speed_rose_step (the largest rise of the vehicle speed in one "
            "step beyond rounding: a stop after it is no plain braking stop), cycle_step and "
            "cycle_speed (the mean speed over the last second it swung) (None for what has not "
            "happened).");
    // the traced ports, by their column names
    for (std::size_t i = 0; i < sim::columnCount; ++i) {
        const sim::Column& column = sim::columns[i];
        std::string unit = *column.unit == '\0' ? "no unit" : column.unit;
        if (sim::siUnit(column.unit).unit != nullptr)
            unit += std::string(", ") + sim::siUnit(column.unit).unit + " with units='si'";
        model.def_property_readonly(
            column.name,
            [i](const Model& self) {
                return float32(sim::inUnits(sim::columns[i].value(self.idle().run.model()),
                                            sim::columns[i].unit, self.units));
            },
            (std::string(column.description) + " (" + unit +
             "): the port after the last step made (its start before the first), as "
             "numpy.float32; the column " +
             column.name + " of tarvel-trace and simulate.")
                .c_str());
    }
}
