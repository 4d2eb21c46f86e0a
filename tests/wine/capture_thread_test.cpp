// The capture thread under Wine: a separate injector process sends mouse input with SendInput; the low-level
// hook and raw input deliver it to the thread, and the store must hold exactly what was injected, in order.
#include "raw_input/capture_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>
//
#include "injection_plan.hpp"

namespace kestrav {
namespace {

using namespace std::chrono_literals;

struct Expected {
  std::vector<CapturePoint> points;
  CaptureMetrics metrics;
};

// What the store must hold after `inputs`, starting with the cursor at (x, y) and a freshly reset store.
Expected simulate(std::int32_t x, std::int32_t y, const std::vector<INPUT>& inputs) {
  Expected e;
  CaptureMetrics& m = e.metrics;
  bool has_point = false;
  auto add_point = [&] {
    CapturePoint p{has_point ? x - m.position.first : 0, has_point ? y - m.position.second : 0, x, y,
                   m.buttons};
    e.points.push_back(p);
    has_point = true;
    m.position = {x, y};
    m.max_x = std::max(m.max_x, std::abs(x));
    m.max_y = std::max(m.max_y, std::abs(y));
  };
  auto wheel = [](std::int32_t& delta, std::uint64_t& positive, std::uint64_t& negative, DWORD data) {
    const int notches = static_cast<std::int16_t>(data) / 120;
    delta += notches;
    (notches > 0 ? positive : negative) += static_cast<std::uint64_t>(std::abs(notches));
  };
  for (const INPUT& input : inputs) {
    const MOUSEINPUT& mi = input.mi;
    ButtonStates& held = m.buttons;
    ButtonCounts& c = m.button_counts;
    switch (mi.dwFlags) {
      case MOUSEEVENTF_MOVE:
        x += mi.dx;
        y += mi.dy;
        break;
      case MOUSEEVENTF_LEFTDOWN:
        held.left = true;
        ++c.left_down;
        break;
      case MOUSEEVENTF_LEFTUP:
        held.left = false;
        ++c.left_up;
        break;
      case MOUSEEVENTF_RIGHTDOWN:
        held.right = true;
        ++c.right_down;
        break;
      case MOUSEEVENTF_RIGHTUP:
        held.right = false;
        ++c.right_up;
        break;
      case MOUSEEVENTF_MIDDLEDOWN:
        held.middle = true;
        ++c.middle_down;
        break;
      case MOUSEEVENTF_MIDDLEUP:
        held.middle = false;
        ++c.middle_up;
        break;
      case MOUSEEVENTF_XDOWN:
        (mi.mouseData == XBUTTON1 ? held.x1 : held.x2) = true;
        ++(mi.mouseData == XBUTTON1 ? c.x1_down : c.x2_down);
        break;
      case MOUSEEVENTF_XUP:
        (mi.mouseData == XBUTTON1 ? held.x1 : held.x2) = false;
        ++(mi.mouseData == XBUTTON1 ? c.x1_up : c.x2_up);
        break;
      case MOUSEEVENTF_WHEEL:
        wheel(m.wheel_delta, m.wheel_up_count, m.wheel_down_count, mi.mouseData);
        continue;
      case MOUSEEVENTF_HWHEEL:
        wheel(m.side_wheel_delta, m.side_wheel_right_count, m.side_wheel_left_count, mi.mouseData);
        continue;
      default:
        ADD_FAILURE() << "plan holds an event the test cannot predict";
        continue;
    }
    add_point();
  }
  return e;
}

class CaptureThread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // NOTE: seen with Wine 8: once another program's window has come and gone (the shell tests), raw input
    // no longer reaches a background process's RIDEV_INPUTSINK window, while the hook still sees everything.
    // A window of this process in the foreground keeps the test independent of what ran before. Real
    // Windows delivers to the sink whatever has the focus.
    s_foreground = CreateWindowExW(0, L"STATIC", L"capture test", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 64, 64,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(s_foreground);
    s_store = std::make_shared<CaptureState>(CaptureClock::now());
    Result<std::unique_ptr<Worker>> started = start_capture(s_store);
    ASSERT_TRUE(started.ok()) << started.error();
    s_worker = std::move(started).value();
    ASSERT_EQ(hook_capture_state.load(), s_store.get());
    // The hook is in place once a move sent from here reaches the store.
    for (int attempt = 0; attempt < 250; ++attempt) {
      INPUT nudge = wine_test::mouse_input(MOUSEEVENTF_MOVE, attempt % 2 == 0 ? 1 : -1, 0);
      SendInput(1, &nudge, sizeof(nudge));
      std::this_thread::sleep_for(20ms);
      if (!s_store->take_reading(CaptureClock::now()).points.empty()) return;
    }
    FAIL() << "the capture thread never saw an injected move";
  }

  static void TearDownTestSuite() {
    if (s_worker) s_worker->stop(std::chrono::seconds(5));
    s_worker.reset();
  }

