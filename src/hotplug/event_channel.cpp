/*
 * Passes hotplug events from one sender to one receiver through a shared core that holds a
 * mutex-guarded queue and a condition variable. make_event_channel gives both ends the same core.
 * send appends an event and wakes the receiver. take_for waits until there is an event, an
 * interrupt or the sender's close. Each end's close marks that end dead under the lock. A send
 * after the receiver closed is refused, and a closed sender ends the receiver's wait. The
 * interrupt flag is never cleared, so it ends every current and later wait.
 */
#include "event_channel.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kestrav {

const char* device_event_kind_text(DeviceEventKind kind) {
  return kind == DeviceEventKind::Arrived ? "arrived" : "removed";
}

namespace detail {
struct ChannelCore {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<DeviceEvent> queue;
  bool sender_alive = true;
  bool receiver_alive = true;
  bool interrupted = false;
};
}  // namespace detail

EventSender::EventSender(std::shared_ptr<detail::ChannelCore> core) : m_core(std::move(core)) {}

EventSender& EventSender::operator=(EventSender&& other) noexcept {
  if (this != &other) {
    close();
    m_core = std::move(other.m_core);
  }
  return *this;
}

EventSender::~EventSender() {
  close();
}

void EventSender::close() {
  if (!m_core) return;
  // The pointer is moved out first, so a later close or the destructor finds it empty and returns
  // at once.
  std::shared_ptr<detail::ChannelCore> core = std::move(m_core);
  {
    std::lock_guard lock(core->mutex);
    core->sender_alive = false;
  }
  core->ready.notify_all();
}

bool EventSender::send(DeviceEvent event) const {
  if (!m_core) return false;
  {
    std::lock_guard lock(m_core->mutex);
    // A closed receiver refuses the event, so nothing piles up in a queue that no one drains.
    if (!m_core->receiver_alive) return false;
    m_core->queue.push_back(std::move(event));
  }
  m_core->ready.notify_one();
  return true;
}

EventReceiver::EventReceiver(std::shared_ptr<detail::ChannelCore> core) : m_core(std::move(core)) {}

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
  if (this != &other) {
    close();
    m_core = std::move(other.m_core);
  }
  return *this;
}

EventReceiver::~EventReceiver() {
  close();
}

void EventReceiver::close() {
  if (!m_core) return;
  // The core is freed by whichever end lets go last, so the lock must end before our reference does.
  std::shared_ptr<detail::ChannelCore> core = std::move(m_core);
  std::lock_guard lock(core->mutex);
  core->receiver_alive = false;
  // Events still queued are dropped because no one will take them.
  core->queue.clear();
}

std::optional<DeviceEvent> EventReceiver::try_take() {
  if (!m_core) return std::nullopt;
  std::lock_guard lock(m_core->mutex);
  if (m_core->queue.empty()) return std::nullopt;
  DeviceEvent event = std::move(m_core->queue.front());
  m_core->queue.pop_front();
  return event;
}

TakeResult EventReceiver::take_for(std::chrono::milliseconds timeout) {
  if (!m_core) return TakeClosed{};
  std::unique_lock lock(m_core->mutex);
  m_core->ready.wait_for(lock, timeout, [this] {
    return m_core->interrupted || !m_core->queue.empty() || !m_core->sender_alive;
  });
  // An interrupt wins over queued events. Queued events are still handed out after the sender
  // closed, so TakeClosed comes only once the queue is empty.
  if (m_core->interrupted) return TakeInterrupted{};
  if (!m_core->queue.empty()) {
    DeviceEvent event = std::move(m_core->queue.front());
    m_core->queue.pop_front();
    return event;
  }
  if (!m_core->sender_alive) return TakeClosed{};
  return TakeTimeout{};
}

bool EventReceiver::pause_for(std::chrono::milliseconds timeout) {
  if (!m_core) return false;
  std::unique_lock lock(m_core->mutex);
  // The result is true only when interrupted. An event sent meanwhile wakes the wait, but the
  // predicate is rechecked and the pause goes on.
  return m_core->ready.wait_for(lock, timeout, [this] { return m_core->interrupted; });
}

ChannelInterrupt::ChannelInterrupt(std::shared_ptr<detail::ChannelCore> core) : m_core(std::move(core)) {}

void ChannelInterrupt::interrupt() const {
  if (!m_core) return;
  {
    std::lock_guard lock(m_core->mutex);
    m_core->interrupted = true;
  }
  m_core->ready.notify_all();
}

std::pair<EventSender, EventReceiver> make_event_channel() {
  auto core = std::make_shared<detail::ChannelCore>();
  return {EventSender(core), EventReceiver(core)};
}

}  // namespace kestrav
