// Writes an umockdev script for a mocked evdev mouse: frames of REL_X, REL_Y and SYN_REPORT with exact
// kernel stamps, paced in whole milliseconds of wall time.
//
// usage: kestrav_evdev_script RATE_HZ FRAMES [drop]
//   RATE_HZ  the stamps' rate: frame i is stamped 1000 s + i * (1e6 / RATE_HZ) µs (RATE_HZ divides 1e6)
//   drop     after the first half of the frames, a SYN_DROPPED, a pause, then the second half; the first
//            frame presses the left button, so that libevdev's resync (the mock's key state: nothing held)
//            has a release to send, closed by a SYN_REPORT that is no report of the device
//
// NOTE (umockdev 0.17.16): the script starts when umockdev-run starts, not when the node is opened, and the
// node's pty holds 4095 bytes; so a lead of 500 ms before the first frame and one frame per millisecond after
// it. Seconds of 1000 keep the first byte of a frame off 0x20, which the script decoder would skip.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::int64_t first_second = 1000;
constexpr int lead_ms = 500;
constexpr int pause_after_drop_ms = 200;

// struct input_event on 64-bit Linux: timeval (two 64-bit fields), type, code, value; little-endian.
void append_event(std::string& bytes, std::int64_t stamp_us, std::uint16_t type, std::uint16_t code,
                  std::int32_t value) {
  const auto put = [&bytes](std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(static_cast<std::uint64_t>(stamp_us / 1'000'000), 8);
  put(static_cast<std::uint64_t>(stamp_us % 1'000'000), 8);
  put(type, 2);
  put(code, 2);
  put(static_cast<std::uint32_t>(value), 4);
}

// The script's escaping: bytes below 32 as '^' and the byte + 64, '^' itself as "^`".
void write_line(int delay_ms, const std::string& bytes) {
  std::printf("r %d ", delay_ms);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 32) {
      std::printf("^%c", b + 64);
    } else if (b == '^') {
      std::fputs("^`", stdout);
    } else {
      std::putchar(b);
    }
  }
  std::putchar('\n');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "drop") != 0)) {
    std::fputs("usage: kestrav_evdev_script RATE_HZ FRAMES [drop]\n", stderr);
    return 2;
  }
  const std::int64_t rate = std::atoll(argv[1]);
  const int frames = std::atoi(argv[2]);
  const bool drop = argc == 4;
  if (rate <= 0 || 1'000'000 % rate != 0 || frames <= 0) return 2;
  const std::int64_t interval_us = 1'000'000 / rate;
  for (int i = 0; i < frames; ++i) {
    const std::int64_t stamp = first_second * 1'000'000 + i * interval_us;
    int delay = i == 0 ? lead_ms : 1;
    if (drop && i == frames / 2) {
      std::string dropped;
      append_event(dropped, stamp - interval_us / 2, 0x00, 3, 0);  // EV_SYN, SYN_DROPPED
      write_line(1, dropped);
      delay = pause_after_drop_ms;
    }
    std::string frame;
    if (drop && i == 0) append_event(frame, stamp, 0x01, 0x110, 1);  // EV_KEY, BTN_LEFT pressed
    append_event(frame, stamp, 0x02, 0x00, 1);                       // EV_REL, REL_X
    append_event(frame, stamp, 0x02, 0x01, -1);                      // EV_REL, REL_Y
    append_event(frame, stamp, 0x00, 0x00, 0);                       // EV_SYN, SYN_REPORT
    write_line(delay, frame);
  }
  return 0;
}
