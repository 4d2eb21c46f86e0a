// The capture thread on Linux: one thread, one poll() over the sources chosen at start, so that the store
// keeps its single writer whatever the mix:
//  - evdev (linux_evdev_capture.hpp): reports with the kernel's stamps, counts, buttons and wheels of every
//    mouse node, per device; under X11 the X source adds the screen positions, on a Wayland session (no
//    screen position to be had) the evdev source reports the summed counts and the trace is in sensor space;
//  - X11 only (x11_pointer_source.hpp): everything from the X server, stamped on arrival.
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "raw_input/capture_thread.hpp"
#include "raw_input/linux_evdev_capture.hpp"
#include "raw_input/x11_pointer_source.hpp"

namespace kestrav {

std::atomic<CaptureState*> hook_capture_state{nullptr};

namespace {

// The thread waits at most this long for input, like the Windows message loop's 4 ms wait.
constexpr int wait_timeout_ms = 4;

constexpr std::string_view rule_fix =
    "install the Kestrav package, or from the source tree its mouse rule and kestrav-seat-acl "
    "(docs/user-guide.md, \"Mouse access\"; a mouse node with keys is never granted) and plug the mouse in "
    "again";

struct Sources {
  std::unique_ptr<X11PointerSource> x11;
  std::unique_ptr<evdev::EvdevCapture> evdev;
};

// The highest priority this process may give itself: the lowest nice value the system accepts for this
// thread. Refusals are ignored, as on Windows.
void raise_thread_priority() noexcept {
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  for (int nice_value = -20; nice_value < 0; ++nice_value) {
    if (setpriority(PRIO_PROCESS, tid, nice_value) == 0) {
      return;
    }
  }
}

bool wayland_session() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return (display != nullptr && *display != '\0') ||
         (session != nullptr && std::string_view(session) == "wayland");
}

void say(const CaptureOptions& options, std::string_view line) {
  if (options.notice) options.notice(line);
}

// Why no mouse node is readable, and what fixes it; an empty cause when one is.
struct NoEvdev {
  std::string cause;
  std::string fix;
};

NoEvdev why_no_evdev() {
  Result<std::vector<evdev::MouseNode>> nodes = evdev::list_mouse_nodes();
  if (!nodes) return {nodes.error(), "check that udev runs; kestrav-cli devices lists the mouse nodes"};
  if (nodes.value().empty()) {
    return {"no mouse node under /dev/input",
            "connect a mouse (in a container or sandbox, give it /dev/input); kestrav-cli devices lists the "
            "mouse nodes"};
  }
  for (const evdev::MouseNode& node : nodes.value()) {
    if (node.readable) return {};
  }
  // Each unreadable node says the same in practice (the rule is missing): the first one's reason is the line.
  const evdev::MouseNode& first = nodes.value().front();
  const std::string reason = first.reason.substr(0, first.reason.find(':'));
  return {"no mouse node under /dev/input is readable (" + first.path + ": " + reason + ")",
          std::string(rule_fix)};
}

Sources open_x11_only(const CaptureOptions& options, const NoEvdev& why) {
  Sources sources;
  if (!why.cause.empty()) {
    std::string line = "capture: " + why.cause + "; using X11, which stamps events in milliseconds";
    if (wayland_session()) line += " and on Wayland sees the pointer only over this window";
    line += "; fix: " + why.fix;
    say(options, line);
  }
  // No display, no XInput2 or no RECORD: no source; the thread ends at once and the snapshot stays empty.
  if (Result<std::unique_ptr<X11PointerSource>> x11 = X11PointerSource::open(X11Role::everything)) {
    sources.x11 = std::move(x11).value();
  }
  return sources;
}

Sources choose_sources(CaptureState& store, const CaptureOptions& options) {
  // The buttons come from X until the evdev source is open.
  store.set_button_source(ButtonSource::x_server);
  if (options.backend == CaptureBackend::x11) return open_x11_only(options, {});
  if (options.backend == CaptureBackend::automatic) {
    if (const NoEvdev why = why_no_evdev(); !why.cause.empty()) return open_x11_only(options, why);
  }
  Sources sources;
  // Under X11 the screen position is X's; on a Wayland session X (XWayland) sees the pointer only over
  // this program's own windows, so the positions there would be wrong: none is better.
  if (!wayland_session()) {
    if (Result<std::unique_ptr<X11PointerSource>> x11 = X11PointerSource::open(X11Role::positions)) {
      sources.x11 = std::move(x11).value();
    }
  }
  const evdev::PositionSource positions =
      sources.x11 ? evdev::PositionSource::other_source : evdev::PositionSource::sensor;
  Result<std::unique_ptr<evdev::EvdevCapture>> capture = evdev::EvdevCapture::open(positions, options.notice, options.device_opened);
  if (!capture) {
    sources.x11.reset();
    return open_x11_only(options, {capture.error(), "check that udev runs"});
  }
  sources.evdev = std::move(capture).value();
  // Every report now comes from evdev (X, if any, reports positions only), stamped by the kernel.
  store.set_time_source(TimeSource::device);
  store.set_button_source(ButtonSource::kernel);
  if (sources.evdev->open_count() == 0) {
    const NoEvdev why = why_no_evdev();
    say(options,
        "capture: " + (why.cause.empty() ? std::string("no mouse node could be opened") : why.cause) +
            "; waiting for a mouse; fix: " + (why.fix.empty() ? std::string(rule_fix) : why.fix));
  }
  if (positions == evdev::PositionSource::sensor) store.set_coordinate_space(CoordinateSpace::sensor);
  return sources;
}

// Realtime when any mouse opened now gives realtime stamps (moved onto the capture clock).
CaptureChoice choice_of(const Sources& sources) {
  if (!sources.evdev) return {"linux", "x11", "monotonic", "delivery"};
  bool realtime = false;
  for (const evdev::DeviceCounts& device : sources.evdev->device_counts()) {
    realtime = realtime || device.clock == evdev::ClockKind::realtime;
  }
  return {"linux", "evdev", realtime ? "realtime" : "monotonic", "device"};
}

// Returns when `stop` is set (seen within one 4 ms wait), when no source is left, or at once when there
// was none.
void run_capture_thread(std::shared_ptr<CaptureState> store, Sources sources, const std::atomic<bool>& stop) {
  raise_thread_priority();
  std::vector<pollfd> fds;
  bool x11_due = true;
  while (!stop.load()) {
    bool busy = false;
    if (sources.x11 && x11_due) busy = sources.x11->service(*store);

    fds.clear();
    if (sources.x11) sources.x11->append_poll_fds(fds);
    const std::size_t x11_count = fds.size();
    if (sources.evdev) sources.evdev->append_poll_fds(fds);
    if (fds.empty()) return;

    // Busy: the server may hold more back until the round trip service() made, so look again at once.
    const int ready = ::poll(fds.data(), fds.size(), busy ? 0 : wait_timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    x11_due = busy;
    for (std::size_t i = 0; i < x11_count; ++i) {
      if ((fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        sources.x11.reset();  // the display went away: the program is ending; evdev goes on till then
        break;
      }
      if ((fds[i].revents & POLLIN) != 0) x11_due = true;
    }
    if (sources.evdev && ready > 0) {
      sources.evdev->handle(std::span<const pollfd>(fds).subspan(x11_count), *store, CaptureClock::now());
    }
  }
}

}  // namespace

Result<std::unique_ptr<Worker>> start_capture(std::shared_ptr<CaptureState> store,
                                              const CaptureOptions& options) {
  hook_capture_state.exchange(store.get());
  auto sources = std::make_shared<Sources>(choose_sources(*store, options));
  if (options.chosen) options.chosen(choice_of(*sources));
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // NOTE: Linux thread names hold 15 characters: "raw-input-capture" shows as "raw-input-captu".
  Result<std::unique_ptr<Worker>> worker = start_worker(
      "raw-input-capture",
      [store = std::move(store), sources, stop]() mutable {
        run_capture_thread(std::move(store), std::move(*sources), *stop);
      },
      [stop] { stop->store(true); });
  if (!worker) return Error{"failed to spawn capture thread: " + worker.error()};
  return worker;
}

}  // namespace kestrav
