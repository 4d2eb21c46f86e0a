// A session recorded from the Windows capture thread with injected input (SendInput, through the injector
// process), while a command thread takes snapshots as the page does. Writes the recording and the
// snapshots, one a line; record_session_check.cmake replays the recording with the kestrav-cli built for
// this machine and compares.
// Usage: kestrav_record_session RECORDING SNAPSHOTS. Exit code 0 when both were written.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "injection_plan.hpp"
#include "lib/commands.hpp"
#include "lib/session_recorder.hpp"
#include "raw_input/capture_thread.hpp"

namespace {

using namespace kestrav;

class FixedWindow final : public WindowGeometry {
 public:
  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override { return std::pair{120, 80}; }
  Result<double> scale_factor() override { return 1.25; }
};

// Passes every operation on to the recorder and counts the reports that carry counts (raw input's), so the
// test can wait on the input's arrival rather than on time: Wine delivers late on a cold prefix.
class CountingObserver final : public CaptureObserver {
 public:
  explicit CountingObserver(SessionRecorder& recorder) : m_recorder(recorder) {}
  void moved(std::int32_t x, std::int32_t y) noexcept override { m_recorder.moved(x, y); }
  void button(MouseButton button, bool pressed, std::uint64_t at_us) noexcept override {
    m_recorder.button(button, pressed, at_us);
  }
  void wheel(std::int16_t data, bool horizontal, std::uint64_t at_us) noexcept override {
    m_recorder.wheel(data, horizontal, at_us);
  }
  void report(std::uint64_t at_us, const MotionCounts* counts) noexcept override {
    m_recorder.report(at_us, counts);
    if (counts != nullptr) m_counted.fetch_add(1, std::memory_order_relaxed);
  }
  void cleared() noexcept override { m_recorder.cleared(); }
  void enabled_set(bool enabled, std::uint64_t at_us) noexcept override {
    m_recorder.enabled_set(enabled, at_us);
  }
  void reading_taken(std::uint64_t at_us, CoordinateSpace space) noexcept override {
    m_recorder.reading_taken(at_us, space);
    m_readings.fetch_add(1, std::memory_order_relaxed);
  }
  void dropped(std::uint64_t count) noexcept override { m_recorder.dropped(count); }

  std::uint64_t counted() const noexcept { return m_counted.load(std::memory_order_relaxed); }
  std::uint64_t readings() const noexcept { return m_readings.load(std::memory_order_relaxed); }

 private:
  SessionRecorder& m_recorder;
  std::atomic<std::uint64_t> m_counted{0};
  std::atomic<std::uint64_t> m_readings{0};
};

// Waits until `done()` holds, polling every 10 ms, for at most `limit`.
template <typename Done>
bool wait_for(Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::uint64_t moves_in(const char* plan) {
  std::uint64_t moves = 0;
  for (const INPUT& input : wine_test::plan_named(plan).inputs) {
    if ((input.mi.dwFlags & MOUSEEVENTF_MOVE) != 0) ++moves;
  }
  return moves;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: kestrav_record_session RECORDING SNAPSHOTS\n", stderr);
    return 2;
  }
  // NOTE: seen with Wine 8: once another program's window has come and gone, raw input no longer reaches a
  // background process's RIDEV_INPUTSINK window. A window of this process in the foreground keeps the test
  // independent of what ran before.
  const HWND foreground = CreateWindowExW(0, L"STATIC", L"record session", WS_OVERLAPPED | WS_VISIBLE, 0, 0,
                                          64, 64, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(foreground);
  SetCursorPos(400, 300);
  auto store = std::make_shared<CaptureState>(CaptureClock::now());
  auto opened = SessionRecorder::open(
      argv[1], true, store->started(), CaptureClock::now,
      [](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); });
  if (!opened) return fail(opened.error());
  std::shared_ptr<SessionRecorder> recorder = std::move(opened).value();
  recorder->set_version("test");
  recorder->set_started(std::chrono::system_clock::now());
  CountingObserver observer(*recorder);
  store->set_observer(&observer);

  CaptureOptions options;
  options.chosen = [&recorder](const CaptureChoice& choice) { recorder->set_capture(choice); };
  auto capture = start_capture(store, options);
  if (!capture) return fail(capture.error());
  auto writer = start_session_writer(recorder);
  if (!writer) return fail(writer.error());

  // The page's side: a snapshot every 5 ms, the capture switched on first as the page does.
  std::atomic<bool> stop{false};
  std::vector<std::string> snapshots;
  std::thread page([&] {
    AppState app{store, std::make_shared<DpiState>(), recorder};
    app.dpi->set({1600, true});
    FixedWindow window;
    SnapshotBuffers buffers;
    const auto now = [&store] { return whole_microseconds(*store, CaptureClock::now()); };
    set_capture_enabled(app, true, now());
    while (!stop.load()) {
      if (get_capture_snapshot(app, window, now(), buffers).ok()) snapshots.emplace_back(buffers.json);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const auto stop_page = [&] {
    stop = true;
    page.join();
  };
  // Raw input is registered on the capture thread once it runs: nudge until a counted report arrives.
  int nudges = 0;
  const bool ready = wait_for(
      [&] {
        INPUT nudge = wine_test::mouse_input(MOUSEEVENTF_MOVE, ++nudges % 2 == 0 ? 1 : -1, 0);
        SendInput(1, &nudge, sizeof(nudge));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return observer.counted() > 0 && store->capture_enabled();
      },
      std::chrono::seconds(5));
  if (!ready) {
    stop_page();
    return fail("no injected move reached the store within 5 s");
  }

  // Input arrives in order, so the last plan's moves all counted means everything before has arrived too.
  // (Wine may merge the moves of a plan sent in one SendInput call, so only a paced plan is counted on.)
  int status = 0;
  std::uint64_t expected = 0;
  for (const char* plan : {"buttons", "moves-1000", "wheels", "moves-2000"}) {
    expected = observer.counted() + moves_in(plan);
    if (wine_test::run_injector(plan) != 0) status = fail(std::string("the injector failed on ") + plan);
  }
  if (!wait_for([&] { return observer.counted() >= expected; }, std::chrono::seconds(10))) {
    status = fail("only " + std::to_string(observer.counted()) + " of " + std::to_string(expected) +
                  " counted reports arrived within 10 s");
  }
  // The page takes two more snapshots, so the last of the input is in what it received.
  const std::uint64_t readings = observer.readings();
  if (!wait_for([&] { return observer.readings() >= readings + 2; }, std::chrono::seconds(5))) {
    status = fail("the page stopped taking snapshots");
  }
  stop_page();

  if (!capture.value()->stop(std::chrono::seconds(2))) return fail("the capture thread did not stop");
  if (!writer.value()->stop(std::chrono::seconds(2))) return fail("the session writer did not stop");
  store->set_observer(nullptr);
  recorder->finish();

  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return fail(std::string("cannot write ") + argv[2]);
  for (const std::string& line : snapshots) std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
  std::printf("%zu snapshots\n", snapshots.size());
  return status;
}
