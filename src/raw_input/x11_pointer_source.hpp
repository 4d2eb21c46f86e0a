// The X source of the Linux capture thread: the pointer as the X server sees it (XRecord for screen
// positions and buttons, XInput2 raw events for reports and wheels). No X header here: Xlib's macros stay
// inside x11_pointer_source.cpp.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "raw_input/capture_state.hpp"
#include "util/result.hpp"

namespace kestrav {

enum class X11Role : std::uint8_t {
  everything,  // positions, buttons, reports and wheels: X is the only source
  positions,   // screen positions only: reports, buttons and wheels come from evdev
};

class X11PointerSource {
 public:
  // Opens two connections to $DISPLAY and starts recording. Errors: "cannot open the X display", "the X
  // server has no XInput 2.1", "the X server has no RECORD extension", and the like.
  static Result<std::unique_ptr<X11PointerSource>> open(X11Role role);
  ~X11PointerSource();
  X11PointerSource(const X11PointerSource&) = delete;
  X11PointerSource& operator=(const X11PointerSource&) = delete;

  // The two connections' descriptors (an error or hang-up on either: the display went away).
  void append_poll_fds(std::vector<pollfd>& fds) const;
  // Takes everything both connections hold and reports it to `store`. True when anything arrived: call
  // again before waiting, as the server may hold more back until this round trip.
  bool service(CaptureState& store);

 private:
  struct Impl;
  explicit X11PointerSource(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace kestrav
