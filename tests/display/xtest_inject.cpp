// kestrav-xtest-inject: synthetic pointer input through XTest for the end-to-end tests and the figures
// script. Commands run in order on one connection to $DISPLAY:
//
//   motion RATE SECONDS DX DY       relative motion events, RATE per second, for SECONDS; each event is sent
//                                   at its own absolute deadline so the rate does not drift
//   move X Y                        absolute motion to (X, Y)
//   line X0 Y0 X1 Y1 STEPS RATE     absolute motion along a straight line in STEPS steps, RATE per second
//   press N | release N | click N   pointer button N (1 left, 2 middle, 3 right, 4-7 wheel, 8 back, 9
//   forward) sleep MS                        pause
//
// Exit status 0 on success, 2 on a usage error, 1 when the display or XTest is missing.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "util/x11_handles.hpp"

namespace {

constexpr long nanos_per_second = 1'000'000'000L;

timespec add_nanos(timespec t, long long nanos) {
  const long long total = static_cast<long long>(t.tv_nsec) + nanos;
  t.tv_sec += static_cast<time_t>(total / nanos_per_second);
  t.tv_nsec = static_cast<long>(total % nanos_per_second);
  return t;
}

void sleep_until(const timespec& deadline) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
  }
}

template <class T>
std::optional<T> parse(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

class Injector {
 public:
  explicit Injector(Display* display) : m_display(display) {}

  void motion(double rate, double seconds, int dx, int dy) {
    const auto count = static_cast<long long>(rate * seconds + 0.5);
    const auto interval = static_cast<long long>(static_cast<double>(nanos_per_second) / rate);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long long i = 0; i < count; ++i) {
      sleep_until(add_nanos(start, i * interval));
      XTestFakeRelativeMotionEvent(m_display, dx, dy, CurrentTime);
      XFlush(m_display);
    }
  }

  void move(int x, int y) {
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XFlush(m_display);
  }

  void line(int x0, int y0, int x1, int y1, int steps, double rate) {
    const auto interval = static_cast<long long>(static_cast<double>(nanos_per_second) / rate);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int i = 0; i <= steps; ++i) {
      sleep_until(add_nanos(start, i * interval));
      const double f = steps == 0 ? 1.0 : static_cast<double>(i) / steps;
      move(x0 + static_cast<int>((x1 - x0) * f + (x1 >= x0 ? 0.5 : -0.5)),
           y0 + static_cast<int>((y1 - y0) * f + (y1 >= y0 ? 0.5 : -0.5)));
    }
  }

  void button(unsigned int number, bool press) {
    XTestFakeButtonEvent(m_display, number, press ? True : False, CurrentTime);
    XFlush(m_display);
  }

  void finish() { XSync(m_display, False); }

 private:
  Display* m_display;
};

int usage() {
  std::fputs(
      "usage: kestrav-xtest-inject COMMAND...\n"
      "  motion RATE SECONDS DX DY | move X Y | line X0 Y0 X1 Y1 STEPS RATE |\n"
      "  press N | release N | click N | sleep MS\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    return usage();
  }
  const kestrav::x11::DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    std::fputs("kestrav-xtest-inject: cannot open the display\n", stderr);
    return 1;
  }
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
    std::fputs("kestrav-xtest-inject: the display has no XTest extension\n", stderr);
    return 1;
  }
  Injector injector(display.get());
  std::size_t i = 0;
  const auto take = [&](std::size_t n) { return i + n <= args.size(); };
  while (i < args.size()) {
    const std::string_view command = args[i++];
    if (command == "motion" && take(4)) {
      const auto rate = parse<double>(args[i]);
      const auto seconds = parse<double>(args[i + 1]);
      const auto dx = parse<int>(args[i + 2]);
      const auto dy = parse<int>(args[i + 3]);
      if (!rate || !seconds || !dx || !dy || *rate <= 0) return usage();
      injector.motion(*rate, *seconds, *dx, *dy);
      i += 4;
    } else if (command == "move" && take(2)) {
      const auto x = parse<int>(args[i]);
      const auto y = parse<int>(args[i + 1]);
      if (!x || !y) return usage();
      injector.move(*x, *y);
      i += 2;
    } else if (command == "line" && take(6)) {
      std::optional<int> v[5];
      for (std::size_t k = 0; k < 5; ++k) v[k] = parse<int>(args[i + k]);
      const auto rate = parse<double>(args[i + 5]);
      if (!v[0] || !v[1] || !v[2] || !v[3] || !v[4] || *v[4] < 0 || !rate || *rate <= 0) return usage();
      injector.line(*v[0], *v[1], *v[2], *v[3], *v[4], *rate);
      i += 6;
    } else if ((command == "press" || command == "release" || command == "click") && take(1)) {
      const auto number = parse<unsigned int>(args[i]);
      if (!number || *number == 0) return usage();
      if (command != "release") injector.button(*number, true);
      if (command != "press") injector.button(*number, false);
      i += 1;
    } else if (command == "sleep" && take(1)) {
      const auto ms = parse<long long>(args[i]);
      if (!ms || *ms < 0) return usage();
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      sleep_until(add_nanos(now, *ms * 1'000'000LL));
      i += 1;
    } else {
      return usage();
    }
  }
  injector.finish();
  return 0;
}
