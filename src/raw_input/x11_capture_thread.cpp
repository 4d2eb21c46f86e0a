// The capture thread on X11. Two connections to the display stand in for the Windows facilities:
//  - "hook": an XRecord context on its own (data) connection records the core pointer events of the whole
//    desktop: MotionNotify gives the screen position, ButtonPress/ButtonRelease the buttons;
//  - "raw input": XInput2 raw events on the root window of the control connection give the movement reports
//    behind the rate estimate and the wheel notches.
// Both are translated into the hook-message and raw-record terms of input_translation.hpp, so the store's
// rules stay in one place for both platforms.
// clang-format off
// The project's headers come before Xlib's, whose `Status` macro would otherwise replace kestrav::Status.
#include "raw_input/capture_thread.hpp"
#include "raw_input/input_translation.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#undef Status
// clang-format on

#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

namespace kestrav {

std::atomic<CaptureState*> hook_capture_state{nullptr};

namespace {

// The thread waits at most this long for input, like the Windows message loop's 4 ms wait.
constexpr int wait_timeout_ms = 4;

// X core button numbers (the X protocol's pointer button detail).
constexpr std::uint8_t x_button_left = 1;
constexpr std::uint8_t x_button_middle = 2;
constexpr std::uint8_t x_button_right = 3;
constexpr std::uint8_t x_button_wheel_up = 4;
constexpr std::uint8_t x_button_wheel_down = 5;
constexpr std::uint8_t x_button_wheel_left = 6;
constexpr std::uint8_t x_button_wheel_right = 7;
constexpr std::uint8_t x_button_back = 8;
constexpr std::uint8_t x_button_forward = 9;

// Offsets in a 32-byte core protocol event (xEvent.u.keyButtonPointer, X11/Xproto.h).
constexpr std::size_t event_size = 32;
constexpr std::size_t event_type_offset = 0;
constexpr std::size_t event_detail_offset = 1;
constexpr std::size_t event_root_x_offset = 20;
constexpr std::size_t event_root_y_offset = 22;

struct DisplayClose {
  void operator()(Display* display) const noexcept { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

struct RecordRangeFree {
  void operator()(XRecordRange* range) const noexcept { XFree(range); }
};
using RecordRangePtr = std::unique_ptr<XRecordRange, RecordRangeFree>;

struct InterceptDataFree {
  void operator()(XRecordInterceptData* data) const noexcept { XRecordFreeData(data); }
};
using InterceptDataPtr = std::unique_ptr<XRecordInterceptData, InterceptDataFree>;

struct EventDataFree {
  Display* display;
  void operator()(XGenericEventCookie* cookie) const noexcept { XFreeEventData(display, cookie); }
};

// The Windows hook message that a core button event stands for; 0 when the hook would not see it (wheel
// buttons 4 to 7 reach the hook as wheel messages, which it ignores; buttons above 9 have no message).
struct HookMessage {
  std::uint32_t message = 0;
  std::uint32_t mouse_data = 0;
};

HookMessage hook_message_for_button(std::uint8_t button, bool press) noexcept {
  using namespace win_msg;
  switch (button) {
    case x_button_left:
      return {press ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0};
    case x_button_middle:
      return {press ? WM_MBUTTONDOWN : WM_MBUTTONUP, 0};
    case x_button_right:
      return {press ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0};
    case x_button_back:
      return {press ? WM_XBUTTONDOWN : WM_XBUTTONUP, std::uint32_t{XBUTTON1} << 16U};
    case x_button_forward:
      return {press ? WM_XBUTTONDOWN : WM_XBUTTONUP, std::uint32_t{XBUTTON2} << 16U};
    default:
      return {};
  }
}

std::int16_t read_i16(const unsigned char* bytes) noexcept {
  std::int16_t value = 0;
  std::memcpy(&value, bytes, sizeof value);  // recorded events arrive in the client's byte order
  return value;
}

// The "hook": one recorded protocol element. Runs on the capture thread inside XRecordProcessReplies.
void record_callback(XPointer flag, XRecordInterceptData* raw) noexcept {
  const InterceptDataPtr data(raw);
  if (data->category != XRecordFromServer) {
    return;
  }
  // data_len counts 4-byte units.
  if (data->data == nullptr || std::size_t{data->data_len} * 4U < event_size) {
    return;
  }
  *reinterpret_cast<bool*>(flag) = true;
  CaptureState* store = hook_capture_state.load();
  if (store == nullptr) {
    return;
  }
  const unsigned char* bytes = data->data;
  const auto type = static_cast<std::uint8_t>(bytes[event_type_offset] & 0x7FU);
  const std::uint8_t detail = bytes[event_detail_offset];
  const std::int32_t x = read_i16(bytes + event_root_x_offset);
  const std::int32_t y = read_i16(bytes + event_root_y_offset);
  switch (type) {
    case MotionNotify:
      apply_hook_message(*store, win_msg::WM_MOUSEMOVE, x, y, 0);
      break;
    case ButtonPress:
    case ButtonRelease: {
      const HookMessage hook = hook_message_for_button(detail, type == ButtonPress);
      if (hook.message != 0) {
        apply_hook_message(*store, hook.message, x, y, hook.mouse_data);
      }
      break;
    }
    default:
      break;
  }
}

// XInput2 event masks: bit n of byte n / 8 (the XISetMask and XIMaskIsSet macros, without their casts).
bool mask_bit(const unsigned char* mask, int bit) noexcept {
  return (mask[bit >> 3] & (1U << (static_cast<unsigned>(bit) & 7U))) != 0;
}
void set_mask_bit(unsigned char* mask, int bit) noexcept {
  mask[bit >> 3] = static_cast<unsigned char>(mask[bit >> 3] | (1U << (static_cast<unsigned>(bit) & 7U)));
}

// The "raw input": one XInput2 raw event.
void process_raw_event(CaptureState& store, int evtype, const XIRawEvent& raw) {
  using namespace win_msg;
  if (evtype == XI_RawMotion) {
    // A movement report when raw valuator 0 (x) or 1 (y) moved; the amounts themselves are not used, so
    // only whether each is non-zero is passed on (a fraction of a unit still counts).
    std::array<bool, 2> moved{false, false};
    const double* value = raw.raw_values;
    const int bits = raw.valuators.mask_len * 8;
    for (int i = 0; i < bits; ++i) {
      if (!mask_bit(raw.valuators.mask, i)) {
        continue;
      }
      if (i < 2 && *value != 0.0) {
        moved[static_cast<std::size_t>(i)] = true;
      }
      ++value;
    }
    apply_raw_mouse(store, 0, 0, moved[0] ? 1 : 0, moved[1] ? 1 : 0, CaptureClock::now());
    return;
  }
  if (evtype != XI_RawButtonPress) {
    return;
  }
  const auto notch = static_cast<std::int16_t>(CaptureState::wheel_notch);
  const auto minus_notch = static_cast<std::int16_t>(-CaptureState::wheel_notch);
  switch (raw.detail) {
    case x_button_wheel_up:
      apply_raw_mouse(store, RI_MOUSE_WHEEL, notch, 0, 0, CaptureClock::now());
      break;
    case x_button_wheel_down:
      apply_raw_mouse(store, RI_MOUSE_WHEEL, minus_notch, 0, 0, CaptureClock::now());
      break;
    case x_button_wheel_left:
      apply_raw_mouse(store, RI_MOUSE_HWHEEL, minus_notch, 0, 0, CaptureClock::now());
      break;
    case x_button_wheel_right:
      apply_raw_mouse(store, RI_MOUSE_HWHEEL, notch, 0, 0, CaptureClock::now());
      break;
    default:
      break;
  }
}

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

bool has_xinput2(Display* display, int& opcode) {
  int event = 0;
  int error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
    return false;
  }
  // NOTE: the server treats a client by the version it announces. A 2.0 client gets no raw events while
  // another client holds a grab, and every button held over a window is an implicit grab, so drags would
  // count no reports; from 2.1 on raw events reach the root window during grabs too.
  int major = 2;
  int minor = 2;
  return XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1));
}

bool select_raw_events(Display* display) {
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  set_mask_bit(bits.data(), XI_RawMotion);
  set_mask_bit(bits.data(), XI_RawButtonPress);
  // NOTE: releases change no count here, but each raw event written to this connection makes the server
  // flush the recording connection too, so a release reaches the store without waiting for other traffic.
  set_mask_bit(bits.data(), XI_RawButtonRelease);
  XIEventMask mask{};
  // NOTE: master devices only; XIAllDevices delivers every event twice (slave and master).
  mask.deviceid = XIAllMasterDevices;
  mask.mask_len = static_cast<int>(bits.size());
  mask.mask = bits.data();
  const int result = XISelectEvents(display, XDefaultRootWindow(display), &mask, 1);
  XFlush(display);
  return result == Success;
}

}  // namespace

