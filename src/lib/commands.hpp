// The page's commands, independent of the shell that carries them.
//
// The bridge parses the page's call once and hands route_command the command's name and its parsed
// arguments; the command appends its JSON result to the reply the bridge is building, so a snapshot's text
// is written once, into a buffer the shell reuses from one poll to the next. Called on whichever thread the
// shell runs commands on (the event-loop thread for both shells).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnosis/cpi_live_view.hpp"
#include "lib/app_state.hpp"
#include "lib/plot_commands.hpp"
#include "shell/shell.hpp"  // the save dialog's request and answer (types only)
#include "util/json_reader.hpp"
#include "util/result.hpp"

namespace kestrav {

// What the shell knows about the main window, asked at the time of a snapshot. Each query may fail with the
// windowing system's own text.
class WindowGeometry {
 public:
  virtual ~WindowGeometry() = default;
  // Top-left corner of the client area in physical screen pixels.
  virtual Result<std::pair<std::int32_t, std::int32_t>> inner_position() = 0;
  // Physical pixels per logical pixel.
  virtual Result<double> scale_factor() = 0;
  // Shows the window's save dialog once the current command has returned (so no command is on the stack
  // while it runs); `done` runs later, once, on the command thread. Without a dialog: an error at once.
  virtual void choose_save_path(shell::SaveDialogRequest request,
                                std::function<void(shell::SaveDialogResult)> done) {
    (void)request;
    done(Error{"this window has no save dialog"});
  }
};

// Reused between snapshots so that a steady stream of polls allocates nothing.
struct SnapshotBuffers {
  std::string json;  // get_capture_snapshot's text (the replay tool's); the page's calls write into the reply
  std::vector<CapturePoint> spare_points;
  TimingWindow::Copy timing_reports;  // get_timing_stats' copy of the window
  cpi::LiveView cpi_view;             // get_cpi_trials' trials and the steps seen since the view opened
  PlotBuffers plot;                   // get_plot's copy of the history and its last SVG; save_plot's tickets
};

void set_capture_enabled(AppState& state, bool enabled, TimePoint now);
void clear_capture(AppState& state);
// Appends the snapshot JSON to `out`. On a window error it returns the error text, leaves `out` and the store
// untouched, so the pending points come with the next successful snapshot.
Status append_capture_snapshot(AppState& state, WindowGeometry& window, TimePoint now,
                               SnapshotBuffers& buffers, std::string& out);
// The same into `buffers.json`, replacing its content.
Status get_capture_snapshot(AppState& state, WindowGeometry& window, TimePoint now, SnapshotBuffers& buffers);
// Appends the timing figures of the last seconds' reports at `now`, in their live JSON form
// (timing_json.hpp), to `out`. The store is only read: the snapshot is unaffected.
void get_timing_stats(AppState& state, TimePoint now, SnapshotBuffers& buffers, std::string& out);

// "invalid arguments for command NAME: WHAT", the refusal of arguments every command words alike.
std::string invalid_arguments(std::string_view command, std::string_view what);

// One call as a command sees it. `args` is the parsed arguments object; `out` the reply being built, to
// which the command appends its JSON result (and nothing when it fails).
struct CommandCall {
  AppState& state;
  WindowGeometry& window;
  const JsonValue& args;
  TimePoint now;
  SnapshotBuffers& buffers;
  std::string& out;
};

// The page's commands: one row each, the only place a command is named.
struct CommandRow {
  std::string_view name;
  Status (*run)(CommandCall& call);
};
std::span<const CommandRow> command_table() noexcept;

// Routes one call from the page: appends the result to `out` ("null" for commands without one) or returns
// the error text with `out` as it was. Unknown names and arguments that are no object are refused with the
// shell's own error texts; unknown argument names are ignored.
Status route_command(AppState& state, WindowGeometry& window, std::string_view command, const JsonValue& args,
                     TimePoint now, SnapshotBuffers& buffers, std::string& out);

}  // namespace kestrav
