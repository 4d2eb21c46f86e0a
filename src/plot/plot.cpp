#include "plot/plot.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plot/plot_series.hpp"
#include "plot/svg_document.hpp"

namespace kestrav::plot {

namespace {

struct TypeName {
  PlotType type;
  std::string_view name;
};
constexpr std::array<TypeName, 9> type_names = {{
    {PlotType::interval, "interval"},
    {PlotType::frequency, "frequency"},
    {PlotType::xcount, "xcount"},
    {PlotType::ycount, "ycount"},
    {PlotType::xycount, "xycount"},
    {PlotType::xvelocity, "xvelocity"},
    {PlotType::yvelocity, "yvelocity"},
    {PlotType::xyvelocity, "xyvelocity"},
    {PlotType::xy, "xy"},
}};

struct StyleName {
  PlotStyle style;
  std::string_view name;
};
constexpr std::array<StyleName, 3> style_names = {{
    {PlotStyle::lines, "lines"},
    {PlotStyle::stems, "stems"},
    {PlotStyle::dots, "dots"},
}};

}  // namespace

std::optional<PlotType> parse_plot_type(std::string_view name) noexcept {
  for (const TypeName& row : type_names) {
    if (row.name == name) return row.type;
  }
  return std::nullopt;
}

std::string_view plot_type_name(PlotType type) noexcept {
  for (const TypeName& row : type_names) {
    if (row.type == type) return row.name;
  }
  return "interval";
}

std::optional<PlotStyle> parse_plot_style(std::string_view name) noexcept {
  for (const StyleName& row : style_names) {
    if (row.name == name) return row.style;
  }
  return std::nullopt;
}

std::string_view plot_style_name(PlotStyle style) noexcept {
  for (const StyleName& row : style_names) {
    if (row.style == style) return row.name;
  }
  return "lines";
}

bool needs_cpi(PlotType type) noexcept {
  return type == PlotType::xvelocity || type == PlotType::yvelocity || type == PlotType::xyvelocity;
}

namespace {

// The page's colours (web/assets/kestrav-page.css), so a plot in the view and a saved file look alike.
constexpr std::string_view background_colour = "#070a08";
constexpr std::string_view panel_colour = "#0b110d";
constexpr std::string_view edge_colour = "#1f2c24";
constexpr std::string_view grid_colour = "#16221b";
constexpr std::string_view zero_colour = "#33473b";
constexpr std::string_view title_colour = "#d9e9df";
constexpr std::string_view label_colour = "#91a097";
constexpr std::string_view muted_colour = "#71837a";
constexpr std::string_view series_colour = "#42f58d";   // --green
constexpr std::string_view second_colour = "#20c9f5";   // --cyan
constexpr std::string_view average_colour = "#ffad32";  // --amber
constexpr std::string_view note_colour = "#ffd9a0";
constexpr std::string_view press_colour = "#effff4";

constexpr double font_size = 11.0;
constexpr double char_width = 6.6;  // a label's width per character at font_size, for boxes and margins
constexpr double line_height = 14.0;
constexpr double margin_top = 32.0;
constexpr double margin_right = 16.0;
constexpr double margin_bottom = 40.0;
constexpr double y_tick_spacing = 52.0;  // px between y ticks, about
constexpr double x_tick_spacing = 96.0;
constexpr double m_per_inch = 0.0254;

struct Frame {
  double left = 0.0;
  double top = margin_top;
  double width = 0.0;
  double height = 0.0;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

double text_width(std::string_view text) {
  return static_cast<double>(text.size()) * char_width;
}

std::string_view type_title(PlotType type) {
  switch (type) {
    case PlotType::interval:
      return "Interval, ms";
    case PlotType::frequency:
      return "Frequency, Hz";
    case PlotType::xcount:
      return "X counts per report";
    case PlotType::ycount:
      return "Y counts per report (+ down)";
    case PlotType::xycount:
      return "X and Y counts per report";
    case PlotType::xvelocity:
      return "X velocity, m/s";
    case PlotType::yvelocity:
      return "Y velocity, m/s (+ down)";
    case PlotType::xyvelocity:
      return "Speed along the path, m/s";
    case PlotType::xy:
      return "X-Y path, counts (y down, equal scales)";
  }
  return {};
}

std::string count_text(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

bool finite(double value) {
  return std::isfinite(value);
}

// The checks every option gets; nothing when they all hold.
std::optional<std::string> option_error(const PlotOptions& options) {
  if (options.width < min_plot_size || options.width > max_plot_size || options.height < min_plot_size ||
      options.height > max_plot_size) {
    return "plot size " + std::to_string(options.width) + " x " + std::to_string(options.height) +
           " is out of bounds: width and height from " + std::to_string(min_plot_size) + " to " +
           std::to_string(max_plot_size) + " px";
  }
  if ((options.from_ms && !finite(*options.from_ms)) || (options.to_ms && !finite(*options.to_ms))) {
    return "the range's ends must be numbers of ms";
  }
  if (options.from_ms && options.to_ms && *options.from_ms > *options.to_ms) {
    return "the range starts after it ends: from " + number_text(*options.from_ms, 3) + " ms to " +
           number_text(*options.to_ms, 3) + " ms";
  }
  if (options.y_range && !(finite(options.y_range->first) && finite(options.y_range->second) &&
                           options.y_range->first < options.y_range->second)) {
    return "the value range must be two numbers, the lower first";
  }
  if (options.average_ms && !(finite(*options.average_ms) && *options.average_ms >= 0.0)) {
    return "the average's window must be a number of ms, 0 or more";
  }
  if (options.cpi && !(finite(*options.cpi) && *options.cpi > 0.0)) {
    return "the CPI must be a number above 0";
  }
  return std::nullopt;
}

// Draws `points` in `style`, values mapped by `y_of`; stems stand on `base_y`.
template <class YOf>
std::string series_path(std::span<const DrawPoint> points, PlotStyle style, double base_y, YOf y_of) {
  std::string d;
  d.reserve(points.size() * 16);
  for (const DrawPoint& p : points) {
    const double y = y_of(p.value);
    switch (style) {
      case PlotStyle::lines:
        point(d, p.move ? 'M' : 'L', p.x, y);
        break;
      case PlotStyle::stems:
        point(d, 'M', p.x, base_y);
        d += 'V';
        coordinate(d, y);
        break;
      case PlotStyle::dots:
        point(d, 'M', p.x, y);
        d += "h0";
        break;
    }
  }
  return d;
}

std::string_view style_extra(PlotStyle style) {
  return style == PlotStyle::dots ? R"( stroke-linecap="round")" : R"( stroke-linejoin="round")";
}

double style_width(PlotStyle style) {
  return style == PlotStyle::dots ? 2.5 : 1.0;
}

// A value axis's label: thousands as "k" and millions as "M" once the step is that large ("200k", "1.5M"),
// so a rate of a megahertz (two reports a microsecond apart) keeps a narrow margin.
std::string value_label(double tick, const Axis& axis) {
  if (axis.step >= 1e6) return number_text(tick / 1e6, std::max(0, axis.decimals - 6) + 1) + "M";
  if (axis.step >= 1e4) return number_text(tick / 1e3, 0) + "k";
  return number_text(tick, axis.decimals);
}

// The horizontal grid and the value labels of `axis` over `frame`, values mapped by `y_of`.
template <class YOf>
void draw_value_axis(SvgDocument& doc, const Frame& frame, const Axis& axis, YOf y_of) {
  std::string grid;
  std::string zero;
  for (const double tick : axis_ticks(axis)) {
    const double y = crisp(y_of(tick));
    point(tick == 0.0 ? zero : grid, 'M', frame.left, y);
    (tick == 0.0 ? zero : grid) += 'H';
    coordinate(tick == 0.0 ? zero : grid, frame.right());
    doc.text(frame.left - 6.0, y + 3.5, "end", label_colour, value_label(tick, axis));
  }
  doc.path(grid, grid_colour, 1.0);
  doc.path(zero, zero_colour, 1.0);
}

// The vertical grid and the labels of `axis` along the bottom, values mapped by `x_of`; `counts` labels them
// as the value axis does (the time axis stays in plain ms).
template <class XOf>
void draw_bottom_axis(SvgDocument& doc, const Frame& frame, const Axis& axis, XOf x_of, bool counts = false) {
  std::string grid;
  for (const double tick : axis_ticks(axis)) {
    const double x = crisp(x_of(tick));
    point(grid, 'M', x, frame.top);
    grid += 'V';
    coordinate(grid, frame.bottom());
    doc.text(x, frame.bottom() + 14.0, "middle", label_colour,
             counts ? value_label(tick, axis) : number_text(tick, axis.decimals));
  }
  doc.path(grid, grid_colour, 1.0);
}

// The widest label of `axis`, in px.
double label_width(const Axis& axis) {
  double widest = 0.0;
  for (const double tick : axis_ticks(axis)) {
    widest = std::max(widest, text_width(value_label(tick, axis)));
  }
  return widest;
}

double left_margin(const Axis& y_axis) {
  return std::max(36.0, label_width(y_axis) + 14.0);
}

enum class Swatch : std::uint8_t { line, tick, dot };
struct LegendEntry {
  std::string label;
  std::string_view colour;
  Swatch swatch = Swatch::line;
};

// The legend, right-aligned on the title's line.
void draw_legend(SvgDocument& doc, double right, std::span<const LegendEntry> entries) {
  double x = right;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    x -= text_width(entry->label);
    doc.text(x, 20.0, "start", label_colour, entry->label);
    // Where the swatch stands left of its label, its drawing, its stroke, and the room it takes.
    struct Shape {
      double dx, y;
      std::string_view d;
      double width, room;
    };
    static constexpr Shape shapes[] = {{-20.0, 16.5, "h14", 2.0, 34.0},  // line
                                       {-8.0, 22.0, "v-9", 1.5, 22.0},   // tick
                                       {-9.0, 16.5, "h0", 6.0, 23.0}};   // dot
    const Shape& shape = shapes[static_cast<std::size_t>(entry->swatch)];
    std::string swatch;
    point(swatch, 'M', x + shape.dx, shape.y);
    swatch += shape.d;
    doc.path(swatch, entry->colour, shape.width,
             entry->swatch == Swatch::dot ? style_extra(PlotStyle::dots) : std::string_view{});
    x -= shape.room;
  }
}

// Lines of text in a dark box at the plot's top-left corner (notes) or top-right (figures).
void draw_box(SvgDocument& doc, const Frame& frame, std::span<const std::string> lines, bool at_right,
              std::string_view colour, double label_chars = 0) {
  if (lines.empty()) return;
  double widest = 0.0;
  for (const std::string& line : lines) widest = std::max(widest, text_width(line));
  const double w = widest + 14.0;
  const double h = static_cast<double>(lines.size()) * line_height + 8.0;
  const double x = at_right ? frame.right() - w - 6.0 : frame.left + 6.0;
  const double y = frame.top + 6.0;
  doc.rect(x, y, w, h, "#070a08", edge_colour, R"( fill-opacity="0.86" rx="3")");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double baseline = y + 4.0 + line_height * static_cast<double>(i + 1) - 3.0;
    const std::string& line = lines[i];
    if (label_chars > 0 && line.size() > static_cast<std::size_t>(label_chars)) {
      const auto split = static_cast<std::size_t>(label_chars);
      doc.text(x + 7.0, baseline, "start", muted_colour, line.substr(0, split));
      doc.text(x + 7.0 + text_width(line.substr(0, split)), baseline, "start", colour, line.substr(split));
    } else {
      doc.text(x + 7.0, baseline, "start", colour, line);
    }
  }
}

// The interval box: the timing figures of the plotted reports.
std::vector<std::string> interval_box(std::span<const PlotReport> reports, const PlotRange& range,
                                      const PlotInput& input) {
  std::vector<TimePoint> times;
  times.reserve(range.count);
  for (std::size_t k = 0; k < range.count; ++k) {
    times.push_back(TimePoint{} + std::chrono::microseconds(reports[range.first + k].at_us));
  }
  const TimingFigures figures = timing_figures(times, input.time_source, input.dropped_events);
  const auto ms = [](std::chrono::nanoseconds value) {
    return number_text(std::chrono::duration<double, std::milli>(value).count(), 3) + " ms";
  };
  std::vector<std::string> lines;
  lines.push_back("reports  " + std::to_string(figures.intervals.reports));
  lines.push_back("rate     " + number_text(figures.intervals.rate_hz, 1) + " Hz");
  lines.push_back("p50      " + (figures.intervals.intervals ? ms(figures.intervals.intervals->p50) : "-"));
  lines.push_back("p99      " + (figures.intervals.intervals ? ms(figures.intervals.intervals->p99) : "-"));
  lines.push_back("verdict  " + std::string(verdict_code(figures.verdict)));
  return lines;
}

// Button and wheel marks inside the plotted time, as ticks standing on the time axis; one per px column
// and kind.
void draw_marks(SvgDocument& doc, const Frame& frame, std::span<const PlotMark> marks, const PlotRange& range,
                double px_per_ms, std::vector<LegendEntry>& legend) {
  const std::int64_t last = range.last_us;
  std::string press;
  std::string release;
  std::string wheel;
  std::array<double, 3> last_x = {-1.0, -1.0, -1.0};
  for (const PlotMark& mark : marks) {
    if (mark.at_us < range.origin_us || mark.at_us > last) continue;
    const double x =
        crisp(frame.left + static_cast<double>(mark.at_us - range.origin_us) / 1000.0 * px_per_ms);
    const auto kind = static_cast<std::size_t>(mark.kind);
    if (x == last_x[kind]) continue;
    last_x[kind] = x;
    std::string& d = mark.kind == MarkKind::press ? press : mark.kind == MarkKind::release ? release : wheel;
    point(d, 'M', x, frame.bottom());
    d += mark.kind == MarkKind::press ? "v-9" : mark.kind == MarkKind::release ? "v-5" : "v-7";
  }
  doc.path(press, press_colour, 1.0);
  doc.path(release, label_colour, 1.0);
  doc.path(wheel, second_colour, 1.0);
  if (!press.empty() || !release.empty()) legend.push_back({"button", press_colour, Swatch::tick});
  if (!wheel.empty()) legend.push_back({"wheel", second_colour, Swatch::tick});
}

// The plot area and a margin of `clip_margin` px: a line along the top or bottom value stays whole.
std::string clip_path(const Frame& frame) {
  constexpr double clip_margin = 1.5;
  std::string defs = R"(<defs><clipPath id="plot-area"><rect x=")";
  coordinate(defs, frame.left - clip_margin);
  defs += R"(" y=")";
  coordinate(defs, frame.top - clip_margin);
  defs += R"(" width=")";
  coordinate(defs, frame.width + 2 * clip_margin);
  defs += R"(" height=")";
  coordinate(defs, frame.height + 2 * clip_margin);
  defs += "\"/></clipPath></defs>\n";
  return defs;
}

void draw_panel(SvgDocument& doc, const Frame& frame) {
  doc.rect(frame.left, frame.top, frame.width, frame.height, panel_colour);
}

void draw_edge(SvgDocument& doc, const Frame& frame) {
  doc.rect(crisp(frame.left) - 1.0, crisp(frame.top) - 1.0, std::round(frame.width) + 1.0,
           std::round(frame.height) + 1.0, "none", edge_colour);
}

struct Context {
  const PlotInput& input;
  const PlotOptions& options;
  const PlotRange& range;
  std::vector<std::string> notes;
  std::vector<LegendEntry> legend;
};

std::string range_text(const PlotRange& range, std::span<const PlotReport> reports) {
  const double from = static_cast<double>(range.origin_us - reports.front().at_us) / 1000.0;
  const double to = static_cast<double>(range.last_us - reports.front().at_us) / 1000.0;
  return count_text(range.count, "report", "reports") + ", " + number_text(from, 3) + " to " +
         number_text(to, 3) + " ms of the run";
}

// The line under the axis: what was plotted at the left, the axis's name at the right; on a plot too narrow
// for both, the axis's name alone, or nothing.
void draw_footer(SvgDocument& doc, const Frame& frame, int height, const std::string& left,
                 std::string_view right) {
  const double room = frame.width;
  const double y = height - 8.0;
  if (text_width(right) <= room) doc.text(frame.right(), y, "end", muted_colour, right);
  if (text_width(left) + text_width(right) + 24.0 <= room)
    doc.text(frame.left, y, "start", muted_colour, left);
}

void draw_time_plot(SvgDocument& doc, Context& c, double m_per_count) {
  const PlotOptions& options = c.options;
  const std::span<const PlotReport> reports = c.input.reports;
  const bool two = options.type == PlotType::xycount;
  const int series_count = two ? 2 : 1;
  const bool averaged = options.average_ms && *options.average_ms > 0.0;
  // Two passes over the reports, no copy of their values: the first finds the value range, the second
  // draws. 40 000 values a series would be a megabyte each, which a fresh allocation pays for in page faults.
  double lo = 0.0;
  double hi = 0.0;
  bool any = false;
  std::uint64_t without_counts = 0;
  for (int s = 0; s < series_count; ++s) {
    SampleCursor cursor(options.type, s, reports, c.range, m_per_count);
    for (Sample sample; cursor.next(sample);) {
      if (std::isnan(sample.value)) continue;
      lo = std::min(lo, sample.value);
      hi = std::max(hi, sample.value);
      any = true;
    }
    without_counts = cursor.without_counts();
  }
  const bool counts = options.type != PlotType::interval && options.type != PlotType::frequency;
  if (counts && without_counts > 0) {
    c.notes.push_back(std::to_string(without_counts) + " of " +
                      count_text(c.range.count, "report", "reports") +
                      " carry no counts from the device (positions only): no value drawn");
  }
  if (!any) c.notes.push_back("no value to draw in the range");
  // The value axis: the fixed range, or the values' own with 0 in it, widened to whole steps.
  const double height = options.height - margin_top - margin_bottom;
  const int y_target = std::max(2, static_cast<int>(height / y_tick_spacing));
  Axis y_axis = options.y_range ? nice_axis(options.y_range->first, options.y_range->second, y_target, false)
                                : nice_axis(lo, hi, y_target, true);
  if (options.y_range && (lo < y_axis.lo || hi > y_axis.hi)) {
    std::uint64_t outside = 0;
    for (int s = 0; s < series_count; ++s) {
      SampleCursor cursor(options.type, s, reports, c.range, m_per_count);
      for (Sample sample; cursor.next(sample);) {
        outside += sample.value < y_axis.lo || sample.value > y_axis.hi;  // NaN: neither
      }
    }
    c.notes.push_back(count_text(outside, "value", "values") + " outside the fixed range " +
                      number_text(y_axis.lo, 6) + " to " + number_text(y_axis.hi, 6) +
                      ": past the plot's edge");
  }

  Frame frame;
  frame.left = left_margin(y_axis);
  frame.width = options.width - frame.left - margin_right;
  frame.height = height;
  const double span_ms = std::max(static_cast<double>(c.range.last_us - c.range.origin_us) / 1000.0, 1.0);
  const double px_per_ms = frame.width / span_ms;
  const Axis x_axis =
      nice_axis(0.0, span_ms, std::max(1, static_cast<int>(frame.width / x_tick_spacing)), false);
  const auto y_of = [&](double v) {
    return frame.top + (y_axis.hi - v) / (y_axis.hi - y_axis.lo) * frame.height;
  };
  const auto x_of = [&](double ms) { return frame.left + ms * px_per_ms; };

  draw_panel(doc, frame);
  draw_value_axis(doc, frame, y_axis, y_of);
  draw_bottom_axis(doc, frame, x_axis, x_of);
  doc.raw(clip_path(frame));
  doc.raw("<g clip-path=\"url(#plot-area)\">\n");
  const double base_y = y_of(std::clamp(0.0, y_axis.lo, y_axis.hi));
  const int columns = std::max(1, static_cast<int>(std::floor(frame.width)));
  const std::string_view colours[2] = {series_colour, second_colour};
  const bool per_column = c.range.count > static_cast<std::size_t>(columns);
  std::string averages;
  for (int s = 0; s < series_count; ++s) {
    Decimator series(frame.left, px_per_ms, columns, per_column);
    Decimator average_series(frame.left, px_per_ms, columns, per_column);
    MovingAverage average(averaged ? *options.average_ms : 1.0);
    SampleCursor cursor(options.type, s, reports, c.range, m_per_count);
    for (Sample sample; cursor.next(sample);) {
      series.add(sample);
      if (averaged) average_series.add(average.add(sample));
    }
    doc.path(series_path(series.finish(), options.style, base_y, y_of), colours[s],
             style_width(options.style), style_extra(options.style));
    if (averaged) averages += series_path(average_series.finish(), PlotStyle::lines, base_y, y_of);
  }
  // The averages on top of every series.
  doc.path(averages, average_colour, 1.5, style_extra(PlotStyle::lines));
  doc.raw("</g>\n");
  draw_edge(doc, frame);
  if (two) {
    c.legend.push_back({"x", series_colour});
    c.legend.push_back({"y", second_colour});
  }
  if (averaged)
    c.legend.push_back({"average " + number_text(*options.average_ms, 3) + " ms", average_colour});
  draw_marks(doc, frame, c.input.marks, c.range, px_per_ms, c.legend);
  draw_footer(doc, frame, options.height, range_text(c.range, reports), "time, ms from the first report");
  if (options.type == PlotType::interval)
    draw_box(doc, frame, interval_box(reports, c.range, c.input), true, title_colour, 9);
  draw_box(doc, frame, c.notes, false, note_colour);
}

void draw_path_plot(SvgDocument& doc, Context& c) {
  const PlotOptions& options = c.options;
  const std::span<const PlotReport> reports = c.input.reports;
  // The summed counts after each report with counts, from (0, 0) before the range's first: walked twice
  // rather than kept.
  const std::span<const PlotReport> inside = reports.subspan(c.range.first, c.range.count);
  const auto for_each_point = [&](auto&& f) {
    double x = 0.0;
    double y = 0.0;
    f(x, y);
    for (const PlotReport& report : inside) {
      if (!report.has_counts) continue;
      x += report.dx;
      y += report.dy;
      f(x, y);
    }
  };
  std::uint64_t without_counts = 0;
  for (const PlotReport& report : inside) without_counts += !report.has_counts;
  if (without_counts > 0) {
    c.notes.push_back(std::to_string(without_counts) + " of " +
                      count_text(c.range.count, "report", "reports") +
                      " carry no counts from the device (positions only): left out of the path");
  }
  if (options.average_ms && *options.average_ms > 0.0) c.notes.push_back("no average on a path");

  double min_x = 0.0, max_x = 0.0, min_y = 0.0, max_y = 0.0, end_x = 0.0, end_y = 0.0;
  for_each_point([&](double x, double y) {
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
    end_x = x;
    end_y = y;
  });
  const double height = options.height - margin_top - margin_bottom;
  // Equal scales: one count is as long along x as along y. The fixed range is y's; x gets the same scale.
  const auto axes_for = [&](double width, Axis& x_axis, Axis& y_axis) {
    double y_lo = min_y, y_hi = max_y;
    double scale = 0.0;  // px per count
    if (options.y_range) {
      y_lo = options.y_range->first;
      y_hi = options.y_range->second;
      scale = height / (y_hi - y_lo);
    } else {
      scale = std::min(width / std::max(max_x - min_x, 1.0), height / std::max(max_y - min_y, 1.0)) * 0.94;
    }
    const double y_mid = (y_lo + y_hi) / 2.0;
    const double x_mid = (min_x + max_x) / 2.0;
    const double half_w = width / scale / 2.0;
    const double half_h = height / scale / 2.0;
    const int target = std::max(2, static_cast<int>(std::max(width, height) / x_tick_spacing * 1.4));
    const Axis step = nice_axis(0.0, std::max(half_w, half_h) * 2.0, target, false);
    x_axis = {x_mid - half_w, x_mid + half_w, step.step, step.decimals};
    y_axis = {y_mid - half_h, y_mid + half_h, step.step, step.decimals};
  };
  Axis x_axis, y_axis;
  axes_for(options.width - 48.0 - margin_right, x_axis, y_axis);
  Frame frame;
  frame.left = left_margin(y_axis);
  frame.width = options.width - frame.left - margin_right;
  frame.height = height;
  axes_for(frame.width, x_axis, y_axis);
  const double scale = frame.width / (x_axis.hi - x_axis.lo);
  const auto x_of = [&](double v) { return frame.left + (v - x_axis.lo) * scale; };
  const auto y_of = [&](double v) { return frame.top + (v - y_axis.lo) * scale; };  // y grows down

  if (options.y_range) {
    std::uint64_t outside = 0;
    for_each_point([&](double x, double y) {
      outside += x < x_axis.lo || x > x_axis.hi || y < y_axis.lo || y > y_axis.hi;
    });
    if (outside > 0) {
      c.notes.push_back(count_text(outside, "point", "points") +
                        " of the path outside the fixed range: past the plot's edge");
    }
  }
  draw_panel(doc, frame);
  // The y labels read downwards, as the path goes: value axis drawn with y_of.
  std::string grid;
  for (const double tick : axis_ticks(y_axis)) {
    const double y = crisp(y_of(tick));
    point(grid, 'M', frame.left, y);
    grid += 'H';
    coordinate(grid, frame.right());
    doc.text(frame.left - 6.0, y + 3.5, "end", label_colour, value_label(tick, y_axis));
  }
  doc.path(grid, grid_colour, 1.0);
  draw_bottom_axis(doc, frame, x_axis, x_of, true);
  doc.raw(clip_path(frame));
  doc.raw("<g clip-path=\"url(#plot-area)\">\n");
  // A point per half px moved, at most: a path of 40 000 reports stays as long as its drawing needs.
  std::string d;
  std::string dots;
  double last_x = std::numeric_limits<double>::quiet_NaN();
  double last_y = last_x;
  for_each_point([&](double count_x, double count_y) {
    const double x = std::round(x_of(count_x) * 2.0) / 2.0;
    const double y = std::round(y_of(count_y) * 2.0) / 2.0;
    if (x == last_x && y == last_y) return;
    if (options.style == PlotStyle::lines) {
      point(d, d.empty() ? 'M' : 'L', x, y);
    } else {
      point(dots, 'M', x, y);
      dots += "h0";
    }
    last_x = x;
    last_y = y;
  });
  doc.path(d, series_colour, 1.0, style_extra(PlotStyle::lines));
  doc.path(dots, series_colour, 2.5, style_extra(PlotStyle::dots));
  // Where the path starts and ends.
  std::string start;
  point(start, 'M', x_of(0.0), y_of(0.0));
  start += "h0";
  doc.path(start, second_colour, 6.0, style_extra(PlotStyle::dots));
  std::string end;
  point(end, 'M', x_of(end_x), y_of(end_y));
  end += "h0";
  doc.path(end, average_colour, 6.0, style_extra(PlotStyle::dots));
  doc.raw("</g>\n");
  draw_edge(doc, frame);
  c.legend.push_back({"start", second_colour, Swatch::dot});
  c.legend.push_back({"end", average_colour, Swatch::dot});
  draw_footer(doc, frame, options.height, range_text(c.range, reports),
              "x counts (y counts at the left, down)");
  draw_box(doc, frame, c.notes, false, note_colour);
}

}  // namespace

