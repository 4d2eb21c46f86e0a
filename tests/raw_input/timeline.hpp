// Time points and extreme coordinates for the capture tests: a timeline is built from the store's fixed
// origin (TimePoint{}), so every test replays exactly.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

#include "raw_input/capture_state.hpp"

namespace kestrav::test {

inline TimePoint at_us(std::int64_t us) {
  return TimePoint{} + std::chrono::microseconds(us);
}
inline TimePoint at_ms(std::int64_t ms) {
  return at_us(ms * 1000);
}

inline constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

}  // namespace kestrav::test
