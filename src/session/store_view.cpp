#include "session/store_view.hpp"

#include "raw_input/windows_mouse_messages.hpp"

namespace kestrav::session {
namespace {

// The operations in the store's terms, for a SessionSink.
class StoreView final : public OperationSink {
 public:
  explicit StoreView(SessionSink& sink) : m_sink(sink) {}

  Status header(const Place&, const Header& header) override {
    m_sink.header(header);
    return {};
  }
  Status description(std::string_view text) override {
    m_sink.description(text);
    return {};
  }
  Status button(const Place& place, const Button& op) override {
    m_sink.button(place.own_time(op.at), op.button, op.pressed);
    return {};
  }
  Status wheel(const Place& place, const Wheel& op) override {
    m_sink.wheel(place.own_time(op.at), op.data, op.horizontal);
    return {};
  }
  Status report(const Place& place, const Report& op) override {
    m_sink.report({place.own_time(op.at), op.dx.value_or(0), op.dy.value_or(0), op.dx || op.dy});
    return {};
  }
  // The button change the Windows-message layer makes of it: nothing for a move, a wheel, an unknown
  // message or an X button message naming no X button.
  Status hook(const Place& place, const Hook& op) override {
    if (const std::optional<HookButtonChange> change =
            hook_button_change(op.msg, op.mouse_data.value_or(0))) {
      m_sink.button(place.t, change->button, change->action == ButtonAction::press);
    }
    return {};
  }
  // As apply_raw_mouse takes it: the wheels (vertical first), then a report when either motion value is
  // non-zero.
  Status raw(const Place& place, const Raw& op) override {
    if (op.button_flags & win_msg::RI_MOUSE_WHEEL) m_sink.wheel(place.t, op.signed_button_data(), false);
    if (op.button_flags & win_msg::RI_MOUSE_HWHEEL) m_sink.wheel(place.t, op.signed_button_data(), true);
    if (op.last_x != 0 || op.last_y != 0) m_sink.report({place.t, op.last_x, op.last_y, true});
    return {};
  }
  Status reading(const Place& place, const Reading& op) override {
    m_sink.dpi(place.own_time(op.at), op.dpi.value_or(std::nullopt));
    return {};
  }
  Status dropped(const Place& place, const Dropped& op) override {
    m_sink.dropped(place.t, op.count, false);
    return {};
  }
  Status lost(const Place& place, const Lost& op) override {
    m_sink.dropped(place.t, op.count, true);
    return {};
  }
  void cut_off(std::uint64_t line) override { m_sink.cut_off(line); }

 private:
  SessionSink& m_sink;
};

}  // namespace

std::optional<SessionError> read_session(std::istream& in, SessionSink& sink,
                                         const std::function<void(std::uint64_t bytes)>& line_read) {
  StoreView view(sink);
  SessionReader reader(view);
  return reader.read(in, line_read);
}

}  // namespace kestrav::session
