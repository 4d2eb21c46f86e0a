#include "raw_input/windows_mouse_messages.hpp"

#include <optional>

#include "raw_input/pointer_input.hpp"

namespace kestrav {
namespace {

// The X button named by the high word of mouseData, if it names one.
std::optional<MouseButton> x_button_of(std::uint32_t mouse_data) noexcept {
  switch (static_cast<std::uint16_t>(mouse_data >> 16)) {
    case win_msg::XBUTTON1:
      return MouseButton::x1;
    case win_msg::XBUTTON2:
      return MouseButton::x2;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<HookButtonChange> hook_button_change(std::uint32_t message, std::uint32_t mouse_data) noexcept {
  using namespace win_msg;
  switch (message) {
    case WM_LBUTTONDOWN:
      return HookButtonChange{MouseButton::left, ButtonAction::press};
    case WM_LBUTTONUP:
      return HookButtonChange{MouseButton::left, ButtonAction::release};
    case WM_RBUTTONDOWN:
      return HookButtonChange{MouseButton::right, ButtonAction::press};
    case WM_RBUTTONUP:
      return HookButtonChange{MouseButton::right, ButtonAction::release};
    case WM_MBUTTONDOWN:
      return HookButtonChange{MouseButton::middle, ButtonAction::press};
    case WM_MBUTTONUP:
      return HookButtonChange{MouseButton::middle, ButtonAction::release};
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      if (const std::optional<MouseButton> button = x_button_of(mouse_data)) {
        return HookButtonChange{*button,
                                message == WM_XBUTTONDOWN ? ButtonAction::press : ButtonAction::release};
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// noexcept: the hook runs inside the system's input path, so an unexpected failure ends the process rather
// than escaping into the system.
void apply_hook_message(CaptureState& store, std::uint32_t message, std::int32_t x, std::int32_t y,
                        std::uint32_t mouse_data, TimePoint now) noexcept {
  if (message != win_msg::WM_MOUSEMOVE) {
    // Wheels reach the store through raw input only; an X button message naming no X button is dropped.
    const std::optional<HookButtonChange> change = hook_button_change(message, mouse_data);
    if (!change) return;
    input_button(store, change->button, change->action, now);
  }
  input_position(store, x, y);
}

void apply_raw_mouse(CaptureState& store, std::uint16_t button_flags, std::int16_t button_data,
                     std::int32_t last_x, std::int32_t last_y, TimePoint now) noexcept {
  using namespace win_msg;
  if (button_flags & RI_MOUSE_WHEEL) input_wheel(store, button_data, now);
  if (button_flags & RI_MOUSE_HWHEEL) input_horizontal_wheel(store, button_data, now);
  input_motion(store, last_x, last_y, now);
}

}  // namespace kestrav
