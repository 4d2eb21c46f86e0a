// The page's plot commands: get_plot draws the report history (report_history.hpp) with the plot renderer
// (plot/plot.hpp); save_plot writes the last plot, or the page's PNG drawing of it, to a file the user
// chooses in the main window's save dialog; get_save_result tells how that went.
//
// Threads: the command thread (the shell's event loop), as every command; the save dialog's answer and the
// file's write come later on the same thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plot/plot.hpp"
#include "raw_input/report_history.hpp"
#include "util/result.hpp"

namespace kestrav {

struct CommandCall;

// Saves asked for by save_plot, by ticket. Shared with the save dialog's callback, which may come after the
// command's buffers are gone.
class PlotSaves {
 public:
  enum class State : std::uint8_t { pending, saved, cancelled, failed };
  struct Outcome {
    State state = State::pending;
    std::string path;   // saved: where
    std::string error;  // failed: why
  };
  // Tickets kept: a page polls its own save, the last one, so older ones may be forgotten.
  static constexpr std::size_t kept = 64;

  std::uint64_t open();
  void finish(std::uint64_t ticket, Outcome outcome);
  // Nothing for a ticket never handed out or long forgotten.
  std::optional<Outcome> find(std::uint64_t ticket) const;

 private:
  std::uint64_t m_next = 1;
  std::map<std::uint64_t, Outcome> m_outcomes;
};

// Reused between plots so that steady polling allocates little.
struct PlotBuffers {
  ReportHistory::Copy history;
  std::vector<plot::PlotReport> reports;
  std::vector<plot::PlotMark> marks;
  std::string svg;                       // the last SVG get_plot answered (save_plot's "svg")
  std::optional<plot::PlotType> type;    // its type; nothing while there is none
  std::shared_ptr<PlotSaves> saves = std::make_shared<PlotSaves>();
};

// From `buffers.history`: the reports made at most `range_s` (up to a day) before the latest one (all
// without a range), each kept by its own time (several mice: times need not increase), and the marks from
// then on, into `buffers.reports` and `buffers.marks`. Returns the events dropped between the first report
// kept and the last one.
std::uint64_t cut_plot_run(PlotBuffers& buffers, std::optional<double> range_s);

// "kestrav-interval-2026-12-17.png": the save dialog's suggested name.
std::string default_plot_file_name(plot::PlotType type, std::string_view local_date, std::string_view extension);

// Writes `bytes` to `path`, replacing a regular file there (the save dialog asked before overwriting); a
// write that fails removes what it began, so no half file stays. Never follows a link.
Status write_plot_file(const std::string& path, std::string_view bytes);

Status run_get_plot(CommandCall& call);
Status run_save_plot(CommandCall& call);
Status run_get_save_result(CommandCall& call);

}  // namespace kestrav
