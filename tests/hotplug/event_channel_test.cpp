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

TEST(EventChannel, InterruptEndsEveryWaitAtOnceAndForGood) {
  struct Case {
    const char* name;
    bool sender_gone;
    bool event_queued;
  };
  const Case cases[] = {
      {"open and empty", false, false},
      {"an event still queued", false, true},
      {"sender gone", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [sender, receiver] = make_event_channel();
    if (c.event_queued) sender.send(event(DeviceEventKind::Arrived, "/dev/hidraw1"));
    if (c.sender_gone) sender = EventSender();
    const ChannelInterrupt interrupt = receiver.interrupter();
    std::thread stopper([interrupt] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      interrupt.interrupt();
    });
    // Waits far longer than the test may take: only the interrupt can end them.
    if (!c.event_queued && !c.sender_gone) {
      EXPECT_TRUE(std::holds_alternative<TakeInterrupted>(receiver.take_for(std::chrono::hours(1))));
    } else {
      EXPECT_TRUE(receiver.pause_for(std::chrono::hours(1)));
    }
    stopper.join();
    // It stays interrupted: later waits end at once, queued events or not.
    EXPECT_TRUE(std::holds_alternative<TakeInterrupted>(receiver.take_for(std::chrono::hours(1))));
    EXPECT_TRUE(receiver.pause_for(std::chrono::hours(1)));
  }
}

TEST(EventChannel, PauseWithoutInterruptLastsItsTime) {
  auto [sender, receiver] = make_event_channel();
  sender = EventSender();
  EXPECT_FALSE(receiver.pause_for(std::chrono::milliseconds(20)));
  EXPECT_FALSE(EventReceiver().pause_for(std::chrono::milliseconds(0)));
  EventReceiver().interrupter().interrupt();  // an empty receiver's interrupt does nothing
}

TEST(EventSenderSlot, ClearedByTheWatcherThatEndsAndFilledAgainByTheNext) {
  EventSenderSlot slot;
  auto [first, first_receiver] = make_event_channel();
  auto [second, second_receiver] = make_event_channel();
  EXPECT_TRUE(slot.fill(std::move(first)));
  slot.clear();
  EXPECT_TRUE(std::holds_alternative<TakeClosed>(first_receiver.take_for(std::chrono::milliseconds(0))));
  EXPECT_FALSE(slot.send(event(DeviceEventKind::Arrived, "dropped while empty")));
  EXPECT_TRUE(slot.fill(std::move(second)));
  EXPECT_TRUE(slot.send(event(DeviceEventKind::Arrived, "/dev/hidraw4")));
  EXPECT_EQ(second_receiver.try_take()->path, "/dev/hidraw4");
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
