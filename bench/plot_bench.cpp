// A plot of 40 000 reports (40 s at 1 kHz, or 5 s at 8 kHz: the page's longest live range at 8 kHz holds
// 60 s of them), against the renderer's obvious alternative measured in the same run: every report drawn as
// its own segment, with no px columns, as a plotting script would. Both map the same values on the same
// axes; the alternative leaves out the ticks, the notes and the interval box, so it is a floor for its kind.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "plot/plot.hpp"

namespace kestrav::plot {
namespace {

constexpr std::size_t report_count = 40'000;

// 1 kHz with a little jitter, the hand moving in strokes: counts rise and fall, change direction each
// 400 ms, and one 8 ms stall.
const std::vector<PlotReport>& session() {
  static const std::vector<PlotReport> reports = [] {
    std::vector<PlotReport> out;
    out.reserve(report_count);
    std::int64_t at = 0;
    for (std::size_t i = 0; i < report_count; ++i) {
      const double phase = static_cast<double>(i % 400) / 400.0;
      const auto speed = static_cast<std::int32_t>(std::lround(40.0 * std::sin(phase * 3.14159265358979)));
      const std::int32_t sign = (i / 400) % 2 ? -1 : 1;
      out.push_back({at, sign * speed, static_cast<std::int32_t>(i % 7) - 3, true});
      at += i == 20'000 ? 8000 : 1000 + static_cast<std::int64_t>((i * 7919) % 41) - 20;
    }
    return out;
  }();
  return reports;
}

void render(benchmark::State& state, PlotType type) {
  PlotInput input;
  input.reports = session();
  input.session_cpi = 1600;
  input.time_source = TimeSource::device;
  PlotOptions options;
  options.type = type;
  options.average_ms = 8;
  std::size_t bytes = 0;
  for (auto _ : state) {
    Result<std::string> svg = render_plot(input, options);
    bytes = svg.value().size();
    benchmark::DoNotOptimize(svg);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}

void append(std::string& out, double value) {
  char text[32];
  out.append(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr);
}

// Every report's interval as its own <line> from the previous report's point: 40 000 elements.
std::string naive_interval_plot(const std::vector<PlotReport>& reports, int width, int height) {
  const double span_ms = static_cast<double>(reports.back().at_us - reports.front().at_us) / 1000.0;
  double highest = 0.0;
  for (std::size_t i = 1; i < reports.size(); ++i) {
    highest = std::max(highest, static_cast<double>(reports[i].at_us - reports[i - 1].at_us) / 1000.0);
  }
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\">\n";
  double last_x = 0.0, last_y = height;
  for (std::size_t i = 1; i < reports.size(); ++i) {
    const double ms = static_cast<double>(reports[i].at_us - reports[i - 1].at_us) / 1000.0;
    const double x = static_cast<double>(reports[i].at_us - reports.front().at_us) / 1000.0 / span_ms * width;
    const double y = height - ms / highest * height;
    out += "<line x1=\"";
    append(out, last_x);
    out += "\" y1=\"";
    append(out, last_y);
    out += "\" x2=\"";
    append(out, x);
    out += "\" y2=\"";
    append(out, y);
    out += "\" stroke=\"#42f58d\"/>\n";
    last_x = x;
    last_y = y;
  }
  out += "</svg>\n";
  return out;
}

void BM_Interval(benchmark::State& state) {
  render(state, PlotType::interval);
}
void BM_Xycount(benchmark::State& state) {
  render(state, PlotType::xycount);
}
void BM_Xyvelocity(benchmark::State& state) {
  render(state, PlotType::xyvelocity);
}
void BM_Xy(benchmark::State& state) {
  render(state, PlotType::xy);
}
void BM_NaiveIntervalEverySegment(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string svg = naive_interval_plot(session(), 960, 540);
    bytes = svg.size();
    benchmark::DoNotOptimize(svg);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_Interval)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xycount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xyvelocity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveIntervalEverySegment)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrav::plot
