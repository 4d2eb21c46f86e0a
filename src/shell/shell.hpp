// The desktop web-view shell: the small interface that both platform shells implement
// (gtk_webkit_shell.cpp on Linux, a WebView2 shell on Windows) and that the application host uses.
//
// What a shell does: creates the windows of the compiled-in configuration, each with an embedded web view
// showing the page from the compiled-in assets; injects `window.kestrav.invoke(command, args)` (a Promise)
// into the page before the page's own script runs and routes each call to the host's command handler;
// calls the host's setup hook once after the windows exist; delivers window events to listeners; answers
// the window's inner position and scale factor; runs the event loop until the last window has closed.
//
// Threads: everything here runs on the shell's event-loop thread (the thread that called run_shell). The
// setup hook, event listeners and the command handler are called on it; Window methods must be called on it.
//
// Safe form, the same for every shell: the bridge answers only the page served from the shell's own
// origin, navigation to anything outside that origin is refused, new windows are refused, and a dropped
// file or link never navigates the view away. Developer tools follow WindowConfig::devtools.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets.hpp"
#include "util/json_reader.hpp"
#include "util/result.hpp"

namespace kestrav::shell {

// One window of the compiled-in configuration. Sizes in logical pixels.
struct WindowConfig {
  std::string label;
  std::string page;  // request path of the page in the assets, relative ("index.html")
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centered = true;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool devtools = false;  // the shell's default for the build type: on in debug builds only
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string authors;
  // Request path of the program's icon in the assets (a square PNG; the Linux shell scales it for the window
  // manager). Empty: the platform's default. The Windows shell takes its icon from the resources instead.
  std::string icon;
  std::vector<WindowConfig> windows;  // created at start, in this order
};

enum class WindowEventKind : std::uint8_t {
  close_requested,  // the user or the system asks the window to close; never refused by the shell
  destroyed,
  moved,
  resized,
  focus_changed,
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::close_requested;
};

// What the system's save dialog offers: one file type, a suggested name in the user's usual folder.
struct SaveDialogRequest {
  std::string title;           // the dialog's title
  std::string suggested_name;  // "kestrav-interval-2026-12-17.png"
  std::string filter_name;     // "PNG image"
  std::string extension;       // "png", without the dot; added when the user's name has none
};
// The path the user chose (UTF-8), nothing when the dialog was cancelled, or the system's error.
using SaveDialogResult = Result<std::optional<std::string>>;

// A shell window. Owned by the shell; valid from the setup hook until its `destroyed` event.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Adds a listener for this window's events; listeners run in the order added.
  virtual void listen(std::function<void(const WindowEvent&)> listener) = 0;
  // Top-left corner of the client area (the web view) on the screen, in physical pixels.
  virtual Result<std::pair<std::int32_t, std::int32_t>> inner_position() = 0;
  // Physical pixels per logical pixel.
  virtual Result<double> scale_factor() = 0;
  // Asks the window to close, as the user's close button does (close_requested is delivered first).
  virtual void request_close() = 0;
  // Runs `task` later on the event-loop thread, once the command or callback under way has returned (a
  // shell with no loop of its own to post to: at the end of the current command; at once outside one). A
  // task still waiting when the shell ends is dropped unrun. Event-loop thread only.
  virtual void post(std::function<void()> task) { task(); }
  // Shows the system's save dialog over this window without blocking the caller: `done` runs later, once, on
  // the event-loop thread, with the outcome. The dialog only chooses a path; the caller writes the file.
  // A shell without one answers an error.
  virtual void choose_save_path(SaveDialogRequest request, std::function<void(SaveDialogResult)> done) {
    (void)request;
    done(Error{"this shell has no save dialog"});
  }
};

class Shell {
 public:
  virtual ~Shell() = default;
  // The window with this label, or null.
  virtual Window* window(std::string_view label) = 0;
};

// One call of `window.kestrav.invoke(command, args)`: `args` is the parsed value of `args` (an empty object
// when the page passed none). The handler appends the result's JSON text to `out`, the reply the bridge is
// building, or returns an error text with which the page's Promise is rejected (as a string). The handler
// holds the host's managed state.
using CommandHandler =
    std::function<Status(Window& window, std::string_view command, const JsonValue& args, std::string& out)>;
// Run once after the configured windows exist; a failure stops the shell with that error.
using SetupHook = std::function<Status(Shell& shell)>;

struct ShellOptions {
  AppConfig config;
  AssetTable assets;
  CommandHandler commands;
  SetupHook setup;
  // Lets a WebDriver session drive the main window (the first configured window).
  bool automation = false;
};

// Called first by the program, before any other library is loaded or any thread starts: takes from the
// process what another, less trusted process could have put there for the web view. Windows: DLLs load
// from System32 only (SetDefaultDllDirectories), and every WEBVIEW2_* variable is removed from the
// environment. Linux: nothing (the shell removes WebKit's inspector variables itself, outside automation).
void harden_process();

// Starts the shell and runs its event loop until the last window has closed. Fails when the windowing
// system cannot be reached, a window cannot be created, the setup hook fails or the web view's runtime
// fails while running. Implemented by the platform's shell on the shared layer (shell_core.hpp);
// run_null_shell (null_shell.hpp) is the same with no window system.
Status run_shell(ShellOptions options);

}  // namespace kestrav::shell
