// Owners of the Xlib and RECORD handles: every handle the X11 code opens is closed by its owner's deleter.
// Shared by the capture thread and the XTest tools.
//
// Xlib defines `Status` as a macro, which would replace kestrav::Status: include this after the project's
// other headers, and #undef Status after the last X header of the including file.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <memory>

namespace kestrav::x11 {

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

// The data of a generic event cookie that XGetEventData filled; freed on the display it came from.
struct EventDataFree {
  Display* display;
  void operator()(XGenericEventCookie* cookie) const noexcept { XFreeEventData(display, cookie); }
};
using EventDataPtr = std::unique_ptr<XGenericEventCookie, EventDataFree>;

// A recording context: created and ended on the control connection, enabled on a data connection. Owned so
// that it is disabled before the data connection closes: while it is enabled the server answers no further
// request there, so closing that connection (which makes a round trip) would wait for ever. Declare it
// after both connections, so that it goes first.
class RecordContext {
 public:
  RecordContext(Display* control, XRecordContext id) noexcept : m_control(control), m_id(id) {}
  RecordContext(const RecordContext&) = delete;
  RecordContext& operator=(const RecordContext&) = delete;
  ~RecordContext() {
    if (m_id == 0) return;
    if (m_enabled) XRecordDisableContext(m_control, m_id);
    XRecordFreeContext(m_control, m_id);
    XSync(m_control, False);
  }

  explicit operator bool() const noexcept { return m_id != 0; }
  XRecordContext id() const noexcept { return m_id; }
  // Called once XRecordEnableContextAsync has accepted it.
  void enabled() noexcept { m_enabled = true; }

 private:
  Display* m_control;
  XRecordContext m_id;
  bool m_enabled = false;
};

}  // namespace kestrav::x11
