// A testbed for the live CPI measurement: one umockdev testbed holding a DPI receiver (a hidraw node whose
// Nordic input reports say the step) and a mouse node (evdev, fixtures/046D_C07D_mouse), then the program
// (the words after "--") run under umockdev's preload library in it.
//
// usage: kestrav_cpi_live_bed GO_FILE -- PROGRAM [ARGS...]
//   Until GO_FILE exists the receiver says 1600 every 200 ms and the mouse rests. Then the mouse makes
//   strokes over 85.60 mm, one frame a millisecond with kernel stamps on the realtime clock, a pause of
//   0.8 s after each: three along x and three along y at a true 1600 CPI (slow 0.6 s, fast 0.25 s, slow),
//   then the receiver says 800 and the mouse makes three strokes along x at a true 800 CPI. The bed ends
//   with the program, with its status.
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/device/glib_loop_thread.hpp"
#include "tests/device/mock_hidraw.hpp"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* mouse_node = "/dev/input/event5";
constexpr double card_mm = 85.60;

// The Nordic collection of fixtures/1234_5678_FF01_0010.umockdev's receiver: vendor page 0xFF00, usage 0x02,
// input report 0x06 of 7 bytes.
const Bytes nordic_descriptor{0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x85,
                              0x06, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02, 0xC0};

// Report 0x06 with the step little-endian in bytes 3 and 4 (as dpi_device_test's receiver sends it).
Bytes nordic_step(std::uint16_t dpi) {
  return {0x06, 0x00, 0x00, static_cast<std::uint8_t>(dpi & 0xff), static_cast<std::uint8_t>(dpi >> 8),
          0,    0,    0};
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

input_event event_at(std::chrono::microseconds stamp, std::uint16_t type, std::uint16_t code,
                     std::int32_t value) {
  input_event e{};
  e.input_event_sec = stamp.count() / 1'000'000;
  e.input_event_usec = stamp.count() % 1'000'000;
  e.type = type;
  e.code = code;
  e.value = value;
  return e;
}

// Writes all of `size` bytes to the node's end, waiting while its buffer is full (a loaded machine's program
// reads late): a frame is never lost to the bed.
void write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written > 0) {
      bytes += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
      std::perror("cpi bed: write to the mouse node");
      return;
    } else {
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, 100);
    }
  }
}

class Bed {
 public:
  Bed() {
    m_hidraw.plug({"hidraw3", 0x1234, 0x5678, nordic_descriptor});
    add_mouse();
  }

  void say_step(std::uint16_t dpi) const { m_hidraw.send_report("hidraw3", nordic_step(dpi)); }

  // One stroke of `counts` along x (or y) over `frames` frames a millisecond apart, the counts spread as
  // evenly as whole counts allow.
  void stroke(bool along_x, std::int64_t counts, int frames) const {
    const int fd = umockdev_testbed_get_dev_fd(m_hidraw.testbed(), mouse_node);
    std::int64_t sent = 0;
    auto next = std::chrono::steady_clock::now();
    for (int i = 1; i <= frames; ++i) {
      const std::int64_t total = counts * i / frames;
      const auto step = static_cast<std::int32_t>(total - sent);
      sent = total;
      const auto stamp = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::system_clock::now().time_since_epoch());
      const input_event frame[2] = {event_at(stamp, EV_REL, along_x ? REL_X : REL_Y, step),
                                    event_at(stamp, EV_SYN, SYN_REPORT, 0)};
      write_all(fd, frame, sizeof frame);
      next += 1ms;
      std::this_thread::sleep_until(next);
    }
  }

 private:
  void add_mouse() {
    GError* error = nullptr;
    const std::string fixtures = KESTRAV_EVDEV_FIXTURES;
    if (!umockdev_testbed_add_from_file(m_hidraw.testbed(), (fixtures + "/046D_C07D_mouse.umockdev").c_str(),
                                        &error)) {
      std::fprintf(stderr, "cpi bed: %s\n", error->message);
      std::exit(3);
    }
    struct Load {
      UMockdevTestbed* testbed;
      std::string path;
      bool ok;
    } load{m_hidraw.testbed(), fixtures + "/046D_C07D_mouse.ioctl", false};
    // The ioctls are answered on the context that loads them.
    m_mouse_ioctls.run(
        [](void* p) {
          auto* l = static_cast<Load*>(p);
          l->ok = umockdev_testbed_load_ioctl(l->testbed, mouse_node, l->path.c_str(), nullptr);
        },
        &load);
    if (!load.ok) {
      std::fprintf(stderr, "cpi bed: cannot load the mouse's ioctls\n");
      std::exit(3);
    }
  }

  kestrav::testing::MockHidraw m_hidraw;
  kestrav::testing::GlibLoopThread m_mouse_ioctls;
};

std::int64_t counts_over(double cpi) {
  return std::llround(cpi * card_mm / 25.4);
}

// The program in the testbed: umockdev's preload library first in the child's list.
pid_t start_program(char** argv) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  const char* preload = std::getenv("LD_PRELOAD");
  const std::string list = std::string("libumockdev-preload.so.0") +
                           (preload != nullptr && *preload != '\0' ? ":" + std::string(preload) : "");
  ::setenv("LD_PRELOAD", list.c_str(), 1);
  ::execvp(argv[0], argv);
  std::perror("cpi bed: exec");
  std::_Exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::string(argv[2]) != "--") {
    std::fputs("usage: kestrav_cpi_live_bed GO_FILE -- PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  const std::string go_file = argv[1];
  Bed bed;
  const pid_t program = start_program(argv + 3);
  if (program < 0) return 3;

  int status = 0;
  const auto running = [&] { return ::waitpid(program, &status, WNOHANG) == 0; };
  while (running() && !exists(go_file)) {
    bed.say_step(1600);
    std::this_thread::sleep_for(200ms);
  }
  const struct {
    bool along_x;
    int frames;
  } strokes[] = {{true, 600}, {true, 250}, {true, 600}, {false, 600}, {false, 250}, {false, 600}};
  for (const auto& s : strokes) {
    if (!running()) break;
    bed.stroke(s.along_x, counts_over(1600), s.frames);
    std::this_thread::sleep_for(800ms);
  }
  for (int i = 0; i < 5 && running(); ++i) {
    bed.say_step(800);
    std::this_thread::sleep_for(200ms);
  }
  for (int i = 0; i < 3 && running(); ++i) {
    bed.stroke(true, counts_over(800), i == 1 ? 250 : 600);
    std::this_thread::sleep_for(800ms);
  }
  if (running()) ::waitpid(program, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
