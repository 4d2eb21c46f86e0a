#include "hotplug.hpp"

#include <system_error>
#include <thread>

namespace kestrav {

bool EventSenderSlot::fill(EventSender sender) {
  std::lock_guard lock(m_mutex);
  if (m_sender.valid()) return false;
  m_sender = std::move(sender);
  return true;
}

bool EventSenderSlot::send(DeviceEvent event) {
  std::lock_guard lock(m_mutex);
  return m_sender.send(std::move(event));
}

EventSenderSlot& event_sender_slot() {
  // Never destroyed: the watcher thread may still send while the process exits.
  static auto* slot = new EventSenderSlot;
  return *slot;
}

Result<EventReceiver> start_hotplug_watcher() {
  auto [sender, receiver] = make_event_channel();
  try {
    std::thread(run_hotplug_watcher, std::move(sender)).detach();
  } catch (const std::system_error& e) {
    return Error{"failed to spawn thread: " + e.code().message()};
  }
  return std::move(receiver);
}

}  // namespace kestrav
