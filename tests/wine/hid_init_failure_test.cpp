// hidapi's Windows backend under Wine 8: hid_init fails (a cfgmgr32 function it looks up is missing). The
// DPI monitor must report that with its own prefix and stop, leaving DpiState untouched and the rest of the
// process running. On real Windows hid_init succeeds and this suite is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hid_dpi/dpi_monitor.hpp"

namespace kestrav {
namespace {

constexpr char init_failure_prefix[] = "failed to initialize HID API for DPI monitoring: ";

class HidapiUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::unique_ptr<HidLayer> probe = make_hidapi_layer();
    if (probe->init().ok()) GTEST_SKIP() << "hid_init succeeds on this system";
  }
};

TEST_F(HidapiUnderWine, MonitorReportsTheInitFailureAndStops) {
  std::unique_ptr<HidLayer> hid = make_hidapi_layer();
  DpiState state;
  std::vector<std::string> lines;
  DpiMonitor monitor(state, *hid, EventReceiver{}, [&](std::string_view line) { lines.emplace_back(line); });

  EXPECT_FALSE(monitor.start());
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  const std::size_t at = line.find(init_failure_prefix);
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_GT(line.size(), at + sizeof(init_failure_prefix)) << "the library's own reason follows the prefix";
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(read_dpi_state(state), (DpiReading{std::nullopt, false}));
}

TEST_F(HidapiUnderWine, MonitorThreadEndsQuietlyAndTheStateStaysAtItsStart) {
  auto state = std::make_shared<DpiState>();
  Result<std::unique_ptr<Worker>> started = start_dpi_monitor(state);
  ASSERT_TRUE(started.ok()) << started.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(read_dpi_state(*state), (DpiReading{std::nullopt, false}));
  EXPECT_FALSE(state->stop_requested.load());
  EXPECT_TRUE(started.value()->stop(std::chrono::milliseconds(2000)));  // it ended already
}

}  // namespace
}  // namespace kestrav
