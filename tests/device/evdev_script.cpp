// Writes an umockdev script for a mocked evdev mouse: frames of REL_X, REL_Y and SYN_REPORT with exact
// kernel stamps, paced in whole milliseconds of wall time.
//
// usage: kestrav_evdev_script RATE_HZ FRAMES [drop|live]
//        kestrav_evdev_script chatter [LEAD_MS]
//   RATE_HZ  the stamps' rate: frame i is stamped 1000 s + i * (1e6 / RATE_HZ) µs (RATE_HZ divides 1e6)
//   drop     after the first half of the frames, a SYN_DROPPED, a pause, then the second half; the first
//            frame presses the left button, so that libevdev's resync (the mock's key state: nothing held)
//            has a release to send, closed by a SYN_REPORT that is no report of the device
//   live     for the live program, which opens the node only once its window is up: a lead of 6 s, then
//            a click of the back button (BTN_SIDE), one wheel notch towards the user, a square of 100
//            counts a side drawn with the left button held (right, down, left, up), and after it frames
//            that move one count right and back until FRAMES; RATE_HZ must be 1000 (ten frames a line,
//            ten milliseconds apart)
//   chatter  for the live program too (the same lead of 6 s, or LEAD_MS), with a high-resolution wheel: one
//            fault per button at exact stamps (left P-R-P within 3 ms, right R-P-R within 8 ms, middle held and losing
//            contact for 5 ms, back a clean double click 120 ms apart, forward a 30 ms gap), then four wheel
//            strokes of one notch per frame (REL_WHEEL with REL_WHEEL_HI_RES 120): a reverse blip, a leading
//            blip, a real reversal, and three frames whose notch code stays 0 (the codes disagree)
//
// NOTE (umockdev 0.17.16): the script starts when umockdev-run starts, not when the node is opened, and the
// node's pty holds 4095 bytes; so a lead of 500 ms before the first frame and one frame per millisecond after
// it. Seconds of 1000 keep the first byte of a frame off 0x20, which the script decoder would skip.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t first_second = 1000;
constexpr int lead_ms = 500;
constexpr int live_lead_ms = 6000;
constexpr int square_side = 100;
constexpr int live_frames_per_line = 10;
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

// Frame `i` of the live pattern, without its SYN_REPORT.
void live_frame(std::string& frame, std::int64_t stamp, int i) {
  constexpr std::uint16_t ev_key = 0x01, ev_rel = 0x02, rel_x = 0x00, rel_y = 0x01, rel_wheel = 0x08;
  constexpr std::uint16_t btn_left = 0x110, btn_side = 0x113;
  const int square_start = 3;
  const int square_end = square_start + 4 * square_side;  // the frame that releases the left button
  if (i == 0 || i == 1) {
    append_event(frame, stamp, ev_key, btn_side, i == 0 ? 1 : 0);
    return;
  }
  if (i == 2) {
    append_event(frame, stamp, ev_rel, rel_wheel, -1);
    return;
  }
  if (i == square_start) append_event(frame, stamp, ev_key, btn_left, 1);
  if (i == square_end) {
    append_event(frame, stamp, ev_key, btn_left, 0);
    return;
  }
  if (i > square_end) {
    append_event(frame, stamp, ev_rel, rel_x, (i - square_end) % 2 == 1 ? 1 : -1);
    return;
  }
  const int side = (i - square_start) / square_side;  // 0 right, 1 down, 2 left, 3 up
  append_event(frame, stamp, ev_rel, side % 2 == 0 ? rel_x : rel_y, side < 2 ? 1 : -1);
}

// The chatter pattern: (ms after the first frame, code, value) per event, one frame each.
struct PatternEvent {
  int at_ms;
  std::uint16_t type;
  std::uint16_t code;
  std::int32_t value;
};

