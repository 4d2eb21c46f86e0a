// Report plots: one renderer for the page and the tools. A run of reports (times, counts where known,
// button and wheel changes) and the options in, one SVG document out.
//
// Pure and deterministic: nothing reads a clock, a window or a locale, and the same input gives the same
// bytes (numbers are written with std::to_chars). The page shows these bytes as an image; kestrav-cli plot
// writes them to a file.
//
// Times are µs on the run's own clock (the capture clock's, or a recording's `t`/`at`); the time axis is
// drawn in ms from the first report inside the chosen range.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "raw_input/report_history.hpp"
#include "raw_input/timing_stats.hpp"
#include "util/result.hpp"

namespace kestrav::plot {

enum class PlotType : std::uint8_t {
  interval,   // ms since the previous report
  frequency,  // 1000 / interval, Hz
  xcount,     // counts per report
  ycount,
  xycount,    // both series on one plot
  xvelocity,  // counts per interval as m/s with a CPI
  yvelocity,
  xyvelocity,  // the speed along the path
  xy,          // the summed counts as a path, equal scales on both axes
};
enum class PlotStyle : std::uint8_t { lines, stems, dots };

// "interval", "frequency", ... as the tools and the page name them; nothing for an unknown name.
std::optional<PlotType> parse_plot_type(std::string_view name) noexcept;
std::string_view plot_type_name(PlotType type) noexcept;
std::optional<PlotStyle> parse_plot_style(std::string_view name) noexcept;
std::string_view plot_style_name(PlotStyle style) noexcept;
// True for the three velocity types, which need a CPI.
bool needs_cpi(PlotType type) noexcept;

// A report as the live history keeps it (time in µs, counts where the backend gave them), so the host hands
// its copy of the history to the renderer as it is.
using PlotReport = HistoryReport;

enum class MarkKind : std::uint8_t { press, release, wheel };
// A button or wheel change, drawn as a tick along the time axis.
struct PlotMark {
  std::int64_t at_us = 0;
  MarkKind kind = MarkKind::press;
  std::uint8_t button = 0;  // press/release: the button's index (0 = left … 4 = forward)
  std::int32_t amount = 0;  // wheel: notches, sign is the direction
  friend bool operator==(const PlotMark&, const PlotMark&) = default;
};

enum class CpiSource : std::uint8_t { given, session };

struct PlotInput {
  std::span<const PlotReport> reports;            // in the order they came
  std::span<const PlotMark> marks;                // in the order they came
  TimeSource time_source = TimeSource::delivery;  // for the interval box's verdict
  std::uint64_t dropped_events = 0;  // events the backend dropped within the run (the verdict's fell_behind)
  std::uint64_t lost_reports =
      0;  // reports that fell out of a bounded history before the run: said on the plot
  std::optional<double> session_cpi;  // the DPI step the session read from the mouse, if any
};

struct PlotOptions {
  PlotType type = PlotType::interval;
  std::optional<double> from_ms;  // ms from the run's first report; nothing: from the first
  std::optional<double> to_ms;    // nothing: to the last
  std::optional<std::pair<double, double>> y_range;  // fixed value range (min < max), in the type's unit
  PlotStyle style = PlotStyle::lines;
  std::optional<double> average_ms;  // a moving average over this many ms, drawn on top
  std::optional<double> cpi;         // counts per inch; overrides the session's DPI
  int width = 960;                   // the document's size in px
  int height = 540;
};

// Limits the tools and the page check options against.
inline constexpr int min_plot_size = 120;
inline constexpr int max_plot_size = 8192;

// The SVG document, or the one-line reason it cannot be drawn (a velocity type without a CPI, a size or
// range out of bounds, an empty range).
//
// What is drawn (docs/cli.md, "plot", says it for users):
// - A report dated before the one before it is drawn at that one's time (the axis never goes back) and the
//   plot counts them; its interval is its own, below 0.
// - The range's first report has no interval, so no interval, frequency or velocity; an interval of 0 or
//   less gives no rate; a report with has_counts false gives no count or velocity, is left out of the xy
//   path, and the plot says how many reports carried no counts from the device. A missing value, and a
//   pause over gap_factor × the median interval, break the line.
// - More reports than px columns: each column keeps the smallest and the largest value of its reports.
// - average_ms 0 is none; a rate's average (frequency, velocity) is the counts over the time, each value
//   weighing its interval; there is no average on an xy path (the plot says so).
// - y_range: values outside are cut at the plot's edge and the plot says how many; for xy it is y's range,
//   x at the same scale.
// - The CPI: options.cpi, else input.session_cpi when above 0; the title says which and its value.
// - Marks outside the plotted time are left out; input.lost_reports > 0 is said on the plot.
// - The document is ASCII, holds no script and no outside reference, and is the same for the same input on
//   every platform.
Result<std::string> render_plot(const PlotInput& input, const PlotOptions& options);

}  // namespace kestrav::plot
