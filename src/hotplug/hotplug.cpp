/*
 * Guards the process-wide sending end with a mutex, and starts the watcher: the platform part
 * turns a new channel's sending end into a thread body and stop request, which a worker runs while
 * the caller keeps the receiving end.
 */
#include "hotplug.hpp"

#include <utility>

namespace kestrav {

bool EventSenderSlot::fill(EventSender sender) {
  std::lock_guard lock(m_mutex);
  // An occupied slot refuses, and the refused sender is destroyed on return.
  if (m_sender.valid()) return false;
  m_sender = std::move(sender);
  return true;
}

bool EventSenderSlot::send(DeviceEvent event) {
  std::lock_guard lock(m_mutex);
  // Holding the lock keeps clear from swapping the sender out in the middle of a send.
  return m_sender.send(std::move(event));
}

void EventSenderSlot::clear() {
  std::lock_guard lock(m_mutex);
  m_sender = EventSender();
}

EventSenderSlot& event_sender_slot() {
  // Never destroyed: the watcher thread may still send while the process exits.
  static auto* slot = new EventSenderSlot;
  return *slot;
}

Result<HotplugWatcher> start_hotplug_watcher() {
  auto [sender, receiver] = make_event_channel();
  Result<HotplugWatcherThread> prepared = prepare_hotplug_watcher(std::move(sender));
  if (!prepared) return Error{prepared.error()};
  HotplugWatcherThread& thread = prepared.value();
  Result<std::unique_ptr<Worker>> worker =
      start_worker("hotplug-watcher", std::move(thread.body), std::move(thread.request_stop));
  if (!worker) return Error{"failed to spawn thread: " + worker.error()};
  return HotplugWatcher{std::move(receiver), std::move(worker).value()};
}

}  // namespace kestrav
