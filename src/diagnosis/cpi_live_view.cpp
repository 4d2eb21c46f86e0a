/*
 * Builds the live CPI answer on each request. It notes the DPI step seen, copies the tracker's
 * trials and holds each against the step at its end. It then computes the figures and appends them
 * as JSON with the step rows, the run under way and whether counts came from the device. The copy
 * and the step timeline are members, so they last between requests.
 */
#include "diagnosis/cpi_live_view.hpp"

#include <cmath>
#include <vector>

#include "diagnosis/cpi_json.hpp"
#include "util/json_writer.hpp"

namespace kestrav::cpi {

bool LiveView::valid_distance(double distance_mm) noexcept {
  return std::isfinite(distance_mm) && distance_mm > 0.0 && distance_mm <= 10'000.0;
}

void LiveView::answer(TrialTracker& tracker, std::uint64_t now_us, std::optional<std::uint16_t> live_dpi,
                      double distance_mm, bool reset, std::string& out) {
  if (reset) {
    tracker.restart(now_us);
    m_steps = DpiTimeline{};
    m_last_step.reset();
  }
  // Only changes are recorded, so the timeline holds one entry per step switch, not one per
  // request.
  if (live_dpi && live_dpi != m_last_step) {
    m_steps.add(now_us, live_dpi);
    m_last_step = live_dpi;
  }
  tracker.copy(now_us, m_copy);

  std::vector<Trial> trials;
  trials.reserve(m_copy.trials.size());
  for (const TrialCounts& run : m_copy.trials) {
    trials.push_back(make_trial(run, distance_mm, m_steps.at(run.last_us)));
  }
  // A session with no reports at all still counts as device counts, so it reads too_few_trials
  // rather than not_device_counts.
  const bool device_counts = m_copy.counted_reports || !m_copy.uncounted_reports;
  const Figures figures = cpi_figures(std::move(trials), live_dpi, device_counts);

  append_cpi_json_open(out, distance_mm, figures);
  out += ",\"steps\":";
  append_steps_json(out, step_figures(figures.trials));
  out += ",\"moving\":";
  if (m_copy.moving) {
    const Trial moving = make_trial(*m_copy.moving, distance_mm, std::nullopt);
    out += "{\"axis\":\"";
    out += axis_name(moving.axis);
    out += "\",\"counts\":";
    append_json_integer(out, moving.counts);
    out += ",\"off_axis_counts\":";
    append_json_integer(out, moving.off_axis_counts);
    out += ",\"reports\":";
    append_json_integer(out, m_copy.moving->reports);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"device_counts\":";
  out += device_counts ? "true" : "false";
  out += '}';
}

}  // namespace kestrav::cpi