Result<std::string> render_plot(const PlotInput& input, const PlotOptions& options) {
  if (std::optional<std::string> error = option_error(options)) return Error{std::move(*error)};
  std::optional<double> cpi = options.cpi;
  const bool session_cpi =
      !cpi && input.session_cpi && finite(*input.session_cpi) && *input.session_cpi > 0.0;
  if (session_cpi) cpi = input.session_cpi;
  if (needs_cpi(options.type) && !cpi) {
    return Error{"a velocity plot needs a CPI: give --cpi or record with the mouse's DPI known"};
  }
  if (input.reports.empty()) return Error{"no reports to plot"};
  const PlotRange range =
      select_range(input.reports, options.from_ms.value_or(-std::numeric_limits<double>::infinity()),
                   options.to_ms.value_or(std::numeric_limits<double>::infinity()));
  if (range.count == 0) return Error{"no reports in the range"};

  Context c{input, options, range, {}, {}};
  if (input.lost_reports > 0) {
    c.notes.push_back(count_text(input.lost_reports, "earlier report", "earlier reports") +
                      " fell out of the history");
  }
  if (range.went_back > 0) {
    c.notes.push_back(count_text(range.went_back, "report", "reports") +
                      " dated before the one before: drawn at that one's time");
  }
  std::string title(type_title(options.type));
  if (needs_cpi(options.type)) {
    title += " at " + number_text(*cpi, 2) + " CPI (" + (session_cpi ? "the session's DPI" : "given") + ")";
  }

  SvgDocument doc(options.width, options.height, font_size, background_colour);
  if (options.type == PlotType::xy) {
    draw_path_plot(doc, c);
  } else {
    draw_time_plot(doc, c, needs_cpi(options.type) ? m_per_inch / *cpi : 0.0);
  }
  doc.text(12.0, 20.0, "start", title_colour, title, 12.5);
  draw_legend(doc, options.width - margin_right, c.legend);
  return std::move(doc).finish();
}

}  // namespace kestrav::plot
