/*
 * Runs the shared shell layer with no window system, so a test can play both the user and the
 * page. NullShell creates a NullWindow record for each configured window. Its event loop runs the
 * test's script once, then asks each window still open to close. Through the NullShellDriver
 * interface, the script sends page messages, presses close buttons, reports failures and sets each
 * window's position and scale.
 */
#include "shell/null_shell.hpp"

#include <memory>

#include "shell/shell_core.hpp"

namespace kestrav::shell {

namespace {

class NullWindow final : public CoreWindow {
 public:
  using CoreWindow::CoreWindow;

  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override {
    // Once report_destroyed has run, both queries answer an error instead of the last placed
    // values.
    if (!is_open()) return Error{"the window is closed"};
    return m_position;
  }
  Result<double> scale_factor() override {
    if (!is_open()) return Error{"the window is closed"};
    return m_scale;
  }
  void place(std::pair<std::int32_t, std::int32_t> position, double scale) {
    m_position = position;
    m_scale = scale;
  }

 private:
  // As a real close button: the request, then the window goes.
  void request_close_impl() override {
    // Both steps run at once, so one request_close delivers close_requested, then destroyed, and
    // counts the window as gone.
    report_close_requested();
    report_destroyed();
  }

  std::pair<std::int32_t, std::int32_t> m_position{0, 0};
  double m_scale = 1.0;
};

class NullShell final : public ShellCore, private NullShellDriver {
 public:
  NullShell(ShellOptions options, const NullShellScript& script)
      : ShellCore(std::move(options), null_shell_origin, BridgeTransport::webkit_message_handler),
        m_script(script) {}
  // Releasing the windows here means they go before m_script and m_quit and before ShellCore's own
  // members.
  ~NullShell() override { release_windows(); }

 private:
  NullWindow* find(std::string_view label) { return static_cast<NullWindow*>(window(label)); }

  Status start_impl() override { return Status::success(); }
  // The second argument, the first-window flag, is ignored because this shell has no automation
  // session to attach.
  Result<std::unique_ptr<CoreWindow>> create_window_impl(const WindowConfig& config, bool) override {
    return std::unique_ptr<CoreWindow>(std::make_unique<NullWindow>(*this, config));
  }
  void run_loop_impl() override {
    // The flag is reset on each run, so only a quit_impl from this run stops the closing pass
    // below.
    m_quit = false;
    if (m_script) m_script(*this);
    for (const auto& window : windows()) {
      // Closing the last open window calls quit_impl through window_destroyed. A fail() from the
      // script does too, which leaves the remaining windows unclosed.
      if (m_quit) break;
      window->request_close();
    }
  }
  void quit_impl() noexcept override { m_quit = true; }

  Shell& shell() override { return *this; }
  PageReply send(std::string_view label, std::string_view text, MessageSource source) override {
    NullWindow* target = find(label);
    // An unknown label and a closed window give the same refused reply, without reaching the
    // bridge.
    if (target == nullptr || !target->is_open()) return {true, "no such window"};
    const BridgeAnswer answer = target->report_message(source, text);
    // The reply is copied because the window reuses its buffer for the next message.
    return {answer.refused, std::string(answer.reply)};
  }
  void close(std::string_view label) override {
    if (NullWindow* target = find(label)) target->request_close();
  }
  void fail(std::string error) override { ShellCore::fail(std::move(error)); }
  void place(std::string_view label, std::pair<std::int32_t, std::int32_t> position, double scale) override {
    if (NullWindow* target = find(label)) target->place(position, scale);
  }
  std::string page_uri(std::string_view label) override {
    NullWindow* target = find(label);
    return target == nullptr ? std::string() : ShellCore::page_uri(target->config());
  }

  const NullShellScript& m_script;
  bool m_quit = false;
};

}  // namespace

Status run_null_shell(ShellOptions options, const NullShellScript& script) {
  NullShell shell(std::move(options), script);
  return shell.run();
}

}  // namespace kestrav::shell
