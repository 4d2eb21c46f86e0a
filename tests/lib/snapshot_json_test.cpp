#include "lib/snapshot_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "util/json_reader.hpp"

namespace kestrav {
namespace {

// The documented example snapshot: one point while the right button is held.
TEST(SnapshotJson, MatchesTheDocumentedFormByteForByte) {
  CaptureReading r;
  r.points.push_back({3, -1, 812, 440, {.right = true}});
  r.polling_rate = 1000;
  r.observed_rate = 998;
  r.stability = 99.8;
  r.active = true;
  r.metrics.buttons = {.right = true};
  r.metrics.button_counts = {4, 4, 0, 0, 2, 1, 0, 0, 0, 0};
  r.metrics.position = {812, 440};
  r.metrics.max_x = 1910;
  r.metrics.max_y = 1062;
  r.metrics.wheel_delta = -3;
  r.metrics.wheel_up_count = 5;
  r.metrics.wheel_down_count = 8;
  std::string out = "stale content that must go";
  write_snapshot_json(out, r, {320, 157, 1.25}, 1600, true);
  EXPECT_EQ(
      out,
      R"({"points":[{"dx":3,"dy":-1,"screen_x":812,"screen_y":440,"buttons":{"left":false,"middle":false,"right":true,"x1":false,"x2":false}}],"polling_rate":1000,"observed_rate":998,"stability":99.8,"active":true,"window_x":320,"window_y":157,"scale_factor":1.25,"metrics":{"buttons":{"left":false,"middle":false,"right":true,"x1":false,"x2":false},"button_counts":{"left_down":4,"left_up":4,"middle_down":0,"middle_up":0,"right_down":2,"right_up":1,"x1_down":0,"x1_up":0,"x2_down":0,"x2_up":0},"position":[812,440],"max_x":1910,"max_y":1062,"wheel_delta":-3,"wheel_up_count":5,"wheel_down_count":8,"side_wheel_delta":0,"side_wheel_left_count":0,"side_wheel_right_count":0},"clear_signal":0,"dpi":1600,"dpi_connected":true,"capture_permission":"granted","coordinate_space":"physical"})");
}

TEST(SnapshotJson, EmptyReadingAtStart) {
  std::string out;
  write_snapshot_json(out, CaptureReading{}, {-1920, -8, 1.0}, std::nullopt, false);
  EXPECT_EQ(
      out,
      R"({"points":[],"polling_rate":0,"observed_rate":0,"stability":0,"active":false,"window_x":-1920,"window_y":-8,"scale_factor":1,"metrics":{"buttons":{"left":false,"middle":false,"right":false,"x1":false,"x2":false},"button_counts":{"left_down":0,"left_up":0,"middle_down":0,"middle_up":0,"right_down":0,"right_up":0,"x1_down":0,"x1_up":0,"x2_down":0,"x2_up":0},"position":[0,0],"max_x":0,"max_y":0,"wheel_delta":0,"wheel_up_count":0,"wheel_down_count":0,"side_wheel_delta":0,"side_wheel_left_count":0,"side_wheel_right_count":0},"clear_signal":0,"dpi":null,"dpi_connected":false,"capture_permission":"granted","coordinate_space":"physical"})");
}

TEST(SnapshotJson, FloatsAreShortestRoundTripAndNonFiniteIsNull) {
  struct Case {
    double value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {99.8, "99.8"},
      {100.0, "100"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1.5, "1.5"},
      {-0.0, "-0"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CaptureReading r;
    r.stability = c.value;
    std::string out;
    write_snapshot_json(out, r, {0, 0, c.value}, std::nullopt, false);
    EXPECT_NE(out.find("\"stability\":" + c.text + ",\"active\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"scale_factor\":" + c.text + ",\"metrics\""), std::string::npos) << out;
    if (c.text != "null") {
      EXPECT_TRUE(parse_json(out).ok());
    }
  }
}

// Extreme values in every field and the full 8192 points: the writer's size bound holds and the text parses.
TEST(SnapshotJson, ExtremeValuesParseBack) {
  constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
  constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
  CaptureReading r;
  r.points.assign(CaptureState::max_pending_points, CapturePoint{i32min, i32min, i32min, i32min, {}});
  r.polling_rate = std::numeric_limits<std::uint32_t>::max();
  r.observed_rate = std::numeric_limits<std::uint32_t>::max();
  r.stability = -1.2345678901234567e-300;
  r.clear_signal = u64max;
  r.metrics.button_counts = {u64max, u64max, u64max, u64max, u64max, u64max, u64max, u64max, u64max, u64max};
  r.metrics.position = {i32min, i32min};
  r.metrics.max_x = r.metrics.max_y = r.metrics.wheel_delta = r.metrics.side_wheel_delta = i32min;
  r.metrics.wheel_up_count = r.metrics.wheel_down_count = u64max;
  r.metrics.side_wheel_left_count = r.metrics.side_wheel_right_count = u64max;
  std::string out;
  write_snapshot_json(out, r, {i32min, i32min, -1.2345678901234567e-300}, 65535, true);
  auto parsed = parse_json(out);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const JsonValue& root = parsed.value();
  EXPECT_EQ(root.find("points")->items().size(), CaptureState::max_pending_points);
  EXPECT_EQ(root.find("points")->items().back().find("dx")->as_int64(), i32min);
  EXPECT_EQ(root.find("clear_signal")->as_uint64(), u64max);
  EXPECT_EQ(root.find("dpi")->as_int64(), 65535);
  EXPECT_EQ(root.find("scale_factor")->as_double(), -1.2345678901234567e-300);
  EXPECT_EQ(root.members().back().first, "coordinate_space");
}

}  // namespace
}  // namespace kestrav
