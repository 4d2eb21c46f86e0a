// The capture thread on X11. Two connections to the display stand in for the Windows facilities:
//  - "hook": an XRecord context on its own (data) connection records the core pointer events of the whole
//    desktop: MotionNotify gives the screen position, ButtonPress/ButtonRelease the buttons;
//  - "raw input": XInput2 raw events on the root window of the control connection give the movement reports
//    behind the rate estimate and the wheel notches.
// Both report through the neutral pointer interface (pointer_input.hpp), so the store's rules stay in one
// place for every backend.
// clang-format off
// The project's headers come before Xlib's, whose `Status` macro would otherwise replace kestrav::Status.
#include "raw_input/capture_thread.hpp"
#include "raw_input/pointer_input.hpp"
#include "util/x11_handles.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#undef Status
// clang-format on

#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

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

// The store's button for a core button number; none for the wheel buttons 4 to 7 (counted from raw
// events) and for buttons above 9.
std::optional<MouseButton> button_of_core_detail(std::uint8_t detail) noexcept {
  switch (detail) {
    case x_button_left:
      return MouseButton::left;
    case x_button_middle:
      return MouseButton::middle;
    case x_button_right:
      return MouseButton::right;
    case x_button_back:
      return MouseButton::x1;
    case x_button_forward:
      return MouseButton::x2;
    default:
      return std::nullopt;
  }
}

std::int16_t read_i16(const unsigned char* bytes) noexcept {
  std::int16_t value = 0;
  std::memcpy(&value, bytes, sizeof value);  // recorded events arrive in the client's byte order
  return value;
}

// The "hook": one recorded protocol element. Runs on the capture thread inside XRecordProcessReplies.
void record_callback(XPointer flag, XRecordInterceptData* raw) noexcept {
  const x11::InterceptDataPtr data(raw);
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
      input_position(*store, x, y);
      break;
    case ButtonPress:
    case ButtonRelease:
      // The state first, then the point, so that a click without motion is a point with the new state.
      if (const std::optional<MouseButton> button = button_of_core_detail(detail)) {
        input_button(*store, *button, type == ButtonPress ? ButtonAction::press : ButtonAction::release);
        input_position(*store, x, y);
      }
      break;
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

// Whether a raw motion moved on valuator 0 (x) or 1 (y). The amounts are not passed on: they are doubles
// in the device's units, and a fraction of a unit is still a report.
bool raw_motion_moved(const XIRawEvent& raw) noexcept {
  const double* value = raw.raw_values;
  const int bits = raw.valuators.mask_len * 8;
  for (int i = 0; i < bits && i < 2; ++i) {
    if (!mask_bit(raw.valuators.mask, i)) {
      continue;
    }
    if (*value != 0.0) {
      return true;
    }
    ++value;
  }
  return false;
}

// The "raw input": one XInput2 raw event, arrived at `now`. The server stamps raw events in milliseconds
// only, so the arrival is the better time.
void process_raw_event(CaptureState& store, int evtype, const XIRawEvent& raw, TimePoint now) {
  if (evtype == XI_RawMotion) {
    if (raw_motion_moved(raw)) {
      input_report(store, now);
    }
    return;
  }
  if (evtype != XI_RawButtonPress) {
    return;
  }
  switch (raw.detail) {
    case x_button_wheel_up:
      input_wheel(store, CaptureState::wheel_notch);
      break;
    case x_button_wheel_down:
      input_wheel(store, -CaptureState::wheel_notch);
      break;
    case x_button_wheel_left:
      input_horizontal_wheel(store, -CaptureState::wheel_notch);
      break;
    case x_button_wheel_right:
      input_horizontal_wheel(store, CaptureState::wheel_notch);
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

// The thread body; returns when `stop` is set (seen within one 4 ms wait), when the display goes away, or at
// once when capture cannot be set up at all.
void run_capture_thread(std::shared_ptr<CaptureState> store, const std::atomic<bool>& stop) {
  raise_thread_priority();

  // Set by the record callback, which runs until the data connection is closed: declared before it.
  bool batch_arrived = false;
  // No display, no XInput2 or no RECORD: the thread ends at once and silently; the snapshot stays empty.
  const x11::DisplayPtr control(XOpenDisplay(nullptr));
  if (!control) {
    return;
  }
  const x11::DisplayPtr data(XOpenDisplay(nullptr));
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

  const x11::RecordRangePtr range(XRecordAllocRange());
  if (!range) {
    return;
  }
  range->device_events.first = ButtonPress;
  range->device_events.last = MotionNotify;
  XRecordClientSpec clients = XRecordAllClients;
  XRecordRange* ranges[] = {range.get()};
  x11::RecordContext context(control.get(), XRecordCreateContext(control.get(), 0, &clients, 1, ranges, 1));
  if (!context) {
    return;
  }
  XSync(control.get(), False);
  if (!XRecordEnableContextAsync(data.get(), context.id(), record_callback,
                                 reinterpret_cast<XPointer>(&batch_arrived))) {
    return;
  }
  context.enabled();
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
      const x11::EventDataPtr owned(cookie, x11::EventDataFree{control.get()});
      process_raw_event(*store, cookie->evtype, *static_cast<const XIRawEvent*>(cookie->data),
                        CaptureClock::now());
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

}  // namespace kestrav