int write_chatter(int first_delay_ms) {
  constexpr std::uint16_t ev_key = 0x01, ev_rel = 0x02, rel_wheel = 0x08, rel_wheel_hi_res = 0x0b;
  constexpr std::uint16_t btn_left = 0x110, btn_right = 0x111, btn_middle = 0x112, btn_side = 0x113,
                          btn_extra = 0x114;
  std::vector<PatternEvent> events;
  const auto click = [&events](std::uint16_t button, std::initializer_list<int> times) {
    int i = 0;
    for (const int at : times) events.push_back({at, ev_key, button, i++ % 2 == 0 ? 1 : 0});
  };
  click(btn_left, {0, 1, 3, 90});
  click(btn_right, {200, 300, 304, 308});
  click(btn_middle, {500, 900, 905, 1400});
  click(btn_side, {1600, 1660, 1780, 1840});
  click(btn_extra, {2000, 2060, 2090, 2150});
  const auto roll = [&events](int from, int step, std::initializer_list<int> notches) {
    int at = from;
    for (const int n : notches) {
      events.push_back({at, ev_rel, rel_wheel, n});
      events.push_back({at, ev_rel, rel_wheel_hi_res, n * 120});
      at += step;
    }
  };
  roll(3500, 40, {1, 1, -1, 1, 1});
  roll(4500, 60, {-1, 1, 1, 1});
  roll(5500, 40, {1, 1, -1, -1, -1});
  for (int i = 0; i < 3; ++i) events.push_back({6500 + 40 * i, ev_rel, rel_wheel_hi_res, 120});
  int previous = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The events of one time make one frame.
    std::string frame;
    const int at = events[i].at_ms;
    const std::int64_t stamp = first_second * 1'000'000 + std::int64_t{at} * 1000;
    for (; i < events.size() && events[i].at_ms == at; ++i) {
      append_event(frame, stamp, events[i].type, events[i].code, events[i].value);
    }
    --i;
    append_event(frame, stamp, 0x00, 0x00, 0);  // EV_SYN, SYN_REPORT
    write_line(at == 0 ? first_delay_ms : std::max(1, at - previous), frame);
    previous = at;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "chatter") == 0) {
    return write_chatter(argc == 3 ? std::atoi(argv[2]) : live_lead_ms);
  }
  if (argc < 3 || argc > 4 ||
      (argc == 4 && std::strcmp(argv[3], "drop") != 0 && std::strcmp(argv[3], "live") != 0)) {
    std::fputs("usage: kestrav_evdev_script RATE_HZ FRAMES [drop|live]\n", stderr);
    return 2;
  }
  const std::int64_t rate = std::atoll(argv[1]);
  const int frames = std::atoi(argv[2]);
  const bool drop = argc == 4 && std::strcmp(argv[3], "drop") == 0;
  const bool live = argc == 4 && std::strcmp(argv[3], "live") == 0;
  if (rate <= 0 || 1'000'000 % rate != 0 || frames <= 0) return 2;
  const std::int64_t interval_us = 1'000'000 / rate;
  std::string pending;  // the live pattern's frames of the line being built
  for (int i = 0; i < frames; ++i) {
    const std::int64_t stamp = first_second * 1'000'000 + i * interval_us;
    int delay = i == 0 ? (live ? live_lead_ms : lead_ms) : 1;
    if (drop && i == frames / 2) {
      std::string dropped;
      append_event(dropped, stamp - interval_us / 2, 0x00, 3, 0);  // EV_SYN, SYN_DROPPED
      write_line(1, dropped);
      delay = pause_after_drop_ms;
    }
    std::string frame;
    if (live) {
      // Ten frames a line, ten milliseconds apart: the player's cost per line (about 0.15 ms here) would
      // otherwise make the stream 15 % slower than its stamps.
      live_frame(pending, stamp, i);
      append_event(pending, stamp, 0x00, 0x00, 0);  // EV_SYN, SYN_REPORT
      if (i % live_frames_per_line == live_frames_per_line - 1 || i == frames - 1) {
        write_line(i < live_frames_per_line ? live_lead_ms : live_frames_per_line, pending);
        pending.clear();
      }
      continue;
    } else {
      if (drop && i == 0) append_event(frame, stamp, 0x01, 0x110, 1);  // EV_KEY, BTN_LEFT pressed
      append_event(frame, stamp, 0x02, 0x00, 1);                       // EV_REL, REL_X
      append_event(frame, stamp, 0x02, 0x01, -1);                      // EV_REL, REL_Y
    }
    append_event(frame, stamp, 0x00, 0x00, 0);  // EV_SYN, SYN_REPORT
    write_line(delay, frame);
  }
  return 0;
}
