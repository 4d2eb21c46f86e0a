// The evdev capture thread's work per report, against the X11 thread's, on the real store.
//
// evdev, per frame: REL_X, REL_Y and SYN_REPORT fed to a FrameAssembler (kernel stamps 125 µs apart, an
// 8 kHz mouse), report_frame into the store, then input_position of the accumulated sensor position (the
// sensor-space trace drawn where the screen position cannot be known, as on Wayland).
// X11, per report: input_report (the raw motion) and input_position (the recorded motion).
//
// Target: an evdev frame at p99.9 well inside 125 µs, the interval between reports at 8 kHz; the kernel's
// per-reader buffer (64 events, 21 frames) covers 2.6 ms of lag on top, so only a sustained cost near the
// interval loses reports. Not covered: the read() and libevdev_next_event that bring the events in (the
// end-to-end run, bench/e2e/evdev_keepup.sh, includes them).
//
// Both paths run in the same benchmark, in alternating blocks of frames, each on its own store, so that
// the load other jobs put on the machine falls on both alike and the ratio stays fair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/snapshot_json.hpp"
#include "raw_input/capture_state.hpp"
#include "raw_input/evdev_frames.hpp"
#include "raw_input/evdev_pointer.hpp"
#include "raw_input/pointer_input.hpp"

