// A host for the page's commands in tests: the stores, a window whose geometry and save dialog the test
// sets, the reused buffers, and a call that checks the reply's envelope is kept.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/commands.hpp"
#include "util/json_reader.hpp"

namespace kestrav::test {

inline TimePoint at_ms(std::int64_t ms) {
  return TimePoint{} + std::chrono::milliseconds(ms);
}

class FakeWindow final : public WindowGeometry {
 public:
  // The save dialog: each request is kept, and its answer waits until the test gives it (as the dialog
  // answers after the command returned).
  void choose_save_path(shell::SaveDialogRequest request,
                        std::function<void(shell::SaveDialogResult)> done) override {
    dialogs.push_back(std::move(request));
    pending_dialog = std::move(done);
  }
  std::vector<shell::SaveDialogRequest> dialogs;
  std::function<void(shell::SaveDialogResult)> pending_dialog;

  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override {
    if (!position_error.empty()) return Error{position_error};
    return std::pair{x, y};
  }
  Result<double> scale_factor() override {
    if (!scale_error.empty()) return Error{scale_error};
    return scale;
  }
  std::int32_t x = -1280, y = 24;
  double scale = 2.0;
  std::string position_error, scale_error;
};

// A call's outcome: `json` is what the command appended after the envelope the caller had begun.
struct CommandResult {
  bool ok = false;
  std::string json;
  std::string error;
};

struct Host {
  AppState state{std::make_shared<CaptureState>(at_ms(0)), std::make_shared<DpiState>()};
  FakeWindow window;
  SnapshotBuffers buffers;

  // `args` is parsed here, as the bridge parses the page's call; "" stands for a call without arguments.
  CommandResult call(std::string_view command, std::string_view args = "{}", std::int64_t ms = 1) {
    auto parsed = parse_json(args.empty() ? "{}" : args);
    EXPECT_TRUE(parsed.ok()) << args;
    const std::string envelope = R"({"id":1,"ok":true,"value":)";
    std::string out = envelope;
    const Status status = route_command(state, window, command, parsed.ok() ? parsed.value() : JsonValue{},
                                        at_ms(ms), buffers, out);
    EXPECT_EQ(out.substr(0, envelope.size()), envelope) << "the envelope is kept";
    if (!status.ok()) {
      EXPECT_EQ(out, envelope) << "a refused call appends nothing";
      return {false, {}, status.error()};
    }
    return {true, out.substr(envelope.size()), {}};
  }
  JsonValue snapshot(std::int64_t ms = 1) {
    const CommandResult r = call("get_capture_snapshot", "{}", ms);
    EXPECT_TRUE(r.ok) << r.error;
    auto parsed = parse_json(r.json);
    EXPECT_TRUE(parsed.ok());
    return parsed.ok() ? std::move(parsed).value() : JsonValue{};
  }
};

}  // namespace kestrav::test
