// A live session recorded while a capture thread and a command thread race on the store, replayed: the
// snapshots must come back byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/commands.hpp"
#include "lib/session_recorder.hpp"
#include "raw_input/pointer_input.hpp"
#include "replay.hpp"

namespace kestrav::cli {
namespace {

class FixedWindow final : public WindowGeometry {
 public:
  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override { return std::pair{17, -4}; }
  Result<double> scale_factor() override { return 1.5; }
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The capture thread presses and releases (the clear gesture among them), moves, reports with and without
// counts and turns the wheels; the command thread takes snapshots, clears, and switches
// capture off and on. Every operation of one thread may land between any two of the other's.
TEST(RecordedSession, ReplaysToTheSnapshotsThePageReceived) {
  const auto path = std::filesystem::temp_directory_path() / "kestrav-record-replay-test.jsonl";
  auto store = std::make_shared<CaptureState>(CaptureClock::now());
  auto opened = SessionRecorder::open(path.string(), true, store->started(), CaptureClock::now, {});
  ASSERT_TRUE(opened.ok()) << opened.error();
  std::shared_ptr<SessionRecorder> recorder = std::move(opened).value();
  store->set_observer(recorder.get());
  auto writer = start_session_writer(recorder);
  ASSERT_TRUE(writer.ok()) << writer.error();

  std::atomic<bool> stop{false};
  std::thread capture([&] {
    CaptureState& s = *store;
    for (std::int32_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
      const auto button = static_cast<MouseButton>(i % 5);
      input_button(s, button, i % 2 == 0 ? ButtonAction::press : ButtonAction::release, CaptureClock::now());
      input_position(s, i % 1000, -(i % 700));
      input_motion(s, i % 3 - 1, 1, CaptureClock::now());
      input_report(s, CaptureClock::now());
      if (i % 7 == 0) input_wheel(s, i % 14 == 0 ? 120 : -240, CaptureClock::now());
      if (i % 11 == 0) input_horizontal_wheel(s, 120, CaptureClock::now());
      // About 50 000 operations a second: several 8 kHz mice, well within what the writer keeps up with.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });

  AppState app{store, std::make_shared<DpiState>(), recorder};
  FixedWindow window;
  SnapshotBuffers buffers;
  std::vector<std::string> received;
  for (int n = 0; n < 400; ++n) {
    const TimePoint now = whole_microseconds(*store, CaptureClock::now());
    if (n % 97 == 0) app.dpi->set({static_cast<std::uint16_t>(400 + n), n % 2 == 0});
    if (n % 53 == 0) clear_capture(app);
    if (n % 120 == 60) set_capture_enabled(app, false, now);
    if (n % 120 == 70) set_capture_enabled(app, true, now);
    ASSERT_TRUE(get_capture_snapshot(app, window, now, buffers));
    received.push_back(buffers.json);
    std::this_thread::sleep_for(std::chrono::microseconds(700));
  }
  stop = true;
  capture.join();
  ASSERT_TRUE(writer.value()->stop(std::chrono::seconds(2)));
  store->set_observer(nullptr);
  recorder->finish();

  std::ifstream file(path, std::ios::binary);
  std::ostringstream out, err;
  ASSERT_EQ(run_replay(file, out, err), 0) << err.str();
  EXPECT_EQ(err.str(), "") << "nothing was lost";
  const std::vector<std::string> replayed = split_lines(out.str());
  ASSERT_EQ(replayed.size(), received.size());
  std::size_t with_points = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    ASSERT_EQ(replayed[i], received[i]) << "snapshot " << i;
    if (!received[i].starts_with(R"({"points":[])")) ++with_points;
  }
  EXPECT_GT(with_points, received.size() / 2) << "the capture thread hardly ran";
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kestrav::cli
