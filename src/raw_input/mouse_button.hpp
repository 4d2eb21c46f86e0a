// The five buttons a mouse test counts, and their names in session files and the tools' output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrav {

enum class MouseButton : std::uint8_t { left, middle, right, x1, x2 };
inline constexpr std::size_t mouse_button_count = 5;

// The buttons' names in session files and the tools' output: "left", "middle", "right", "x1", "x2".
inline constexpr std::array<std::string_view, mouse_button_count> mouse_button_names{"left", "middle",
                                                                                     "right", "x1", "x2"};
inline std::string_view button_name(MouseButton button) noexcept {
  const auto index = static_cast<std::size_t>(button);
  return index < mouse_button_count ? mouse_button_names[index] : "left";
}
// The button a name stands for; nothing for any other text.
inline std::optional<MouseButton> button_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < mouse_button_count; ++i) {
    if (mouse_button_names[i] == name) return static_cast<MouseButton>(i);
  }
  return std::nullopt;
}

}  // namespace kestrav
