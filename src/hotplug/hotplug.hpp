// The device hotplug watcher: a thread of its own that turns the platform's HID arrival and removal
// notifications into DeviceEvent and sends them to the DPI monitor, until its Worker stops it.
//
// Portable interface; the platform part (linux_udev_watcher.cpp, win32_device_notify_watcher.cpp) provides
// prepare_hotplug_watcher and is chosen by CMake.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "device_event.hpp"
#include "event_channel.hpp"
#include "util/result.hpp"
#include "util/worker.hpp"

namespace kestrav {

// Process-wide holder of the running watcher's sending end (at most one at a time). A platform callback
// that has no other way to reach the channel sends through it; events sent while it is empty are dropped.
class EventSenderSlot {
 public:
  // Keeps `sender` if the slot is empty and says so; otherwise `sender` is dropped.
  bool fill(EventSender sender);
  // Sends under the slot's lock; false when the slot is empty or the receiving end is gone.
  bool send(DeviceEvent event);
  // Drops the sender held (the receiver then sees the channel closed), so that a later watcher can fill
  // the slot. Called by the watcher that filled it, as it ends.
  void clear();

 private:
  std::mutex m_mutex;
  EventSender m_sender;
};

EventSenderSlot& event_sender_slot();

// A running watcher: its events, and the worker whose stop() ends the watcher's wait at once (Linux: a
// wake descriptor beside the udev socket; Windows: WM_QUIT posted to the window's thread) and joins it.
struct HotplugWatcher {
  EventReceiver events;
  std::unique_ptr<Worker> worker;
};

// Creates the channel, starts the watcher thread "hotplug-watcher" with the sending end and returns at
// once. The channel reads as closed once the thread has ended (stopped, or its set-up failed). Error:
// the platform's failure to prepare ("<what>: <system text>"), or "failed to spawn thread: " and the
// system's text.
Result<HotplugWatcher> start_hotplug_watcher();

// The platform part (linux_udev_watcher.cpp, win32_device_notify_watcher.cpp): the watcher thread's body,
// which sets up the platform's notifications and sends one event per arrival or removal through `sender`
// until stopped (a failure to set up ends it with the reason on standard error), and the request that
// makes it end at once (any thread, never blocks, may come before the body has started).
struct HotplugWatcherThread {
  std::function<void()> body;
  std::function<void()> request_stop;
};
Result<HotplugWatcherThread> prepare_hotplug_watcher(EventSender sender);

}  // namespace kestrav
