// get_cpi_trials through the page's command router: counts recorded by the capture store, the DPI step the
// host reads live, the view's reset, and arguments the page should never send.
#include <gtest/gtest.h>

#include <string>

#include "lib/commands.hpp"
#include "raw_input/pointer_input.hpp"
#include "util/json_reader.hpp"

namespace kestrav {
namespace {

// Every time here counts from the same default TimePoint the capture state starts at, so the gaps
// the command measures are the differences of these millisecond numbers.
TimePoint at_ms(std::int64_t ms) {
  return TimePoint{} + std::chrono::milliseconds(ms);
}

class StillWindow final : public WindowGeometry {
 public:
  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override { return std::pair{0, 0}; }
  Result<double> scale_factor() override { return 1.0; }
};

// Holds everything route_command takes besides the arguments and the time. Each test builds its
// own Host, and the refusal test builds one per case, so no trial or reset carries over.
struct Host {
  AppState state{std::make_shared<CaptureState>(at_ms(0)), std::make_shared<DpiState>()};
  StillWindow window;
  SnapshotBuffers buffers;

  // Routes get_cpi_trials with `ms` as the command's now. It returns the text written into `out`,
  // or else the failed status's message unchanged, which the refusal test compares word for word.
  Result<std::string> call(std::string_view args, std::int64_t ms) {
    auto parsed = parse_json(args);
    EXPECT_TRUE(parsed.ok()) << args;
    std::string out;
    const Status status =
        route_command(state, window, "get_cpi_trials", parsed.value(), at_ms(ms), buffers, out);
    if (!status.ok()) return Error{status.error()};
    return out;
  }

  // A stroke of 20 reports 1 ms apart from `from_ms`, `dx` counts each, as evdev reports them.
  void stroke(std::int64_t from_ms, std::int32_t dx) {
    // With `dx` 40 the stroke sums 800 counts, which over the 25.4 mm (one inch) these tests ask
    // for reads as 800 CPI.
    for (std::int64_t i = 0; i < 20; ++i) input_motion(*state.capture, dx, 0, at_ms(from_ms + i));
  }
};

// Falls back to "null" and then to an empty JsonValue, so a failed reply counts as a test failure
// while the caller still gets a value to look into.
JsonValue parsed(const Result<std::string>& reply) {
  EXPECT_TRUE(reply.ok()) << (reply.ok() ? "" : reply.error());
  auto json = parse_json(reply.ok() ? reply.value() : "null");
  EXPECT_TRUE(json.ok());
  return json.ok() ? json.value() : JsonValue{};
}

// The stroke at 0 ms comes before the reset at 1000 ms. The one from 1100 to 1119 ms is only 181
// ms old at 1300, short of the 500 ms pause, so it is still moving; by 2000 it has ended with the
// 800 step. The call at 2000 comes after the switch to 1600 and before the second stroke of 20 ×
// 80 = 1600 counts, which carries 1600.
TEST(GetCpiTrials, TrialsSinceTheViewOpenedEachAgainstTheStepSeenLive) {
  Host host;
  host.stroke(0, 40);  // before the view: not one of its trials
  host.state.dpi->set({800, true});
  ASSERT_TRUE(host.call(R"({"distance_mm":25.4,"reset":true})", 1'000).ok());

  host.stroke(1'100, 40);  // 800 counts: 800 CPI at the 800 step
  JsonValue reply = parsed(host.call(R"({"distance_mm":25.4})", 1'300));
  ASSERT_NE(reply.find("moving"), nullptr);
  EXPECT_EQ(reply.find("moving")->find("counts")->as_uint64(), 800u)
      << "under way until half a second passes";
  EXPECT_TRUE(reply.find("trials")->items().empty());

  host.state.dpi->set({1600, true});  // the user switches steps after the first trial
  reply = parsed(host.call(R"({"distance_mm":25.4})", 2'000));
  host.stroke(2'100, 80);
  reply = parsed(host.call(R"({"distance_mm":25.4})", 3'000));
  const auto& trials = reply.find("trials")->items();
  ASSERT_EQ(trials.size(), 2u);
  EXPECT_EQ(trials[0].find("reported_dpi")->as_uint64(), 800u);
  EXPECT_EQ(trials[1].find("reported_dpi")->as_uint64(), 1600u);
  EXPECT_EQ(reply.find("reported_dpi")->as_uint64(), 1600u);
  EXPECT_EQ(reply.find("steps")->items().size(), 2u);
  EXPECT_TRUE(reply.find("moving")->is_null());
  EXPECT_EQ(reply.find("device_counts")->as_bool(), true);
  // Two trials are fewer than the verdict needs, even with counts from the device.
  EXPECT_EQ(*reply.find("verdict")->as_string(), "too_few_trials");

  // A reset starts the view again.
  reply = parsed(host.call(R"({"distance_mm":25.4,"reset":true})", 3'100));
  EXPECT_TRUE(reply.find("trials")->items().empty());
}

// Thirty reports from 10 to 39 ms with no motion counts: the reply must say the counts are not the
// device's.
TEST(GetCpiTrials, ReportsWithoutCountsSaySo) {
  Host host;
  ASSERT_TRUE(host.call(R"({"distance_mm":100,"reset":true})", 1).ok());
  for (std::int64_t ms = 10; ms < 40; ++ms) input_report(*host.state.capture, at_ms(ms));
  const JsonValue reply = parsed(host.call(R"({"distance_mm":100})", 1'000));
  EXPECT_EQ(reply.find("device_counts")->as_bool(), false);
  EXPECT_EQ(*reply.find("verdict")->as_string(), "not_device_counts");
}

// The distance must be a JSON number above 0 and at most 10000 mm, so numeric text, 0, a negative
// and 1e7 all fail with the same message; `reset`, when given, must be a boolean.
TEST(GetCpiTrials, RefusesArgumentsThePageShouldNeverSend) {
  struct Case {
    const char* name;
    const char* args;
    std::string error;
  };
  const std::string distance =
      "invalid arguments for command get_cpi_trials: distance_mm must be a number above 0 and up to 10000";
  const Case cases[] = {
      {"no distance", "{}", distance},
      {"a distance as text", R"({"distance_mm":"85.6"})", distance},
      {"a zero distance", R"({"distance_mm":0})", distance},
      {"a negative distance", R"({"distance_mm":-85.6})", distance},
      {"a distance past 10 m", R"({"distance_mm":1e7})", distance},
      {"reset as text", R"({"distance_mm":85.6,"reset":"yes"})",
       "invalid arguments for command get_cpi_trials: reset must be a boolean"},
      {"no object", "[85.6]",
       "invalid arguments for command get_cpi_trials: expected an object, got an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    const Result<std::string> reply = host.call(c.args, 1);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.error);
  }
}

}  // namespace
}  // namespace kestrav
