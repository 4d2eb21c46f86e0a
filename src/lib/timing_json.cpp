#include "lib/timing_json.hpp"

#include "util/json_writer.hpp"

namespace kestrav {
namespace {

void append_us(std::string& out, std::chrono::nanoseconds value) {
  append_json_number(out, std::chrono::duration<double, std::micro>(value).count());
}

// `text` (a key with the punctuation around it), then `value`.
template <class Int>
void append_integer_after(std::string& out, std::string_view text, Int value) {
  out += text;
  append_json_integer(out, value);
}

}  // namespace

void append_interval_us_json(std::string& out, const std::optional<IntervalPercentiles>& intervals) {
  if (!intervals) {
    out += "null";
    return;
  }
  out += "{\"p1\":";
  append_us(out, intervals->p1);
  out += ",\"p50\":";
  append_us(out, intervals->p50);
  out += ",\"p99\":";
  append_us(out, intervals->p99);
  out += ",\"p999\":";
  append_us(out, intervals->p999);
  out += ",\"max\":";
  append_us(out, intervals->max);
  out += '}';
}

void append_timing_json(std::string& out, const TimingFigures& figures, const LiveTimingContext* live) {
  const IntervalStats& stats = figures.intervals;
  append_integer_after(out, "{\"reports\":", stats.reports);
  out += ",\"span_us\":";
  append_us(out, stats.span);
  out += ",\"rate_hz\":";
  append_json_number(out, stats.rate_hz);
  append_integer_after(out, ",\"nearest_rate\":", stats.nearest_rate);
  out += ",\"interval_us\":";
  append_interval_us_json(out, stats.intervals);
  out += ",\"one_percent_low_hz\":";
  append_json_number(out, figures.one_percent_low_hz);
  append_integer_after(out, ",\"gaps\":", figures.gaps);
  out += ",\"mode_switches\":[";
  for (std::size_t i = 0; i < figures.mode_switches.size(); ++i) {
    const ModeSwitch& change = figures.mode_switches[i];
    if (i > 0) out += ',';
    out += "{\"t_us\":";
    append_us(out, change.at);
    append_integer_after(out, ",\"from\":", change.from);
    append_integer_after(out, ",\"to\":", change.to);
    out += '}';
  }
  out += "],\"verdict\":";
  append_json_string(out, verdict_code(figures.verdict));
  if (live != nullptr) {
    out += ",\"histogram\":{\"min_us\":";
    append_json_number(out, histogram_min_us);
    append_integer_after(out, ",\"bins_per_decade\":", bins_per_decade);
    out += ",\"counts\":[";
    for (std::size_t i = 0; i < figures.histogram.size(); ++i) {
      if (i > 0) out += ',';
      append_json_integer(out, figures.histogram[i]);
    }
    out += "]},\"time_source\":";
    append_json_string(out, time_source_code(live->source));
    append_integer_after(out, ",\"dropped\":", live->dropped);
    append_integer_after(out, ",\"window_s\":", live->window.count());
  }
  out += '}';
}

}  // namespace kestrav
