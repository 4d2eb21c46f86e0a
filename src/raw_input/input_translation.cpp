#include "raw_input/input_translation.hpp"

namespace kestrav {
namespace {

// The X button named by the high word of mouseData, if it names one.
bool x_button_of(std::uint32_t mouse_data, MouseButton& button) noexcept {
  switch (static_cast<std::uint16_t>(mouse_data >> 16)) {
    case win_msg::XBUTTON1:
      button = MouseButton::x1;
      return true;
    case win_msg::XBUTTON2:
      button = MouseButton::x2;
      return true;
    default:
      return false;
  }
}

}  // namespace

// noexcept: the hook runs inside the system's input path, so an unexpected failure (a failed allocation of
// the point queue) ends the process rather than escaping into the system.
void apply_hook_message(CaptureState& store, std::uint32_t message, std::int32_t x, std::int32_t y,
                        std::uint32_t mouse_data) noexcept {
  using namespace win_msg;
  MouseButton x_button{};
  switch (message) {
    case WM_MOUSEMOVE:
      break;
    case WM_LBUTTONDOWN:
      store.press_button(MouseButton::left);
      break;
    case WM_LBUTTONUP:
      store.release_button(MouseButton::left);
      break;
    case WM_RBUTTONDOWN:
      store.press_button(MouseButton::right);
      break;
    case WM_RBUTTONUP:
      store.release_button(MouseButton::right);
      break;
    case WM_MBUTTONDOWN:
      store.press_button(MouseButton::middle);
      break;
    case WM_MBUTTONUP:
      store.release_button(MouseButton::middle);
      break;
    case WM_XBUTTONDOWN:
      if (!x_button_of(mouse_data, x_button)) return;
      store.press_button(x_button);
      break;
    case WM_XBUTTONUP:
      if (!x_button_of(mouse_data, x_button)) return;
      store.release_button(x_button);
      break;
    default:
      return;  // wheels reach the store through raw input only
  }
  store.record_movement(x, y);
}

void apply_raw_mouse(CaptureState& store, std::uint16_t button_flags, std::int16_t button_data,
                     std::int32_t last_x, std::int32_t last_y, TimePoint now) noexcept {
  using namespace win_msg;
  if (button_flags & RI_MOUSE_WHEEL) store.record_wheel(button_data, false);
  if (button_flags & RI_MOUSE_HWHEEL) store.record_wheel(button_data, true);
  if ((last_x != 0 || last_y != 0) && store.capture_enabled()) store.record_report(now);
}

}  // namespace kestrav
