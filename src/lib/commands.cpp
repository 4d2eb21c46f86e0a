/*
 * Runs page commands against the app state: route_command finds the name in a fixed table,
 * requires an object of arguments and calls the row's handler with a CommandCall bundling state,
 * window, arguments, time, reusable buffers and the output string. Handlers append one JSON answer
 * or return an error, and on error the output is cut back so no half answer remains.
 */
#include "lib/commands.hpp"

#include <array>

#include "lib/input_faults_json.hpp"
#include "lib/session_recorder.hpp"
#include "lib/snapshot_json.hpp"
#include "lib/timing_json.hpp"

namespace kestrav {

void set_capture_enabled(AppState& state, bool enabled, TimePoint now) {
  state.capture->set_enabled(enabled, now);
}

void clear_capture(AppState& state) {
  state.capture->clear();
}

Status append_capture_snapshot(AppState& state, WindowGeometry& window, TimePoint now,
                               SnapshotBuffers& buffers, std::string& out) {
  // The window first: a failed snapshot must not hand over (and so lose) the pending points.
  auto position = window.inner_position();
  if (!position) return Error{"failed to read window position: " + position.error()};
  auto scale = window.scale_factor();
  if (!scale) return Error{"failed to read window scale factor: " + scale.error()};

  // The DPI before the reading: a recording's reading line, made inside take_reading, holds what this
  // snapshot uses.
  const DpiReading dpi = read_dpi_state(*state.dpi);
  if (state.recorder) {
    state.recorder->note_reading(
        {position.value().first, position.value().second, scale.value(), dpi.dpi, dpi.connected});
  }
  // The spare vector serves as the reading's point storage and is taken back from the reading
  // below, so its storage can serve the next snapshot.
  CaptureReading reading = state.capture->take_reading(now, std::move(buffers.spare_points));
  append_snapshot_json(out, reading, {position.value().first, position.value().second, scale.value()},
                       dpi.dpi, dpi.connected);
  buffers.spare_points = std::move(reading.points);
  return Status::success();
}

Status get_capture_snapshot(AppState& state, WindowGeometry& window, TimePoint now,
                            SnapshotBuffers& buffers) {
  // Unlike run_get_capture_snapshot, this replaces the previous JSON instead of appending to it.
  buffers.json.clear();
  return append_capture_snapshot(state, window, now, buffers, buffers.json);
}

void get_timing_stats(AppState& state, TimePoint now, SnapshotBuffers& buffers, std::string& out) {
  // timing_reports is scratch storage handed through; the JSON carries the window, source and drop
  // count beside the figures.
  const LiveTiming live = state.capture->timing(now, buffers.timing_reports);
  const LiveTimingContext context{live.window, live.source, live.dropped};
  append_timing_json(out, live.figures, &context);
}

// For example, ("get_cpi_trials", "reset must be a boolean") gives "invalid arguments for command
// get_cpi_trials: reset must be a boolean".
std::string invalid_arguments(std::string_view command, std::string_view what) {
  return "invalid arguments for command " + std::string(command) + ": " + std::string(what);
}

namespace {

Status run_set_capture_enabled(CommandCall& call) {
  const JsonValue* enabled = call.args.find("enabled");
  if (enabled == nullptr)
    return Error{invalid_arguments("set_capture_enabled", "missing required key enabled")};
  const auto value = enabled->as_bool();
  if (!value) {
    return Error{invalid_arguments(
        "set_capture_enabled",
        "enabled must be a boolean, got " + std::string(JsonValue::kind_name(enabled->kind())))};
  }
  set_capture_enabled(call.state, *value, call.now);
  // Commands with no result answer the JSON literal null.
  call.out += "null";
  return Status::success();
}

Status run_get_capture_snapshot(CommandCall& call) {
  return append_capture_snapshot(call.state, call.window, call.now, call.buffers, call.out);
}

Status run_clear_capture(CommandCall& call) {
  clear_capture(call.state);
  call.out += "null";
  return Status::success();
}

Status run_get_timing_stats(CommandCall& call) {
  get_timing_stats(call.state, call.now, call.buffers, call.out);
  return Status::success();
}

// {"distance_mm": mm, "reset": bool (optional)}: the CPI trials since the view opened (cpi_live_view.hpp).
Status run_get_cpi_trials(CommandCall& call) {
  const JsonValue* distance = call.args.find("distance_mm");
  // An absent key and a non-numeric value both end as nothing and share the range error.
  const std::optional<double> mm = distance != nullptr ? distance->as_double() : std::nullopt;
  if (!mm || !cpi::LiveView::valid_distance(*mm)) {
    return Error{invalid_arguments("get_cpi_trials", "distance_mm must be a number above 0 and up to 10000")};
  }
  const JsonValue* reset = call.args.find("reset");
  // reset is optional and false when absent; only a present non-boolean is refused.
  const std::optional<bool> restart = reset != nullptr ? reset->as_bool() : std::optional<bool>(false);
  if (!restart) return Error{invalid_arguments("get_cpi_trials", "reset must be a boolean")};
  const auto since_start =
      std::chrono::duration_cast<std::chrono::microseconds>(call.now - call.state.capture->started());
  // A now before the capture's start gives a negative count, clamped to 0 so the unsigned
  // conversion cannot wrap.
  const std::uint64_t now_us = since_start.count() > 0 ? static_cast<std::uint64_t>(since_start.count()) : 0;
  // The trials, the current DPI, the distance and the reset flag go to the view kept in the
  // buffers, which writes its answer into out.
  call.buffers.cpi_view.answer(call.state.capture->cpi_trials(), now_us, read_dpi_state(*call.state.dpi).dpi,
                               *mm, *restart, call.out);
  return Status::success();
}

Status run_get_capture_devices(CommandCall& call) {
  // With no lister set, a fixed answer with no rules and no devices is given, and it succeeds.
  if (!call.state.capture_devices) {
    call.out += R"({"rules":null,"devices":[]})";
    return Status::success();
  }
  return call.state.capture_devices(call.out);
}

// Chatter and wheel blips since the last clear, with where the button times come from.
Status run_get_input_faults(CommandCall& call) {
  const CaptureState& capture = *call.state.capture;
  append_input_faults_json(call.out, capture.input_faults(), capture.button_source());
  return Status::success();
}

// Adding a row means raising the array's size of 10 to match.
constexpr std::array<CommandRow, 10> commands = {{
    {"set_capture_enabled", run_set_capture_enabled},
    {"get_capture_snapshot", run_get_capture_snapshot},
    {"clear_capture", run_clear_capture},
    {"get_timing_stats", run_get_timing_stats},
    {"get_input_faults", run_get_input_faults},
    {"get_cpi_trials", run_get_cpi_trials},
    {"get_capture_devices", run_get_capture_devices},
    {"get_plot", run_get_plot},
    {"save_plot", run_save_plot},
    {"get_save_result", run_get_save_result},
}};

}  // namespace

std::span<const CommandRow> command_table() noexcept {
  return commands;
}

Status route_command(AppState& state, WindowGeometry& window, std::string_view command, const JsonValue& args,
                     TimePoint now, SnapshotBuffers& buffers, std::string& out) {
  const CommandRow* row = nullptr;
  // A linear scan over the rows; the names are distinct, so at most one matches.
  for (const CommandRow& candidate : commands) {
    if (candidate.name == command) row = &candidate;
  }
  if (row == nullptr) return Error{"unknown command: " + std::string(command)};
  // Every command takes an object, even one with no keys; anything else is refused before a
  // handler runs.
  if (args.kind() != JsonValue::Kind::object) {
    return Error{invalid_arguments(
        command, "expected an object, got " + std::string(JsonValue::kind_name(args.kind())))};
  }
  // out may already hold earlier text; only what this call appended is cut on failure.
  const std::size_t before = out.size();
  CommandCall call{state, window, args, now, buffers, out};
  Status status = row->run(call);
  if (!status) out.resize(before);
  return status;
}

}  // namespace kestrav
