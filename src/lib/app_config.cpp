#include "lib/app_config.hpp"

namespace kestrav {

namespace {
// Developer tools follow the build type: KESTRAV_DEVTOOLS is 1 in debug builds (set by host.cmake).
constexpr bool devtools_enabled = KESTRAV_DEVTOOLS != 0;
}  // namespace

shell::AppConfig app_config() {
  shell::AppConfig config;
  config.product_name = "Orvan Kestrav";
  config.version = KESTRAV_VERSION;  // the CMake project's version
  config.identifier = "com.orvan.kestrav";
  config.description = "High polling-rate mouse diagnostics using Windows Raw Input";
  config.authors = "Orvan";
  config.icon = "/assets/orvan-kestrav-logo-BbQ69Q4G.png";

  shell::WindowConfig main;
  main.label = std::string(main_window_label);
  main.page = "index.html";
  main.title = std::string(window_title);
  main.width = 1280;
  main.height = 760;
  main.min_width = 900;
  main.min_height = 600;
  main.centered = true;
  main.resizable = true;
  main.decorations = true;
  main.visible = true;
  main.focused = true;
  main.devtools = devtools_enabled;
  config.windows.push_back(std::move(main));
  return config;
}

}  // namespace kestrav
