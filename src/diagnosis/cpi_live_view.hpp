// The page's guided CPI measurement on the host's side: the trials the tracker saw since the view was opened
// (or reset), each held against the DPI step the host saw live when it ended, answered as JSON.
//
// The command thread's own (the page's get_cpi_trials): it keeps the steps it saw at each request, so a
// trial is held against the step of the last request at or before its end. Time is an argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diagnosis/cpi_measure.hpp"
#include "diagnosis/cpi_trial_tracker.hpp"

namespace kestrav::cpi {

class LiveView {
 public:
  // A length the view takes, in mm: above 0, up to 10 m.
  static bool valid_distance(double distance_mm) noexcept;

  // With `reset`, restarts `tracker` and forgets the steps seen. Notes `live_dpi` at `now_us` (µs on the
  // store's time line) and appends to `out` the object of cpi_json.hpp for the trials since, against
  // `live_dpi`, followed by
  //   "steps":[{"dpi","trials","mean","deviation_percent"},...]  one row per step the trials were made at,
  //   "moving":{"axis","counts","off_axis_counts","reports"}|null the run under way,
  //   "device_counts":bool                                       false when reports came without counts.
  void answer(TrialTracker& tracker, std::uint64_t now_us, std::optional<std::uint16_t> live_dpi,
              double distance_mm, bool reset, std::string& out);

 private:
  TrialTracker::Copy m_copy;
  DpiTimeline m_steps;
  std::optional<std::uint16_t> m_last_step;
};

}  // namespace kestrav::cpi
