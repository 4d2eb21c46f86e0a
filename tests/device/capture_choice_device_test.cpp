// The Linux capture backend's choice at start, against the real libudev and libevdev on nodes mocked by
// umockdev, with no display: what it reads, the coordinate space it tells the store, and the one line it
// writes when it cannot read the mouse directly (the cause and the fix).
#include <gtest/gtest.h>
#include <umockdev.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "raw_input/capture_thread.hpp"
#include "tests/device/mock_evdev.hpp"

namespace kestrav {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view rule_fix =
    "install the Kestrav package, or from the source tree its mouse rule and kestrav-seat-acl "
    "(docs/user-guide.md, \"Mouse access\"; a mouse node with keys is never granted) and plug the mouse in "
    "again";

TEST(CaptureChoiceDevice, TheBackendFollowsWhatCanBeReadAndSaysWhyWhenItFallsBack) {
  enum class Nodes { none, unreadable, mouse };
  struct Case {
    const char* name;
    Nodes nodes;
    CaptureBackend backend;
    CoordinateSpace space;
    std::vector<std::string> lines;
  };
  const std::string x11_fallback = "; using X11, which stamps events in milliseconds; fix: ";
  const std::string connect_fix =
      "connect a mouse (in a container or sandbox, give it /dev/input); kestrav-cli devices lists the mouse "
      "nodes";
  const Case cases[] = {
      {"auto, no mouse node",
       Nodes::none,
       CaptureBackend::automatic,
       CoordinateSpace::physical,
       {"capture: no mouse node under /dev/input" + x11_fallback + connect_fix}},
      {"auto, a node that cannot be opened: the rule is the fix",
       Nodes::unreadable,
       CaptureBackend::automatic,
       CoordinateSpace::physical,
       {"capture: no mouse node under /dev/input is readable (/dev/input/event7: No such file or directory)" +
        x11_fallback + std::string(rule_fix)}},
      // No display here, so nothing can give screen positions: the counts are the trace.
      {"auto, a readable mouse", Nodes::mouse, CaptureBackend::automatic, CoordinateSpace::sensor, {}},
      {"x11 asked for: no evdev, no word", Nodes::mouse, CaptureBackend::x11, CoordinateSpace::physical, {}},
      {"evdev asked for with no mouse: it waits for one and says so",
       Nodes::none,
       CaptureBackend::evdev,
       CoordinateSpace::sensor,
       {"capture: no mouse node under /dev/input; waiting for a mouse; fix: " + connect_fix}},
  };
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XDG_SESSION_TYPE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<test::MockEvdevMouse> mouse;
    UMockdevTestbed* testbed = nullptr;
    if (c.nodes == Nodes::mouse) mouse.emplace("046D_C07D_mouse.ioctl");
    if (c.nodes == Nodes::unreadable) {
      testbed = umockdev_testbed_new();
      GError* error = nullptr;
      ASSERT_TRUE(umockdev_testbed_add_from_file(
          testbed, (std::string(KESTRAV_EVDEV_FIXTURES) + "/unreadable_mouse.umockdev").c_str(), &error));
    }
    auto store = std::make_shared<CaptureState>(CaptureClock::now());
    std::vector<std::string> lines;
    CaptureOptions options{c.backend, [&lines](std::string_view line) { lines.emplace_back(line); }};
    Result<std::unique_ptr<Worker>> worker = start_capture(store, options);
    ASSERT_TRUE(worker) << worker.error();
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(store->take_reading(CaptureClock::now()).coordinate_space, c.space);
    EXPECT_TRUE(worker.value()->stop(1s));
    if (testbed != nullptr) g_object_unref(testbed);
  }
}

}  // namespace
}  // namespace kestrav
