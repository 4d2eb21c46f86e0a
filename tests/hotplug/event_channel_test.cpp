// The channel between the hotplug watcher and the monitor, and the process-wide sender slot.
#include "hotplug/event_channel.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "hotplug/hotplug.hpp"

namespace kestrav {
namespace {

DeviceEvent event(DeviceEventKind kind, const char* path) {
  return DeviceEvent{kind, path, 1, 2, 3, 4};
}

TEST(EventChannel, KeepsOrderAndTakesWithoutWaiting) {
  auto [sender, receiver] = make_event_channel();
  EXPECT_EQ(receiver.try_take(), std::nullopt);
  for (const char* path : {"/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw3"}) {
    ASSERT_TRUE(sender.send(event(DeviceEventKind::Arrived, path)));
  }
  EXPECT_EQ(receiver.try_take()->path, "/dev/hidraw1");
  EXPECT_EQ(std::get<DeviceEvent>(receiver.take_for(std::chrono::milliseconds(0))).path, "/dev/hidraw2");
  EXPECT_EQ(receiver.try_take()->path, "/dev/hidraw3");
  EXPECT_EQ(receiver.try_take(), std::nullopt);
}

TEST(EventChannel, TakeForTellsTimeoutFromClosed) {
  auto [sender, receiver] = make_event_channel();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(std::holds_alternative<TakeTimeout>(receiver.take_for(std::chrono::milliseconds(30))));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));

  // Events sent before the sender went away are still delivered, then the channel reads as closed.
  sender.send(event(DeviceEventKind::Removed, "/dev/hidraw1"));
  sender = EventSender();
  EXPECT_EQ(std::get<DeviceEvent>(receiver.take_for(std::chrono::milliseconds(0))).kind,
            DeviceEventKind::Removed);
  EXPECT_TRUE(std::holds_alternative<TakeClosed>(receiver.take_for(std::chrono::seconds(5))));
}

TEST(EventChannel, WaitingTakeWakesForAnEventOrTheSenderGoing) {
  auto [sender, receiver] = make_event_channel();
  std::thread watcher([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s.send(event(DeviceEventKind::Arrived, "/dev/hidraw7"));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });  // the sender dies with the thread's lambda
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(std::get<DeviceEvent>(receiver.take_for(std::chrono::seconds(5))).path, "/dev/hidraw7");
  EXPECT_TRUE(std::holds_alternative<TakeClosed>(receiver.take_for(std::chrono::seconds(5))));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
  watcher.join();
}

TEST(EventChannel, SendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_event_channel();
  EXPECT_TRUE(sender.send(event(DeviceEventKind::Arrived, "a")));
  receiver = EventReceiver();
  EXPECT_FALSE(sender.send(event(DeviceEventKind::Arrived, "b")));
  EXPECT_FALSE(EventSender().send(event(DeviceEventKind::Arrived, "c")));
}

TEST(EventSenderSlot, FilledOnceAndSecondSenderDropped) {
  EventSenderSlot slot;
  EXPECT_FALSE(slot.send(event(DeviceEventKind::Arrived, "dropped while empty")));
  auto [first, first_receiver] = make_event_channel();
  auto [second, second_receiver] = make_event_channel();
  EXPECT_TRUE(slot.fill(std::move(first)));
  EXPECT_FALSE(slot.fill(std::move(second)));
  // The second sender was dropped: its channel is closed, and events go to the first channel.
  EXPECT_TRUE(std::holds_alternative<TakeClosed>(second_receiver.take_for(std::chrono::milliseconds(0))));
  EXPECT_TRUE(slot.send(event(DeviceEventKind::Removed, "/dev/hidraw2")));
  EXPECT_EQ(first_receiver.try_take()->path, "/dev/hidraw2");
  first_receiver = EventReceiver();
  EXPECT_FALSE(slot.send(event(DeviceEventKind::Removed, "/dev/hidraw2")));
}

}  // namespace
}  // namespace kestrav
