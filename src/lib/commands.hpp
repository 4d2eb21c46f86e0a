// The page's commands, independent of the shell that carries them.
//
// A shell decodes the page's call into a command name and a JSON argument text, asks route_command, and
// resolves the page's Promise with `json` or rejects it with `error`. Called on whichever thread the shell
// runs commands on (the event-loop thread for both shells).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/app_state.hpp"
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
};

struct CommandResult {
  bool ok = false;
  // The result as JSON text when ok ("null" for commands without a result). It points into the
  // SnapshotBuffers of the call (or a literal) and stays valid until their next use.
  std::string_view json;
  std::string error;  // the error text when not ok
};

// Reused between snapshots so that a steady stream of polls allocates nothing.
struct SnapshotBuffers {
  std::string json;
  std::vector<CapturePoint> spare_points;
  TimingWindow::Copy timing_reports;  // get_timing_stats' copy of the window
};

void set_capture_enabled(AppState& state, bool enabled, TimePoint now);
void clear_capture(AppState& state);
// Writes the snapshot JSON into `buffers.json` (replacing its content). On a window error it returns the
// error text and leaves the store untouched, so its pending points come with the next successful snapshot.
Status get_capture_snapshot(AppState& state, WindowGeometry& window, TimePoint now, SnapshotBuffers& buffers);
// Writes the timing figures of the last seconds' reports at `now`, in their live JSON form
// (timing_json.hpp), into `buffers.json`. The store is only read: the snapshot is unaffected.
void get_timing_stats(AppState& state, TimePoint now, SnapshotBuffers& buffers);

// Routes one call from the page. `args_json` is the JSON object of named arguments (empty means {}).
// Unknown names and malformed arguments are refused with the shell's own error texts.
CommandResult route_command(AppState& state, WindowGeometry& window, std::string_view command,
                            std::string_view args_json, TimePoint now, SnapshotBuffers& buffers);

}  // namespace kestrav