namespace kestrav {
namespace {

constexpr std::chrono::microseconds report_interval{125};  // 8000 reports per second
constexpr double budget_ns = 125'000.0;
// Frames of one path before the other path's turn: short against the reader's 16.7 ms and against the
// scheduler's time slices, so that both paths see the same machine.
constexpr std::uint32_t block = 1024;
// Without a reader, each store is drained this often (outside the timing), so that the queue does not sit
// at its bound of 8192 points: the state a 60 Hz reader keeps it in at 8 kHz (~133 points per reading).
constexpr std::uint32_t drain_every = 4096;

// A small back-and-forth stroke: never a zero count on either axis (the kernel would leave that event out).
std::int32_t count_x(std::uint64_t i) noexcept {
  return (i & 64) != 0 ? -static_cast<std::int32_t>(1 + (i & 3)) : static_cast<std::int32_t>(1 + (i & 3));
}
std::int32_t count_y(std::uint64_t i) noexcept {
  return (i & 128) != 0 ? -1 : 2;
}

// The page's reading: take_reading and the snapshot's JSON every 16.7 ms, until told to stop.
class PageReader {
 public:
  explicit PageReader(std::vector<CaptureState*> stores) : m_stores(std::move(stores)) {
    m_thread = std::thread([this] {
      std::vector<CaptureReading> readings(m_stores.size());
      SnapshotWindow window;
      std::string json;
      while (!m_stop.load(std::memory_order_relaxed)) {
        for (std::size_t s = 0; s < m_stores.size(); ++s) {
          readings[s] = m_stores[s]->take_reading(CaptureClock::now(), std::move(readings[s].points));
          write_snapshot_json(json, readings[s], window, std::nullopt, false);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(16'667));
      }
    });
  }
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;
  ~PageReader() {
    m_stop = true;
    m_thread.join();
  }

 private:
  std::vector<CaptureState*> m_stores;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

struct Percentiles {
  double p50 = 0;
  double p99 = 0;
  double p999 = 0;
};

Percentiles percentiles(std::vector<std::int64_t>& samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  const auto pct = [&](double p) {
    return static_cast<double>(
        samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))]);
  };
  return {pct(0.50), pct(0.99), pct(0.999)};
}

// Times every frame (evdev) and every report (X11) on its own so the tail shows, not only the mean.
// steady_clock::now() costs ~20 ns here and is inside every sample, so the figures are upper bounds.
void evdev_against_x11(benchmark::State& state, bool concurrent_reader) {
  CaptureState evdev_store(CaptureClock::now());
  CaptureState x11_store(CaptureClock::now());
  std::optional<PageReader> reader;
  if (concurrent_reader) reader.emplace(std::vector<CaptureState*>{&evdev_store, &x11_store});

  evdev::FrameAssembler assembler(evdev::WheelCodes{});
  evdev::WheelRemainder remainder;
  // The kernel's stamps: one frame every 125 µs from the store's start (a stamp before it is refused).
  TimePoint evdev_stamp = evdev_store.started();
  TimePoint x11_stamp = x11_store.started();
  std::int32_t sensor_x = 0;  // accumulated counts
  std::int32_t sensor_y = 0;
  std::int32_t screen_x = 960;  // X11 root coordinates, pixels
  std::int32_t screen_y = 540;

  std::vector<std::int64_t> evdev_ns;
  std::vector<std::int64_t> x11_ns;
  const auto per_path = static_cast<std::size_t>(state.max_iterations / 2 + block);
  evdev_ns.reserve(per_path);
  x11_ns.reserve(per_path);
  std::uint64_t evdev_frames = 0;
  std::uint64_t x11_reports = 0;
  std::uint64_t assembled = 0;
  std::uint64_t refused = 0;
  std::uint64_t i = 0;

  for (auto _ : state) {
    const bool evdev_turn = (i++ / block) % 2 == 0;
    if (evdev_turn) {
      const std::int32_t dx = count_x(evdev_frames);
      const std::int32_t dy = count_y(evdev_frames);
      evdev_stamp += report_interval;
      // As libevdev hands them over: every event of a frame carries the frame's stamp.
      const evdev::Event events[] = {{evdev_stamp, evdev::ev_rel, evdev::rel_x, dx},
                                     {evdev_stamp, evdev::ev_rel, evdev::rel_y, dy},
                                     {evdev_stamp, evdev::ev_syn, evdev::syn_report, 0}};
      const auto t0 = CaptureClock::now();
      for (const evdev::Event& event : events) {
        if (const std::optional<evdev::Frame> frame = assembler.feed(event)) {
          ++assembled;
          if (!evdev::report_frame(evdev_store, *frame, remainder)) ++refused;
          sensor_x += frame->dx;
          sensor_y += frame->dy;
          input_position(evdev_store, sensor_x, sensor_y);
        }
      }
      const auto t1 = CaptureClock::now();
      if (evdev_ns.size() < evdev_ns.capacity()) evdev_ns.push_back((t1 - t0).count());
      ++evdev_frames;
      if (!concurrent_reader && evdev_frames % drain_every == 0) {
        state.PauseTiming();
        (void)evdev_store.take_reading(CaptureClock::now());
        state.ResumeTiming();
      }
    } else {
      const std::int32_t dx = count_x(x11_reports);
      const std::int32_t dy = count_y(x11_reports);
      x11_stamp += report_interval;
      screen_x += dx;
      screen_y += dy;
      const auto t0 = CaptureClock::now();
      if (!input_report(x11_store, x11_stamp)) ++refused;
      input_position(x11_store, screen_x, screen_y);
      const auto t1 = CaptureClock::now();
      if (x11_ns.size() < x11_ns.capacity()) x11_ns.push_back((t1 - t0).count());
      ++x11_reports;
      if (!concurrent_reader && x11_reports % drain_every == 0) {
        state.PauseTiming();
        (void)x11_store.take_reading(CaptureClock::now());
        state.ResumeTiming();
      }
    }
  }
  reader.reset();
  if (refused != 0) {
    state.SkipWithError("the store refused a report");
    return;
  }
  // One frame per SYN_REPORT, none lost: what was timed is the whole path.
  if (assembled != evdev_frames || assembler.drops() != 0) {
    state.SkipWithError("the assembler did not make one frame per report");
    return;
  }

  const Percentiles evdev = percentiles(evdev_ns);
  const Percentiles x11 = percentiles(x11_ns);
  state.counters["evdev_p50_ns"] = evdev.p50;
  state.counters["evdev_p99_ns"] = evdev.p99;
  state.counters["evdev_p99.9_ns"] = evdev.p999;
  // Percent of the 125 µs between two reports at 8 kHz.
  state.counters["evdev_p99.9_budget_pct"] = 100.0 * evdev.p999 / budget_ns;
  state.counters["x11_p50_ns"] = x11.p50;
  state.counters["x11_p99_ns"] = x11.p99;
  state.counters["x11_p99.9_ns"] = x11.p999;
  // evdev over X11: how much more the evdev thread spends per report than the X11 thread.
  state.counters["ratio_p50"] = x11.p50 > 0 ? evdev.p50 / x11.p50 : 0;
  state.counters["ratio_p99"] = x11.p99 > 0 ? evdev.p99 / x11.p99 : 0;
  state.counters["ratio_p99.9"] = x11.p999 > 0 ? evdev.p999 / x11.p999 : 0;
}

void BM_EvdevFrameVsX11Report(benchmark::State& state) {
  evdev_against_x11(state, false);
}
void BM_EvdevFrameVsX11ReportWithReader(benchmark::State& state) {
  evdev_against_x11(state, true);
}
// 2M samples per path: enough for a stable p99.9 (2000 samples above it). Five repetitions, medians shown:
// the build machine is shared, and one run can catch another job's burst.
BENCHMARK(BM_EvdevFrameVsX11Report)->Iterations(4'000'000)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_EvdevFrameVsX11ReportWithReader)
    ->Iterations(4'000'000)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->UseRealTime();

// The cost of the two clock reads inside every sample above, for reading those figures net of it.
void BM_ClockReadPair(benchmark::State& state) {
  std::vector<std::int64_t> samples;
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    const auto t0 = CaptureClock::now();
    const auto t1 = CaptureClock::now();
    samples.push_back((t1 - t0).count());
  }
  const Percentiles clock = percentiles(samples);
  state.counters["p50_ns"] = clock.p50;
  state.counters["p99_ns"] = clock.p99;
  state.counters["p99.9_ns"] = clock.p999;
}
BENCHMARK(BM_ClockReadPair)->Iterations(2'000'000)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
}  // namespace kestrav
