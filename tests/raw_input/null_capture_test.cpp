#include "raw_input/null_capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kestrav {
namespace {

TEST(NullCapture, RunsUntilStoppedAndLeavesTheStoreUntouched) {
  const TimePoint origin{};
  auto store = std::make_shared<CaptureState>(origin);
  Result<std::unique_ptr<Worker>> worker = start_null_capture(store);
  ASSERT_TRUE(worker) << worker.error();
  EXPECT_GT(store.use_count(), 1) << "the running backend holds the store, as a real one does";

  // The wait is a condition variable, so the bound is never reached; it only keeps a fault from hanging.
  EXPECT_TRUE(worker.value()->stop(std::chrono::seconds(10)));
  EXPECT_EQ(store.use_count(), 1) << "a stopped backend no longer holds the store";
  EXPECT_TRUE(worker.value()->stop(std::chrono::seconds(0))) << "a second stop finds the thread joined";

  const CaptureReading reading = store->take_reading(origin + std::chrono::seconds(1));
  EXPECT_TRUE(reading.points.empty());
  EXPECT_FALSE(reading.active);
  EXPECT_EQ(reading.metrics, CaptureMetrics{});
  EXPECT_EQ(reading.clear_signal, 0u);
}

}  // namespace
}  // namespace kestrav
