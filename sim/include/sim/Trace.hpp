// The trace of a run: one CSV row per step with the step number, the model
// time and the traced columns of the table of variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/NumberText.hpp"
#include "sim/Variables.hpp"

namespace sim {

// "step,time,wheel_speed,...\n"; in SI units each name of a column with a
// unit ends with it, so that a table read elsewhere says what it holds:
// "step,time_s,wheel_speed_rad_s,vehicle_speed_m_s,...,distance_m\n".
// shown: the columns written, those of the scenario run (shownColumns).
std::string traceHeader(Units units = Units::model,
                        ColumnSet shown = shownColumns(ModelParameters{}));

// name, and in SI units its unit after it ("vehicle_speed_m_s", "brake_torque_N_m").
std::string columnName(const char* name, const char* modelUnit, Units units);

// Longest row formatRow writes.
constexpr std::size_t maxRowLength = 32 * (columnCount + 2);

// An output for Tarvel_topLevel::step that drops the printed lines.
struct NoLines {
    void line(float) {}
};

// Model time: the start of step n (counted from 1) is (n - 1) times the
// integrators' step, taken as its shortest decimal (0.05 s for the model's
// own), so that every time is an exact decimal.
class StepClock {
  public:
    StepClock() = default;  // the model's own step, 0.05 s
    explicit StepClock(float stepSeconds);

    // The time of step in seconds, to double precision.
    double seconds(long step) const;
    double stepSeconds() const { return seconds(2); }

    // The time of step at out in exact decimals, without trailing zeros;
    // returns its end.
    char* format(long step, char* out) const;
    std::string text(long step) const;

  private:
    std::uint64_t digits_ = 5;  // a step is digits_ * 10^-scale_ seconds
    int scale_ = 2;
};

// The row of step (counted from 1) at out; returns its end, after the newline.
// Time as clock gives it; every value is the shortest decimal that reads
// back to the same float.
// Only the columns shown.
char* formatRow(long step, const TracedPorts& ports, const StepClock& clock, char* out,
                ColumnSet shown = shownColumns(ModelParameters{}));

}  // namespace sim
