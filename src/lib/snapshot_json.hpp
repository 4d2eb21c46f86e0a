// The capture snapshot's wire form: compact JSON, keys in a fixed order, integers in plain decimal, floats in
// the shortest text that reads back to the same value, non-finite floats as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "raw_input/capture_state.hpp"

namespace kestrav {

struct SnapshotWindow {
  std::int32_t x = 0;  // client-area origin, physical screen pixels
  std::int32_t y = 0;
  double scale_factor = 1.0;
};

// Replaces `out`'s content with the snapshot of `reading`, window geometry and DPI reading. `out` keeps its
// room between calls.
void write_snapshot_json(std::string& out, const CaptureReading& reading, const SnapshotWindow& window,
                         std::optional<std::uint16_t> dpi, bool dpi_connected);
// The same, appended after what `out` holds (the reply envelope the bridge has begun).
void append_snapshot_json(std::string& out, const CaptureReading& reading, const SnapshotWindow& window,
                          std::optional<std::uint16_t> dpi, bool dpi_connected);

}  // namespace kestrav
