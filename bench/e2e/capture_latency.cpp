// Capture latency: from an XTest event to the point's arrival in a reading of the capture store, through the
// real X11 capture thread, with the store polled the way the page polls it (default 60 times a second).
//
//   kestrav-capture-latency [POLLS_PER_SECOND] [EVENTS]
//
// Needs $DISPLAY (the figures script starts Xvfb; at most 1800 events fit on its 1920-pixel row). Each event
// is a relative motion one pixel to the right, at a random phase to the polls; a poller thread takes
// readings on a fixed schedule and matches the points by position. Prints one line of figures.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

// clang-format off
// The project's headers come before Xlib's, whose `Status` macro would otherwise replace kestrav::Status.
#include "raw_input/capture_state.hpp"
#include "raw_input/capture_thread.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status
// clang-format on

namespace {

using Clock = kestrav::CaptureClock;

struct DisplayClose {
  void operator()(Display* display) const noexcept { XCloseDisplay(display); }
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

}  // namespace

int main(int argc, char** argv) {
  const double polls_per_second = argc > 1 ? std::atof(argv[1]) : 60.0;
  const int events = argc > 2 ? std::atoi(argv[2]) : 300;
  if (polls_per_second <= 0 || events <= 0 || events > 1800) {
    std::fputs("usage: kestrav-capture-latency [POLLS_PER_SECOND] [EVENTS]\n", stderr);
    return 2;
  }
  const std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fputs("kestrav-capture-latency: cannot open the display\n", stderr);
    return 1;
  }

  auto store = std::make_shared<kestrav::CaptureState>(Clock::now());
  // Held to the end: dropping the worker stops the capture thread.
  auto capture = kestrav::start_capture(store, {kestrav::CaptureBackend::x11, {}});
  if (!capture) {
    std::fprintf(stderr, "%s\n", capture.error().c_str());
    return 1;
  }
  // Let the capture thread connect and enable its recording context.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::mutex mutex;
  std::map<std::pair<int, int>, Clock::time_point> pending;  // position -> injection time
  std::vector<double> latencies_ms;
  std::atomic<bool> stop{false};

  std::thread poller([&] {
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / polls_per_second));
    auto next = Clock::now();
    std::vector<kestrav::CapturePoint> spare;
    while (!stop.load()) {
      next += period;
      std::this_thread::sleep_until(next);
      const auto now = Clock::now();
      kestrav::CaptureReading reading = store->take_reading(now, std::move(spare));
      {
        const std::lock_guard lock(mutex);
        for (const auto& point : reading.points) {
          const auto found = pending.find({point.screen_x, point.screen_y});
          if (found != pending.end()) {
            latencies_ms.push_back(std::chrono::duration<double, std::milli>(now - found->second).count());
            pending.erase(found);
          }
        }
      }
      spare = std::move(reading.points);
    }
  });

  // Relative steps of one pixel to the right, as a mouse sends them (relative motion also produces the raw
  // events the capture thread counts reports from); every event has a position of its own.
  const int start_x = 100;
  const int y = 540;
  XTestFakeMotionEvent(display.get(), -1, start_x, y, CurrentTime);
  XSync(display.get(), False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> gap_ms(10, 40);
  for (int i = 1; i <= events; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms(random)));
    {
      const std::lock_guard lock(mutex);
      pending[{start_x + i, y}] = Clock::now();
    }
    XTestFakeRelativeMotionEvent(display.get(), 1, 0, CurrentTime);
    XFlush(display.get());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop.store(true);
  poller.join();
  capture.value()->stop(std::chrono::seconds(1));

  if (latencies_ms.empty()) {
    std::fputs("kestrav-capture-latency: no injected point arrived\n", stderr);
    return 1;
  }
  std::printf("polls_per_second=%g events=%d arrived=%zu median_ms=%.2f p99_ms=%.2f max_ms=%.2f\n",
              polls_per_second, events, latencies_ms.size(), percentile(latencies_ms, 0.5),
              percentile(latencies_ms, 0.99), percentile(latencies_ms, 1.0));
  return 0;
}