  // Puts the cursor at a known place, resets the store, runs the plan and gathers what the store took in
  // until it matches the expectation or five seconds pass (then a last reading catches any surplus).
  void run_plan(const std::string& name) {
    SetCursorPos(400, 300);
    std::this_thread::sleep_for(50ms);
    POINT start{};
    ASSERT_TRUE(GetCursorPos(&start));
    s_store->set_enabled(true, CaptureClock::now());
    const Expected expected = simulate(static_cast<std::int32_t>(start.x), static_cast<std::int32_t>(start.y),
                                       wine_test::plan_named(name).inputs);

    const auto injection_start = std::chrono::steady_clock::now();
    ASSERT_EQ(wine_test::run_injector(name), 0) << "injector failed";
    const std::chrono::duration<double> injection_time = std::chrono::steady_clock::now() - injection_start;
    // The injector paces at most at the plan's rate; a loaded machine delivers fewer events per second.
    RecordProperty("events_per_second",
                   std::to_string(static_cast<double>(expected.points.size()) / injection_time.count()));
    CaptureReading reading = s_store->take_reading(CaptureClock::now());
    m_active_after_injection = reading.active;
    std::vector<CapturePoint> points = reading.points;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((points.size() < expected.points.size() || reading.metrics != expected.metrics) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      reading = s_store->take_reading(CaptureClock::now());
      points.insert(points.end(), reading.points.begin(), reading.points.end());
    }
    std::this_thread::sleep_for(100ms);
    reading = s_store->take_reading(CaptureClock::now());
    points.insert(points.end(), reading.points.begin(), reading.points.end());

    ASSERT_EQ(points.size(), expected.points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      ASSERT_EQ(points[i], expected.points[i]) << "point " << i << " of " << points.size();
    }
    EXPECT_EQ(reading.metrics, expected.metrics);
    POINT end{};
    GetCursorPos(&end);
    EXPECT_EQ((std::pair<std::int32_t, std::int32_t>{end.x, end.y}), expected.metrics.position)
        << "the hook's pt disagrees with the cursor";
  }

  static std::shared_ptr<CaptureState> s_store;
  static std::unique_ptr<Worker> s_worker;
  static HWND s_foreground;
  bool m_active_after_injection = false;
};

std::shared_ptr<CaptureState> CaptureThread::s_store;
std::unique_ptr<Worker> CaptureThread::s_worker;
HWND CaptureThread::s_foreground = nullptr;

TEST_F(CaptureThread, RelativeMovesAt1000PerSecondArriveExactlyInOrder) {
  run_plan("moves-1000");
  // Raw input counted the movement reports, so the mouse reads as active right after the last one.
  EXPECT_TRUE(m_active_after_injection);
}

TEST_F(CaptureThread, RelativeMovesAt2000PerSecondArriveExactlyInOrder) {
  run_plan("moves-2000");
  EXPECT_TRUE(m_active_after_injection);
}

TEST_F(CaptureThread, WheelsAreCountedOnceFromRawInputAndAddNoPoints) {
  run_plan("wheels");
  // Each raw wheel record is one event for the blip detector.
  const InputFaults faults = s_store->input_faults();
  const CaptureMetrics m = s_store->take_reading(CaptureClock::now()).metrics;
  EXPECT_GT(faults.vertical.events, 0u);
  EXPECT_EQ(faults.vertical.positive.notches, static_cast<std::int64_t>(m.wheel_up_count));
  EXPECT_EQ(-faults.vertical.negative.notches, static_cast<std::int64_t>(m.wheel_down_count));
}

TEST_F(CaptureThread, ButtonsIncludingXButtonsAddPointsWithTheNewState) {
  run_plan("buttons");
  // The hook's buttons reach the fault detector too, at their delivery times.
  const InputFaults faults = s_store->input_faults();
  const ButtonCounts counts = s_store->take_reading(CaptureClock::now()).metrics.button_counts;
  EXPECT_EQ(s_store->button_source(), ButtonSource::hook);
  const std::pair<std::uint64_t, std::uint64_t> expected[] = {
      {counts.left_down, counts.left_up}, {counts.middle_down, counts.middle_up},
      {counts.right_down, counts.right_up}, {counts.x1_down, counts.x1_up}, {counts.x2_down, counts.x2_up}};
  for (std::size_t b = 0; b < mouse_button_count; ++b) {
    SCOPED_TRACE(button_name(static_cast<MouseButton>(b)));
    EXPECT_EQ(faults.buttons[b].presses, expected[b].first);
    EXPECT_EQ(faults.buttons[b].releases, expected[b].second);
  }
  EXPECT_GT(faults.buttons[0].presses, 0u);
}

// Last in the suite, since the thread ends for good: stop() wakes the loop through its event rather than at
// the end of a 4 ms wait, removes the hook and ends raw input, so injected input no longer reaches the store.
TEST_F(CaptureThread, StopEndsTheThreadAndTheStoreHearsNothingAfter) {
  ASSERT_TRUE(s_worker);
  const auto asked = std::chrono::steady_clock::now();
  // The bound only keeps a fault from hanging the suite.
  EXPECT_TRUE(s_worker->stop(std::chrono::seconds(1)));
  RecordProperty("stop_us", std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - asked)
                                               .count()));
  s_worker.reset();
  EXPECT_EQ(hook_capture_state.load(), s_store.get()) << "the pointer stays; the hook is gone";

  s_store->set_enabled(true, CaptureClock::now());  // drops whatever arrived before the stop
  for (int i = 0; i < 20; ++i) {
    INPUT nudge = wine_test::mouse_input(MOUSEEVENTF_MOVE, i % 2 == 0 ? 1 : -1, 0);
    ASSERT_EQ(SendInput(1, &nudge, sizeof(nudge)), 1u);
    INPUT wheel = wine_test::mouse_input(MOUSEEVENTF_WHEEL, 0, 0, WHEEL_DELTA);
    ASSERT_EQ(SendInput(1, &wheel, sizeof(wheel)), 1u);
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(200ms);
  const CaptureReading reading = s_store->take_reading(CaptureClock::now());
  EXPECT_TRUE(reading.points.empty()) << "the hook still fed the store";
  EXPECT_FALSE(reading.active) << "raw input still counted reports";
  EXPECT_EQ(reading.metrics.wheel_delta, 0) << "raw input still counted the wheel";
}

}  // namespace
}  // namespace kestrav
