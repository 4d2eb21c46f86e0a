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
struct TakeInterrupted {};
using TakeResult = std::variant<DeviceEvent, TakeTimeout, TakeClosed, TakeInterrupted>;

// Ends the receiving end's waits at once, now and from then on: the receiver's owner is being stopped.
// Copyable; usable from any thread, also after the receiver is gone (it then does nothing that matters).
class ChannelInterrupt {
 public:
  ChannelInterrupt() = default;
  explicit ChannelInterrupt(std::shared_ptr<detail::ChannelCore> core);
  // Never blocks beyond the channel's short lock.
  void interrupt() const;

 private:
  std::shared_ptr<detail::ChannelCore> m_core;
};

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
  // The oldest event, waiting at most `timeout` for one. An interrupted channel answers TakeInterrupted at
  // once, queued events or not; otherwise events still queued are delivered before a closed channel is
  // reported. An empty receiver counts as closed.
  TakeResult take_for(std::chrono::milliseconds timeout);
  // Waits `timeout`, or less once the channel is interrupted; true when it is. For a receiver that has
  // nothing to wait for (the sender is gone) but must not spin.
  bool pause_for(std::chrono::milliseconds timeout);
  // What ends this receiver's waits (an empty receiver gives one that does nothing).
  ChannelInterrupt interrupter() const { return ChannelInterrupt(m_core); }

 private:
  void close();
  std::shared_ptr<detail::ChannelCore> m_core;
};

std::pair<EventSender, EventReceiver> make_event_channel();

}  // namespace kestrav
