// The capture thread's hook path and the page's per-frame reading, on the real store.
//
// Targets: one hook event (press or release, then record_movement) at p99.9 under 1.25 µs, 1% of an 8 kHz
// report interval; take_reading plus JSON for 8192 points within 1.67 ms, 10% of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "lib/commands.hpp"
#include "lib/snapshot_json.hpp"
#include "raw_input/windows_mouse_messages.hpp"

namespace kestrav {
namespace {

using namespace win_msg;

// Times every hook event on its own so the tail shows, not only the mean. steady_clock::now() costs
// ~20 ns here; it is inside every sample, so the figures are upper bounds.
void hook_path(benchmark::State& state, bool concurrent_reader) {
  CaptureState store(CaptureClock::now());
  std::atomic<bool> stop{false};
  std::thread reader;
  if (concurrent_reader) {
    reader = std::thread([&] {
      CaptureReading r;
      SnapshotWindow window;
      std::string json;
      while (!stop.load(std::memory_order_relaxed)) {
        r = store.take_reading(CaptureClock::now(), std::move(r.points));
        write_snapshot_json(json, r, window, std::nullopt, false);
        std::this_thread::sleep_for(std::chrono::microseconds(16'667));
      }
    });
  }
  std::vector<std::int64_t> samples;
  samples.reserve(1 << 22);
  std::uint32_t i = 0;
  std::int32_t x = 0;
  for (auto _ : state) {
    const std::uint32_t message = (i++ % 2 == 0) ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    const auto t0 = CaptureClock::now();
    apply_hook_message(store, message, ++x, 5, 0);
    const auto t1 = CaptureClock::now();
    if (samples.size() < samples.capacity()) samples.push_back((t1 - t0).count());
    if ((i & 4095) == 0 && !concurrent_reader) {
      state.PauseTiming();
      (void)store.take_reading(CaptureClock::now());  // keep the queue from sitting at its bound
      state.ResumeTiming();
    }
  }
  stop = true;
  if (reader.joinable()) reader.join();
  std::sort(samples.begin(), samples.end());
  const auto pct = [&](double p) {
    return static_cast<double>(
        samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))]);
  };
  state.counters["p50_ns"] = pct(0.50);
  state.counters["p99_ns"] = pct(0.99);
  state.counters["p99.9_ns"] = pct(0.999);
  state.counters["budget_ns"] = 1250;
}

void BM_HookPressReleaseMove(benchmark::State& state) {
  hook_path(state, false);
}
void BM_HookPressReleaseMoveWithReader(benchmark::State& state) {
  hook_path(state, true);
}
BENCHMARK(BM_HookPressReleaseMove)->Iterations(2'000'000);
BENCHMARK(BM_HookPressReleaseMoveWithReader)->Iterations(2'000'000)->UseRealTime();

// One frame's snapshot with the queue at its bound: 8192 points taken, written as JSON.
void BM_ReadingPlusJson8192(benchmark::State& state) {
  CaptureState store(CaptureClock::now());
  AppState app{std::shared_ptr<CaptureState>(&store, [](CaptureState*) {}), std::make_shared<DpiState>()};
  struct Window final : WindowGeometry {
    Result<std::pair<std::int32_t, std::int32_t>> inner_position() override { return std::pair{-1920, 120}; }
    Result<double> scale_factor() override { return 1.25; }
  } window;
  SnapshotBuffers buffers;
  std::int32_t x = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < CaptureState::max_pending_points; ++i) {
      if (i % 64 == 0) store.press_button(MouseButton::left);
      if (i % 64 == 32) store.release_button(MouseButton::left);
      x += 3;
      store.record_movement(x, 1000 - x % 1000);
    }
    state.ResumeTiming();
    const Status ok = get_capture_snapshot(app, window, CaptureClock::now(), buffers);
    benchmark::DoNotOptimize(buffers.json.data());
    if (!ok) state.SkipWithError("snapshot failed");
  }
  state.counters["json_bytes"] = static_cast<double>(buffers.json.size());
  state.counters["budget_us"] = 1667;
}
BENCHMARK(BM_ReadingPlusJson8192)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrav
