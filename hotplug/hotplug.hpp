// The device hotplug watcher: a thread of its own that turns the platform's HID arrival and removal
// notifications into DeviceEvent and sends them to the DPI monitor.
//
// Portable interface; the platform part (linux_udev_watcher.cpp, win32_device_notify_watcher.cpp) provides
// run_hotplug_watcher and is chosen by CMake.
#pragma once

#include <mutex>

#include "device_event.hpp"
#include "event_channel.hpp"
#include "util/result.hpp"

namespace kestrav {

// Process-wide holder of the watcher's sending end, filled at most once. A platform callback that has no
// other way to reach the channel sends through it; events sent while it is empty are dropped.
class EventSenderSlot {
 public:
  // Keeps `sender` if the slot is still empty and says so; otherwise `sender` is dropped.
  bool fill(EventSender sender);
  // Sends under the slot's lock; false when the slot is empty or the receiving end is gone.
  bool send(DeviceEvent event);

 private:
  std::mutex m_mutex;
  EventSender m_sender;
};

EventSenderSlot& event_sender_slot();

// Creates the channel, spawns the detached watcher thread with the sending end and returns the receiving
// end at once. Error: "failed to spawn thread: " and the system's text.
Result<EventReceiver> start_hotplug_watcher();

// Platform part, run on the watcher thread: puts `sender` into event_sender_slot(), sets up the platform's
// notifications and sends one event per arrival or removal for as long as the process lives. A failure to
// set up ends the thread with the reason on standard error.
void run_hotplug_watcher(EventSender sender);

}  // namespace kestrav