Result<std::unique_ptr<Worker>> start_capture(std::shared_ptr<CaptureState> store) {
  hook_capture_state.exchange(store.get());
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // NOTE: Linux thread names hold 15 characters: "raw-input-capture" shows as "raw-input-captu".
  Result<std::unique_ptr<Worker>> worker = start_worker(
      "raw-input-capture",
      [store = std::move(store), stop]() mutable { run_capture_thread(std::move(store), *stop); },
      [stop] { stop->store(true); });
  if (!worker) return Error{"failed to spawn capture thread: " + worker.error()};
  return worker;
}

void run_capture_thread(std::shared_ptr<CaptureState> store, const std::atomic<bool>& stop) {
  raise_thread_priority();

  // No display, no XInput2 or no RECORD: the thread ends at once and silently; the snapshot stays empty.
  const DisplayPtr control(XOpenDisplay(nullptr));
  if (!control) {
    return;
  }
  const DisplayPtr data(XOpenDisplay(nullptr));
  if (!data) {
    return;
  }
  int xi_opcode = 0;
  int record_major = 0;
  int record_minor = 0;
  if (!has_xinput2(control.get(), xi_opcode) ||
      !XRecordQueryVersion(control.get(), &record_major, &record_minor)) {
    return;
  }

  const RecordRangePtr range(XRecordAllocRange());
  if (!range) {
    return;
  }
  range->device_events.first = ButtonPress;
  range->device_events.last = MotionNotify;
  XRecordClientSpec clients = XRecordAllClients;
  XRecordRange* ranges[] = {range.get()};
  const XRecordContext context = XRecordCreateContext(control.get(), 0, &clients, 1, ranges, 1);
  if (context == 0) {
    return;
  }
  XSync(control.get(), False);
  bool batch_arrived = false;
  if (!XRecordEnableContextAsync(data.get(), context, record_callback,
                                 reinterpret_cast<XPointer>(&batch_arrived))) {
    return;
  }
  XFlush(data.get());

  // Raw events are optional in the same way raw input is on Windows: without them wheel and rate stay zero.
  select_raw_events(control.get());

  std::array<pollfd, 2> fds{};
  fds[0].fd = XConnectionNumber(control.get());
  fds[0].events = POLLIN;
  fds[1].fd = XConnectionNumber(data.get());
  fds[1].events = POLLIN;

  while (!stop.load()) {
    bool activity = false;
    while (XPending(control.get()) > 0) {
      XEvent event;
      XNextEvent(control.get(), &event);
      activity = true;
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != xi_opcode) {
        continue;
      }
      if (!XGetEventData(control.get(), cookie)) {
        continue;
      }
      const std::unique_ptr<XGenericEventCookie, EventDataFree> owned(cookie, EventDataFree{control.get()});
      process_raw_event(*store, cookie->evtype, *static_cast<const XIRawEvent*>(cookie->data));
    }

    batch_arrived = false;
    XRecordProcessReplies(data.get());
    if (batch_arrived || activity) {
      // NOTE: the server holds recorded events back until it next writes to some client; a round trip on
      // the control connection after each batch makes it flush, or a release can arrive 100 ms late (or not
      // at all on an idle desktop).
      XSync(control.get(), False);
      continue;
    }

    // Wait in slices of at most 4 ms. Both queues are empty here, so a slice that ends with nothing to read
    // goes straight back to waiting without asking Xlib (which would cost a read on each connection).
    int ready = 0;
    do {
      ready = poll(fds.data(), fds.size(), wait_timeout_ms);
    } while (!stop.load() && (ready == 0 || (ready < 0 && errno == EINTR)));
    if (ready < 0) {
      return;
    }
    for (const pollfd& fd : fds) {
      if ((fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        return;  // the display went away: capture ends, the program goes on without it
      }
    }
  }
}

}  // namespace kestrav
