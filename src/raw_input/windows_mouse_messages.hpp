// The Windows mouse messages as calls on the neutral pointer interface (pointer_input.hpp): one low-level
// hook message, one raw mouse record, as functions over plain values. The Windows capture thread calls
// these with the system's structures unpacked; the replay tool's "hook" and "raw" operations call them
// with recorded values, so this file is portable and compiled everywhere. Constants carry the names Windows
// gives them; include this before <windows.h>, which defines those names as macros.
#pragma once

#include <cstdint>
#include <optional>

#include "raw_input/capture_state.hpp"
#include "raw_input/pointer_input.hpp"

namespace kestrav {

namespace win_msg {
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr std::uint32_t WM_XBUTTONDOWN = 0x020B;
inline constexpr std::uint32_t WM_XBUTTONUP = 0x020C;
inline constexpr std::uint32_t WM_MOUSEHWHEEL = 0x020E;
inline constexpr std::uint16_t XBUTTON1 = 0x0001;
inline constexpr std::uint16_t XBUTTON2 = 0x0002;
inline constexpr std::uint16_t RI_MOUSE_WHEEL = 0x0400;
inline constexpr std::uint16_t RI_MOUSE_HWHEEL = 0x0800;
}  // namespace win_msg

struct HookButtonChange {
  MouseButton button;
  ButtonAction action;
};

// The button change a hook message stands for; nothing for a move, a wheel, an unknown message or an X
// button message naming no X button. (The session tools read recorded hook lines through it too.)
std::optional<HookButtonChange> hook_button_change(std::uint32_t message, std::uint32_t mouse_data) noexcept;

// One WH_MOUSE_LL event: `message` is the message identifier, (x, y) the MSLLHOOKSTRUCT's `pt`,
// `mouse_data` its `mouseData` (the high word names the X button). Buttons are pressed or released before
// the point is recorded, so the point carries the new state. Wheel and unknown messages change nothing.
// `now` is the message's arrival: a button's time.
void apply_hook_message(CaptureState& store, std::uint32_t message, std::int32_t x, std::int32_t y,
                        std::uint32_t mouse_data, TimePoint now) noexcept;

// One RAWMOUSE record: wheels from the button flags (vertical first), a movement report when either
// motion value is non-zero and recording is on. `now` stamps the report.
void apply_raw_mouse(CaptureState& store, std::uint16_t button_flags, std::int16_t button_data,
                     std::int32_t last_x, std::int32_t last_y, TimePoint now) noexcept;

}  // namespace kestrav
