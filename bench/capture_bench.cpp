// The capture thread's hook path and the page's per-frame reading, on the real store; the page's timing
// figures over a full live window.
//
// Targets: one hook event (press or release, the point, then the raw report that feeds the timing window)
// at p99.9 under 1.25 µs, 1% of an 8 kHz report interval, with or without readers; take_reading plus JSON
// for 8192 points within 1.67 ms, 10% of a 60 Hz frame; the timing figures of 5 s at 8 kHz (40 000
// reports) well within a 250 ms poll (the page asks 4 times a second), against copying and sorting the
// window alone; the report history's writer (part of the hook path) and one plot request's copy of a full
// history within 10% of the 500 ms between requests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "lib/commands.hpp"
#include "lib/snapshot_json.hpp"
#include "raw_input/windows_mouse_messages.hpp"

namespace kestrav {
namespace {

using namespace win_msg;

enum class Readers : std::uint8_t {
  none,
  snapshots,             // the page's poll: a snapshot every 16.7 ms
  snapshots_and_timing,  // and the timing figures of the whole window every 250 ms
};

// Times every hook event on its own so the tail shows, not only the mean. steady_clock::now() costs
// ~20 ns here; it is inside every sample, so the figures are upper bounds. Each event is a hook message
// and a raw report, as on Windows, so the report goes into the timing window.
// `buttons`: every event is a press or a release (the detector's path); without, every event is a move, the
// same path less the buttons: the alternative that shows what a press costs.
void hook_path(benchmark::State& state, Readers readers, bool buttons = true) {
  CaptureState store(CaptureClock::now());
  std::atomic<bool> stop{false};
  std::thread reader;
  std::uint64_t timing_requests = 0;
  const bool concurrent_reader = readers != Readers::none;
  if (concurrent_reader) {
    reader = std::thread([&] {
      CaptureReading r;
      SnapshotWindow window;
      std::string json;
      TimingWindow::Copy timing_copy;
      for (std::uint64_t poll = 0; !stop.load(std::memory_order_relaxed); ++poll) {
        r = store.take_reading(CaptureClock::now(), std::move(r.points));
        write_snapshot_json(json, r, window, std::nullopt, false);
        if (readers == Readers::snapshots_and_timing && poll % 15 == 0) {
          const LiveTiming live = store.timing(CaptureClock::now(), timing_copy);
          benchmark::DoNotOptimize(live.figures.intervals.reports);
          ++timing_requests;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(16'667));
      }
    });
  }
  // Whole nanoseconds, the last bin for 100 µs and more: exact percentiles in constant memory for runs of
  // any length (a run with the timing reader must be seconds long to meet some of its requests).
  std::vector<std::uint64_t> latency_ns(100'001);
  std::int64_t longest = 0;
  std::uint32_t i = 0;
  std::int32_t x = 0;
  for (auto _ : state) {
    const std::uint32_t message = !buttons ? WM_MOUSEMOVE : (i % 2 == 0) ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    ++i;
    const auto t0 = CaptureClock::now();
    apply_hook_message(store, message, ++x, 5, 0, t0);
    apply_raw_mouse(store, 0, 0, 1, 0, t0);
    const auto t1 = CaptureClock::now();
    const std::int64_t ns = (t1 - t0).count();
    ++latency_ns[static_cast<std::size_t>(std::clamp<std::int64_t>(ns, 0, 100'000))];
    longest = std::max(longest, ns);
    if ((i & 4095) == 0 && !concurrent_reader) {
      state.PauseTiming();
      (void)store.take_reading(CaptureClock::now());  // keep the queue from sitting at its bound
      state.ResumeTiming();
    }
  }
  stop = true;
  if (reader.joinable()) reader.join();
  // The sample at index p × (n − 1) of the sorted samples.
  const auto pct = [&](double p) {
    const auto rank = static_cast<std::uint64_t>(p * static_cast<double>(i - 1));
    std::uint64_t seen = 0;
    for (std::size_t ns = 0; ns < latency_ns.size(); ++ns) {
      seen += latency_ns[ns];
      if (seen > rank) return static_cast<double>(ns);
    }
    return static_cast<double>(latency_ns.size() - 1);
  };
  state.counters["p50_ns"] = pct(0.50);
  state.counters["p99_ns"] = pct(0.99);
  state.counters["p99.9_ns"] = pct(0.999);
  state.counters["p99.99_ns"] = pct(0.9999);
  state.counters["max_ns"] = static_cast<double>(longest);
  state.counters["budget_ns"] = 1250;
  if (readers == Readers::snapshots_and_timing)
    state.counters["timing_requests"] = static_cast<double>(timing_requests);
}

void BM_HookPressReleaseMove(benchmark::State& state) {
  hook_path(state, Readers::none);
}
void BM_HookPressReleaseMoveWithReader(benchmark::State& state) {
  hook_path(state, Readers::snapshots);
}
void BM_HookPressReleaseMoveWithReaderAndTiming(benchmark::State& state) {
  hook_path(state, Readers::snapshots_and_timing);
}
void BM_HookMoveOnly(benchmark::State& state) {
  hook_path(state, Readers::none, false);
}
BENCHMARK(BM_HookPressReleaseMove)->Iterations(2'000'000);
BENCHMARK(BM_HookMoveOnly)->Iterations(2'000'000);

// The chatter detector alone, per button event (a press or a release in turn, 40 ms apart: every release
// settles the pair before it), and the store's whole press or release with it (the lock, the atomics).
void BM_FaultDetectorPressRelease(benchmark::State& state) {
  InputFaultDetector detector;
  std::uint64_t t = 0;
  bool pressed = false;
  for (auto _ : state) {
    pressed = !pressed;
    detector.button(MouseButton::left, pressed, t += 40'000);
  }
  benchmark::DoNotOptimize(detector.figures().buttons[0].presses);
}
BENCHMARK(BM_FaultDetectorPressRelease);

void BM_StorePressRelease(benchmark::State& state) {
  CaptureState store(CaptureClock::now());
  TimePoint t = store.started();
  bool pressed = false;
  for (auto _ : state) {
    pressed = !pressed;
    t += std::chrono::milliseconds(40);
    pressed ? store.press_button(MouseButton::left, t) : store.release_button(MouseButton::left, t);
  }
}
BENCHMARK(BM_StorePressRelease);
BENCHMARK(BM_HookPressReleaseMoveWithReader)->Iterations(2'000'000)->UseRealTime();
// 24 M events, about 3 s here: a dozen timing requests (each copies the window while the hook goes on).
BENCHMARK(BM_HookPressReleaseMoveWithReaderAndTiming)->Iterations(24'000'000)->UseRealTime();

// A full live window: 5 s at 8 kHz, 40 000 reports 125 µs apart with a deterministic jitter of up to
// ±20 µs (a delivery-time stream, so the sort has real work). Returns the last report's time.
constexpr std::int64_t window_reports = 40'000;
TimePoint fill_window(TimingWindow& window) {
  std::uint32_t lcg = 12345;
  TimePoint last;
  for (std::int64_t i = 1; i <= window_reports; ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    const auto jitter = static_cast<std::int64_t>(lcg >> 16) % 41 - 20;
    last = TimePoint{} + std::chrono::microseconds(i * 125 + jitter);
    window.add_report(last);
  }
  return last;
}

// One get_timing_stats request's work on the store's window: copy it, compute every figure.
void BM_TimingFiguresFullWindow(benchmark::State& state) {
  TimingWindow window;
  const TimePoint now = fill_window(window);
  TimingWindow::Copy scratch;
  for (auto _ : state) {
    const LiveTiming live = window.figures(now, TimeSource::delivery, scratch);
    benchmark::DoNotOptimize(live.figures.intervals.reports);
    if (live.figures.intervals.reports != window_reports) state.SkipWithError("the window lost reports");
  }
  state.counters["reports"] = window_reports;
  state.counters["budget_us"] = 25'000;  // 10 % of the 250 ms between two requests
}
BENCHMARK(BM_TimingFiguresFullWindow)->Unit(benchmark::kMicrosecond);

// The named alternative: the least any percentile needs, the same copy and its intervals sorted with
// std::sort, nothing else.
void BM_CopyAndSortWindowOnly(benchmark::State& state) {
  TimingWindow window;
  const TimePoint now = fill_window(window);
  TimingWindow::Copy scratch;
  std::vector<std::chrono::nanoseconds> intervals;
  intervals.reserve(TimingWindow::capacity);
  for (auto _ : state) {
    window.copy(now, scratch);
    intervals.clear();
    for (std::size_t i = 1; i < scratch.reports.size(); ++i) {
      intervals.push_back(scratch.reports[i] - scratch.reports[i - 1]);
    }
    std::sort(intervals.begin(), intervals.end());
    benchmark::DoNotOptimize(intervals.data());
    if (intervals.size() != window_reports - 1) state.SkipWithError("the window lost reports");
  }
}
BENCHMARK(BM_CopyAndSortWindowOnly)->Unit(benchmark::kMicrosecond);

// The copy alone: what a request holds the window for (it takes no lock; the writer goes on).
void BM_CopyWindowOnly(benchmark::State& state) {
  TimingWindow window;
  const TimePoint now = fill_window(window);
  TimingWindow::Copy scratch;
  for (auto _ : state) {
    window.copy(now, scratch);
    benchmark::DoNotOptimize(scratch.reports.data());
  }
}
BENCHMARK(BM_CopyWindowOnly)->Unit(benchmark::kMicrosecond);

// The report history's writer, on its own: what record_report adds to the hook path for the plots (two
// words and the count, release stores; the ring is 8 MiB, so a write mostly misses the cache).
void BM_HistoryAddReport(benchmark::State& state) {
  const auto history = std::make_unique<ReportHistory>();
  std::int64_t us = 0;
  for (auto _ : state) {
    history->add_report(TimePoint{} + std::chrono::microseconds(us += 125), 3, -2);
  }
  state.counters["budget_ns"] = 1250;
}
BENCHMARK(BM_HistoryAddReport);

// One get_plot's copy of a full history (2^19 reports, 65 s at 8 kHz): what a poll at most twice a second
// holds the ring for (it takes no lock; the writer goes on).
void BM_HistoryCopyFull(benchmark::State& state) {
  const auto history = std::make_unique<ReportHistory>();
  for (std::size_t i = 0; i < ReportHistory::capacity; ++i) {
    history->add_report(TimePoint{} + std::chrono::microseconds(static_cast<std::int64_t>(i) * 125), 1, 1);
  }
  ReportHistory::Copy copy;
  for (auto _ : state) {
    history->copy(copy);
    benchmark::DoNotOptimize(copy.reports.data());
  }
  state.counters["reports"] = static_cast<double>(copy.reports.size());
  state.counters["budget_us"] = 50'000;  // 10 % of the 500 ms between two requests
}
BENCHMARK(BM_HistoryCopyFull)->Unit(benchmark::kMicrosecond);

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
      if (i % 64 == 0) store.press_button(MouseButton::left, CaptureClock::now());
      if (i % 64 == 32) store.release_button(MouseButton::left, CaptureClock::now());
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
