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

}  // namespace kestrav::x11
