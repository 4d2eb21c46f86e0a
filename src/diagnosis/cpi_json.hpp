// The CPI figures as JSON: the object `kestrav-cli cpi --json` writes and the page's get_cpi_trials begins
// with. Keys in this order:
//   {"distance_mm","trials":[{"axis","counts","off_axis_counts","duration_ms","speed_mm_s","cpi",
//    "reported_dpi"},...],"cpi":{"x":{"trials","mean","min","max","spread_percent"}|null,"y":...|null,
//    "mean"},"reported_dpi","deviation_percent","xy_asymmetry_percent","slow_fast_percent","verdict"}
// Rounded for reading: CPI to 0.1, durations to 0.001 ms, speeds to 0.1 mm/s, percentages to 0.01.
#pragma once

#include <span>
#include <string>

#include "diagnosis/cpi_measure.hpp"

namespace kestrav::cpi {

// Appends the object with its closing brace left off, so that a caller can add keys of its own after
// "verdict"; `out += '}'` ends it.
void append_cpi_json_open(std::string& out, double distance_mm, const Figures& figures);
// The whole object.
void append_cpi_json(std::string& out, double distance_mm, const Figures& figures);
// [{"dpi","trials","mean","deviation_percent"},...]
void append_steps_json(std::string& out, std::span<const StepFigures> steps);

// `value` rounded to `decimals` places (half away from zero).
double rounded(double value, int decimals) noexcept;

}  // namespace kestrav::cpi
