// The X source of the Linux capture thread. Two connections to the display stand in for the Windows
// facilities:
//  - "hook": an XRecord context on its own (data) connection records the core pointer events of the whole
//    desktop: MotionNotify gives the screen position, ButtonPress/ButtonRelease the buttons;
//  - "raw input": XInput2 raw events on the root window of the control connection give the movement reports
//    behind the rate estimate and the wheel notches.
// Both report through the neutral pointer interface (pointer_input.hpp), so the store's rules stay in one
// place for every backend. Beside the evdev source only positions are reported (X11Role::positions).
// clang-format off
// The project's headers come before Xlib's, whose `Status` macro would otherwise replace kestrav::Status.
#include "raw_input/x11_pointer_source.hpp"
#include "raw_input/pointer_input.hpp"
#include "util/x11_handles.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#undef Status
// clang-format on

#include <poll.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace kestrav {

namespace {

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

// What the record callback works with; it outlives the data connection, whose closing may still deliver
// a recorded batch.
struct RecordTarget {
  CaptureState* store = nullptr;  // set for the length of one service() call
  X11Role role = X11Role::everything;
  bool batch_arrived = false;
};

// The "hook": one recorded protocol element. Runs on the capture thread inside XRecordProcessReplies.
void record_callback(XPointer closure, XRecordInterceptData* raw) noexcept {
  const x11::InterceptDataPtr data(raw);
  if (data->category != XRecordFromServer) {
    return;
  }
  // data_len counts 4-byte units.
  if (data->data == nullptr || std::size_t{data->data_len} * 4U < event_size) {
    return;
  }
  auto* target = reinterpret_cast<RecordTarget*>(closure);
  target->batch_arrived = true;
  CaptureState* store = target->store;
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
      // Beside evdev the state comes from the device's own frame, read before this event reached X.
      if (const std::optional<MouseButton> button = button_of_core_detail(detail)) {
        if (target->role == X11Role::everything) {
          // NOTE: the server's millisecond stamp is on another clock; the arrival is the button's time.
          input_button(*store, *button, type == ButtonPress ? ButtonAction::press : ButtonAction::release,
                       CaptureClock::now());
        }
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
      input_wheel(store, CaptureState::wheel_notch, now);
      break;
    case x_button_wheel_down:
      input_wheel(store, -CaptureState::wheel_notch, now);
      break;
    case x_button_wheel_left:
      input_horizontal_wheel(store, -CaptureState::wheel_notch, now);
      break;
    case x_button_wheel_right:
      input_horizontal_wheel(store, CaptureState::wheel_notch, now);
      break;
    default:
      break;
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

struct X11PointerSource::Impl {
  RecordTarget target;  // before the connections: the data connection may call back while it closes
  x11::DisplayPtr control;
  x11::DisplayPtr data;
  std::optional<x11::RecordContext> context;  // after both connections, so that it goes first
  X11Role role = X11Role::everything;
  int xi_opcode = 0;
};

Result<std::unique_ptr<X11PointerSource>> X11PointerSource::open(X11Role role) {
  auto impl = std::make_unique<Impl>();
  impl->role = role;
  impl->target.role = role;
  impl->control.reset(XOpenDisplay(nullptr));
  if (!impl->control) {
    return Error{"cannot open the X display"};
  }
  impl->data.reset(XOpenDisplay(nullptr));
  if (!impl->data) {
    return Error{"cannot open the X display"};
  }
  int record_major = 0;
  int record_minor = 0;
  if (!has_xinput2(impl->control.get(), impl->xi_opcode)) {
    return Error{"the X server has no XInput 2.1"};
  }
  if (!XRecordQueryVersion(impl->control.get(), &record_major, &record_minor)) {
    return Error{"the X server has no RECORD extension"};
  }
  const x11::RecordRangePtr range(XRecordAllocRange());
  if (!range) {
    return Error{"cannot allocate a RECORD range"};
  }
  range->device_events.first = ButtonPress;
  range->device_events.last = MotionNotify;
  XRecordClientSpec clients = XRecordAllClients;
  XRecordRange* ranges[] = {range.get()};
  impl->context.emplace(impl->control.get(),
                        XRecordCreateContext(impl->control.get(), 0, &clients, 1, ranges, 1));
  if (!*impl->context) {
    return Error{"cannot create a RECORD context"};
  }
  XSync(impl->control.get(), False);
  if (!XRecordEnableContextAsync(impl->data.get(), impl->context->id(), record_callback,
                                 reinterpret_cast<XPointer>(&impl->target))) {
    return Error{"cannot enable the RECORD context"};
  }
  impl->context->enabled();
  XFlush(impl->data.get());

  // Raw events are optional in the same way raw input is on Windows: without them wheel and rate stay zero.
  // Beside evdev they change nothing in the store, but each one makes the server flush the recording
  // connection (see select_raw_events), so they are selected all the same.
  select_raw_events(impl->control.get());
  return std::unique_ptr<X11PointerSource>(new X11PointerSource(std::move(impl)));
}

X11PointerSource::X11PointerSource(std::unique_ptr<Impl> impl) noexcept : m_impl(std::move(impl)) {}
X11PointerSource::~X11PointerSource() = default;

void X11PointerSource::append_poll_fds(std::vector<pollfd>& fds) const {
  fds.push_back(pollfd{XConnectionNumber(m_impl->control.get()), POLLIN, 0});
  fds.push_back(pollfd{XConnectionNumber(m_impl->data.get()), POLLIN, 0});
}

bool X11PointerSource::service(CaptureState& store) {
  Impl& impl = *m_impl;
  bool activity = false;
  while (XPending(impl.control.get()) > 0) {
    XEvent event;
    XNextEvent(impl.control.get(), &event);
    activity = true;
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != impl.xi_opcode) {
      continue;
    }
    if (!XGetEventData(impl.control.get(), cookie)) {
      continue;
    }
    const x11::EventDataPtr owned(cookie, x11::EventDataFree{impl.control.get()});
    if (impl.role == X11Role::everything) {
      process_raw_event(store, cookie->evtype, *static_cast<const XIRawEvent*>(cookie->data),
                        CaptureClock::now());
    }
  }

  impl.target.batch_arrived = false;
  impl.target.store = &store;
  XRecordProcessReplies(impl.data.get());
  impl.target.store = nullptr;
  if (impl.target.batch_arrived || activity) {
    // NOTE: the server holds recorded events back until it next writes to some client; a round trip on
    // the control connection after each batch makes it flush, or a release can arrive 100 ms late (or not
    // at all on an idle desktop).
    XSync(impl.control.get(), False);
    return true;
  }
  return false;
}

}  // namespace kestrav
