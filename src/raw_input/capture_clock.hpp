// The capture clock and its time points, apart from the store so that pure code over report times (the
// interval and timing statistics, the live window) needs nothing else of it.
#pragma once

#include <chrono>

namespace kestrav {

// The capture clock. The live program reads steady_clock::now(); tests and the replay tool build time
// points from a fixed origin.
using CaptureClock = std::chrono::steady_clock;
using TimePoint = CaptureClock::time_point;

}  // namespace kestrav
