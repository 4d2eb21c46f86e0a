// The wall-clock pace at which a (mocked) evdev node delivers its stream, for evdev_keepup.sh: umockdev
// plays a script in whole milliseconds of wall time and its sleeps overshoot, so the pace the reader
// really faced must be measured, not assumed from the kernel stamps.
//
// usage: kestrav-evdev-arrival NODE WAIT_S
//   Reads NODE (non-blocking, as fast as it can, large reads) until the stream has been quiet for 300 ms
//   after it began, or WAIT_S seconds passed. Prints one line:
//     events E reads R largest_read B uneven_reads U full_reads F span_us S pace_events_per_s P
//   uneven: reads that were not a whole number of events (libevdev answers those with -EINVAL and the
//   stream is lost); full: reads of 4095 bytes, all a pty's line discipline holds (a reader that fell
//   behind). An uneven read that was not full caught a write half moved into the line discipline.
//   span: first arrival to last arrival; the pace leaves out the first read's events, which may have
//   waited before the span began.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t event_size = 24;  // struct input_event on 64-bit Linux
constexpr std::chrono::milliseconds quiet_end{300};
constexpr ssize_t pty_capacity = 4095;  // N_TTY_BUF_SIZE less one, in raw mode

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: kestrav-evdev-arrival NODE WAIT_S\n", stderr);
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(std::atof(argv[2])));
  std::vector<char> buffer(1 << 16);
  std::size_t bytes = 0;
  std::size_t first_read_bytes = 0;
  std::size_t reads = 0;
  std::size_t largest = 0;
  std::size_t uneven = 0;
  std::size_t full = 0;
  Clock::time_point first{};
  Clock::time_point last{};
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline || (reads != 0 && now - last >= quiet_end)) break;
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 10) < 0 && errno != EINTR) break;
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got <= 0) break;
      const auto at = Clock::now();
      if (reads == 0) {
        first = at;
        first_read_bytes = static_cast<std::size_t>(got);
      }
      last = at;
      ++reads;
      bytes += static_cast<std::size_t>(got);
      if (static_cast<std::size_t>(got) % event_size != 0) ++uneven;
      if (got == pty_capacity) ++full;
      if (static_cast<std::size_t>(got) > largest) largest = static_cast<std::size_t>(got);
    }
  }
  const auto span_us = std::chrono::duration_cast<std::chrono::microseconds>(last - first).count();
  const double pace = span_us > 0 ? static_cast<double>((bytes - first_read_bytes) / event_size) * 1e6 /
                                        static_cast<double>(span_us)
                                  : 0.0;
  std::printf(
      "events %zu reads %zu largest_read %zu uneven_reads %zu full_reads %zu span_us %lld pace_events_per_s "
      "%.0f\n",
      bytes / event_size, reads, largest, uneven, full, static_cast<long long>(span_us), pace);
  ::close(fd);
  return 0;
}
