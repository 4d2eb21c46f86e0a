// An unbounded, ordered channel of DeviceEvent with one sending end and one receiving end.
// The channel counts as closed for the receiver once the sending end is gone; a send fails once the
// receiving end is gone. Both ends may live on different threads.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "device_event.hpp"

namespace kestrav {

namespace detail {
struct ChannelCore;
}

class EventSender {
 public:
  EventSender() = default;
  explicit EventSender(std::shared_ptr<detail::ChannelCore> core);
  EventSender(EventSender&&) noexcept = default;
  EventSender& operator=(EventSender&& other) noexcept;
  EventSender(const EventSender&) = delete;
  EventSender& operator=(const EventSender&) = delete;
  ~EventSender();

  // False when the receiving end is gone (or this sender is empty); the event is then dropped.
  bool send(DeviceEvent event) const;
  bool valid() const { return m_core != nullptr; }

 private:
  void close();
  std::shared_ptr<detail::ChannelCore> m_core;
};

struct TakeTimeout {};
struct TakeClosed {};
using TakeResult = std::variant<DeviceEvent, TakeTimeout, TakeClosed>;

class EventReceiver {
 public:
  EventReceiver() = default;
  explicit EventReceiver(std::shared_ptr<detail::ChannelCore> core);
  EventReceiver(EventReceiver&&) noexcept = default;
  EventReceiver& operator=(EventReceiver&& other) noexcept;
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;
  ~EventReceiver();

  // The oldest waiting event, without waiting; nothing when none waits (closed or not).
  std::optional<DeviceEvent> try_take();
  // The oldest event, waiting at most `timeout` for one. Events still queued are delivered before a
  // closed channel is reported. An empty receiver counts as closed.
  TakeResult take_for(std::chrono::milliseconds timeout);

 private:
  void close();
  std::shared_ptr<detail::ChannelCore> m_core;
};

std::pair<EventSender, EventReceiver> make_event_channel();

}  // namespace kestrav
