/*
 * Serializes CPI figures as compact JSON appended to a caller's string, with keys in a fixed order
 * and each number rounded to its own number of places. The anonymous helpers each write one value
 * or one nested object, and write null for an absent optional. The public functions build on them:
 * append_cpi_json_open writes everything up to the verdict, append_cpi_json closes that object,
 * and append_steps_json writes the per-step array on its own.
 */
#include "diagnosis/cpi_json.hpp"

#include <cmath>

#include "util/json_writer.hpp"

namespace kestrav::cpi {
namespace {

// Rounds first, so for example a CPI of 812.46 with 1 place is passed on as 812.5.
void append_rounded(std::string& out, double value, int decimals) {
  append_json_number(out, rounded(value, decimals));
}

void append_optional(std::string& out, const std::optional<double>& value, int decimals) {
  if (value) {
    append_rounded(out, *value, decimals);
  } else {
    out += "null";
  }
}

void append_dpi(std::string& out, const std::optional<std::uint16_t>& dpi) {
  if (dpi) {
    append_json_integer(out, *dpi);
  } else {
    out += "null";
  }
}

// A missing axis (no trial along it) becomes null, not an object of zeros.
void append_axis(std::string& out, const std::optional<AxisFigures>& axis) {
  if (!axis) {
    out += "null";
    return;
  }
  out += "{\"trials\":";
  append_json_integer(out, axis->trials);
  out += ",\"mean\":";
  append_rounded(out, axis->mean, 1);
  out += ",\"min\":";
  append_rounded(out, axis->min, 1);
  out += ",\"max\":";
  append_rounded(out, axis->max, 1);
  out += ",\"spread_percent\":";
  append_rounded(out, axis->spread_percent, 2);
  out += '}';
}

void append_trial(std::string& out, const Trial& trial) {
  out += "{\"axis\":\"";
  out += axis_name(trial.axis);
  out += "\",\"counts\":";
  append_json_integer(out, trial.counts);
  out += ",\"off_axis_counts\":";
  append_json_integer(out, trial.off_axis_counts);
  out += ",\"duration_ms\":";
  append_rounded(out, trial.duration_ms, 3);
  out += ",\"speed_mm_s\":";
  append_optional(out, trial.speed_mm_s, 1);
  out += ",\"cpi\":";
  append_rounded(out, trial.cpi, 1);
  out += ",\"reported_dpi\":";
  append_dpi(out, trial.reported_dpi);
  out += '}';
}

}  // namespace

// Scales, rounds to a whole number and scales back: 812.46 with 1 decimal is 8124.6, rounded to
// 8125, then divided to 812.5; std::round takes halves away from zero.
double rounded(double value, int decimals) noexcept {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

void append_cpi_json_open(std::string& out, double distance_mm, const Figures& figures) {
  out += "{\"distance_mm\":";
  append_json_number(out, distance_mm);
  out += ",\"trials\":[";
  // A comma goes before every element but the first, so an empty trial list writes [].
  for (std::size_t i = 0; i < figures.trials.size(); ++i) {
    if (i > 0) out += ',';
    append_trial(out, figures.trials[i]);
  }
  out += "],\"cpi\":{\"x\":";
  append_axis(out, figures.x);
  out += ",\"y\":";
  append_axis(out, figures.y);
  out += ",\"mean\":";
  append_optional(out, figures.mean, 1);
  out += "},\"reported_dpi\":";
  append_dpi(out, figures.reported_dpi);
  out += ",\"deviation_percent\":";
  append_optional(out, figures.deviation_percent, 2);
  out += ",\"xy_asymmetry_percent\":";
  append_optional(out, figures.xy_asymmetry_percent, 2);
  out += ",\"slow_fast_percent\":";
  append_optional(out, figures.slow_fast_percent, 2);
  out += ",\"verdict\":\"";
  out += verdict_code(figures.verdict);
  // The object stays open after the verdict's closing quote; append_cpi_json or the caller adds
  // the brace.
  out += '"';
}

void append_cpi_json(std::string& out, double distance_mm, const Figures& figures) {
  append_cpi_json_open(out, distance_mm, figures);
  out += '}';
}

void append_steps_json(std::string& out, std::span<const StepFigures> steps) {
  out += '[';
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"dpi\":";
    append_json_integer(out, steps[i].dpi);
    out += ",\"trials\":";
    append_json_integer(out, steps[i].trials);
    out += ",\"mean\":";
    append_rounded(out, steps[i].mean, 1);
    out += ",\"deviation_percent\":";
    append_rounded(out, steps[i].deviation_percent, 2);
    out += '}';
  }
  out += ']';
}

}  // namespace kestrav::cpi
