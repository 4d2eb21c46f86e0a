// A shell with no window system and no web view, always built (after GLFW's null platform): windows are
// records, and a test plays the user and the page. With it, run/setup_host, the close path and shutdown are
// tested under `unit`, without a display or Wine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/bridge.hpp"
#include "shell/shell.hpp"

namespace kestrav::shell {

// The null shell's origin; the page "runs" there.
inline constexpr Origin null_shell_origin{"kestrav", "app"};

// A reply as the page receives it, copied out of the window's reply buffer so that a test may keep several.
struct PageReply {
  bool refused = false;
  std::string reply;
};

// What a test can do while the null shell's "event loop" runs. Every call happens on that loop's thread.
class NullShellDriver {
 public:
  virtual ~NullShellDriver() = default;
  virtual Shell& shell() = 0;
  // The page of window `label` sends `text`, from the page's own URI unless `source` names another one.
  // The reply the page would get; a refused answer for an unknown label.
  virtual PageReply send(std::string_view label, std::string_view text, MessageSource source) = 0;
  PageReply send(std::string_view label, std::string_view text) {
    return send(label, text, MessageSource{page_uri(label), true});
  }
  // The user presses the close button of window `label`.
  virtual void close(std::string_view label) = 0;
  // The web view's runtime fails: the loop ends and run_shell returns the error.
  virtual void fail(std::string error) = 0;
  // A window's position and scale factor as inner_position/scale_factor answer them from now on.
  virtual void place(std::string_view label, std::pair<std::int32_t, std::int32_t> position,
                     double scale) = 0;
  virtual std::string page_uri(std::string_view label) = 0;
};

// Runs once the setup hook has succeeded, as the event loop; when it returns, windows still open are closed
// as the user would close them (close request, then gone), which ends the loop.
using NullShellScript = std::function<void(NullShellDriver& driver)>;

// run_shell with the null backend: the same shared layer (window bookkeeping, close path, bridge, asset
// responder) as the real shells.
Status run_null_shell(ShellOptions options, const NullShellScript& script);

}  // namespace kestrav::shell
