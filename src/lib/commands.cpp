#include "lib/commands.hpp"

#include "lib/session_recorder.hpp"
#include "lib/snapshot_json.hpp"
#include "lib/timing_json.hpp"
#include "util/json_reader.hpp"

namespace kestrav {

void set_capture_enabled(AppState& state, bool enabled, TimePoint now) {
  state.capture->set_enabled(enabled, now);
}

void clear_capture(AppState& state) {
  state.capture->clear();
}

Status get_capture_snapshot(AppState& state, WindowGeometry& window, TimePoint now,
                            SnapshotBuffers& buffers) {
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
  CaptureReading reading = state.capture->take_reading(now, std::move(buffers.spare_points));
  write_snapshot_json(buffers.json, reading, {position.value().first, position.value().second, scale.value()},
                      dpi.dpi, dpi.connected);
  buffers.spare_points = std::move(reading.points);
  return Status::success();
}

void get_timing_stats(AppState& state, TimePoint now, SnapshotBuffers& buffers) {
  const LiveTiming live = state.capture->timing(now, buffers.timing_reports);
  const LiveTimingContext context{live.window, live.source, live.dropped};
  buffers.json.clear();
  append_timing_json(buffers.json, live.figures, &context);
}

namespace {

CommandResult ok(std::string_view json) {
  return {true, json, {}};
}
CommandResult refused(std::string error) {
  return {false, {}, std::move(error)};
}

// The arguments object, or the shell's argument error.
Result<JsonValue> decode_args(std::string_view command, std::string_view args_json) {
  if (args_json.empty()) args_json = "{}";
  auto args = parse_json(args_json);
  if (!args) return Error{"invalid arguments for command " + std::string(command) + ": " + args.error()};
  if (args.value().kind() != JsonValue::Kind::object) {
    return Error{"invalid arguments for command " + std::string(command) + ": expected an object, got " +
                 std::string(JsonValue::kind_name(args.value().kind()))};
  }
  return args;
}

}  // namespace

CommandResult route_command(AppState& state, WindowGeometry& window, std::string_view command,
                            std::string_view args_json, TimePoint now, SnapshotBuffers& buffers) {
  const bool known = command == "set_capture_enabled" || command == "get_capture_snapshot" ||
                     command == "clear_capture" || command == "get_timing_stats";
  if (!known) return refused("unknown command: " + std::string(command));

  auto args = decode_args(command, args_json);
  if (!args) return refused(args.error());

  if (command == "set_capture_enabled") {
    const JsonValue* enabled = args.value().find("enabled");
    if (enabled == nullptr) {
      return refused("invalid arguments for command set_capture_enabled: missing required key enabled");
    }
    const auto value = enabled->as_bool();
    if (!value) {
      return refused("invalid arguments for command set_capture_enabled: enabled must be a boolean, got " +
                     std::string(JsonValue::kind_name(enabled->kind())));
    }
    set_capture_enabled(state, *value, now);
    return ok("null");
  }
  if (command == "clear_capture") {
    clear_capture(state);
    return ok("null");
  }
  if (command == "get_timing_stats") {
    get_timing_stats(state, now, buffers);
    return ok(buffers.json);
  }
  Status status = get_capture_snapshot(state, window, now, buffers);
  if (!status) return refused(status.error());
  return ok(buffers.json);
}

}  // namespace kestrav
