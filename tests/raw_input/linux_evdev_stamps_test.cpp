// Kernel stamps onto the capture clock (StampMapper): a device's intervals survive, a stamp far from its
// reading re-anchors the device instead of putting a report before the store's start or seconds ahead.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "raw_input/linux_evdev_capture.hpp"

namespace kestrav::evdev {
namespace {

using namespace std::chrono_literals;

TEST(StampMapper, KeepsTheKernelsIntervalsAndReanchorsStampsFarFromTheReading) {
  const TimePoint now = TimePoint{} + 5000s;
  struct Step {
    TimePoint stamp;
    TimePoint read_at;
    TimePoint expected;
  };
  struct Case {
    const char* name;
    ClockKind clock;
    CaptureClock::duration realtime_offset;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"monotonic: the stamp is the time, however late it is read (a stalled thread)",
       ClockKind::monotonic,
       -1000s,
       {{now - 900us, now, now - 900us}, {now - 775us, now, now - 775us}, {now - 3s, now, now - 3s}}},
      {"realtime: moved by the clocks' difference",
       ClockKind::realtime,
       -1000s,
       {{now + 1000s - 2ms, now, now - 2ms}, {now + 1000s - 1875us, now, now - 1875us}}},
      {"a mock's stamps: the first anchors at its reading, the next keep their intervals, even a little "
       "ahead of a batch's reading",
       ClockKind::realtime,
       0s,
       {{TimePoint{} + 1000s, now, now},
        {TimePoint{} + 1000s + 125us, now, now + 125us},
        {TimePoint{} + 1000s + 2ms, now + 2ms, now + 2ms}}},
      {"a realtime clock set back by an hour: re-anchored, then intervals again",
       ClockKind::realtime,
       0s,
       {{now - 1ms, now, now - 1ms},
        {now - 3600s, now + 1ms, now + 1ms},
        {now - 3600s + 1ms, now + 2ms, now + 2ms}}},
      {"a stamp more than 10 ms ahead of its reading is re-anchored",
       ClockKind::realtime,
       0s,
       {{now + 11ms, now, now}, {now + 12ms, now + 1ms, now + 1ms}}},
      {"stamps that fall behind their readings (a slow mock, a slewed clock) re-anchor past 100 ms, before "
       "the store's 180 ms activity window could call the stream idle",
       ClockKind::realtime,
       0s,
       {{now - 100ms, now, now - 100ms}, {now - 99ms, now + 2ms, now + 2ms}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StampMapper mapper(c.clock, c.realtime_offset);
    for (const Step& step : c.steps) {
      EXPECT_EQ(mapper.map(step.stamp, step.read_at), step.expected);
    }
  }
}

}  // namespace
}  // namespace kestrav::evdev
