// The application configuration compiled into the executable: names, version, identifier and the one main
// window the shell creates at start.
#pragma once

#include <string_view>

#include "shell/shell.hpp"

namespace kestrav {

inline constexpr std::string_view main_window_label = "main";
// The main window's title, which tests and tools also find the window by.
inline constexpr std::string_view window_title = "Orvan Kestrav 20260818";

shell::AppConfig app_config();

}  // namespace kestrav
