/*
 * Checks the capture diagnoses case by case. grab_reason names a process that holds both a given
 * input node and /dev/uinput. is_virtual_node tells virtual nodes from physical ones by bus number
 * and phys text. twin_reason reports a physical node that stayed silent while a virtual node
 * moved, and raw_input_reason explains a Windows raw-input registration or foreground problem.
 * Every test is a table run under SCOPED_TRACE, so a failure names its case.
 */
#include "usb_link/capture_diagnosis.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kestrav::usb_link {
namespace {

TEST(CaptureDiagnosis, GrabbedByAProcessThatAlsoHoldsUinput) {
  // A ProcessHolding holds a pid, a comm name and the paths its descriptors point to. Only a
  // holder of both the asked node and /dev/uinput yields a reason.
  const ProcessHolding remapper{812, "input-remapper", {"/dev/input/event5", "/dev/uinput"}};
  const ProcessHolding reader{400, "libinput", {"/dev/input/event5", "/dev/input/event3"}};
  const ProcessHolding writer_only{900, "ydotoold", {"/dev/uinput"}};
  const ProcessHolding second_remapper{90, "keyd", {"/dev/input/event5", "/dev/uinput"}};
  const ProcessHolding nameless{77, "", {"/dev/input/event6", "/dev/uinput"}};
  const ProcessHolding hostile{78, "a\x1b[2Jb", {"/dev/input/event7", "/dev/uinput"}};
  struct Case {
    const char* name;
    const char* node;
    std::vector<ProcessHolding> processes;
    const char* want;  // nullptr: no reason
  };
  // When several processes hold both the node and uinput, the lowest pid is named even if it comes
  // later in the list (keyd, 90, after input-remapper, 812). An empty comm is written as "a
  // process".
  const Case cases[] = {
      {"a remapper holds both", "/dev/input/event5", {reader, remapper, writer_only},
       "held by \"input-remapper\" (pid 812), which also holds /dev/uinput: a remapper has probably grabbed this "
       "mouse and sends its motion through a virtual one; stop or pause it to measure this node"},
      {"a reader without uinput is the desktop, not a remapper", "/dev/input/event5", {reader, writer_only},
       nullptr},
      {"uinput alone holds no node", "/dev/input/event3", {writer_only}, nullptr},
      {"another node is held", "/dev/input/event3", {remapper}, nullptr},
      {"two holders: the lower pid", "/dev/input/event5", {remapper, second_remapper},
       "held by \"keyd\" (pid 90), which also holds /dev/uinput: a remapper has probably grabbed this mouse and "
       "sends its motion through a virtual one; stop or pause it to measure this node"},
      {"no comm to show", "/dev/input/event6", {nameless},
       "held by a process (pid 77), which also holds /dev/uinput: a remapper has probably grabbed this mouse and "
       "sends its motion through a virtual one; stop or pause it to measure this node"},
      {"a name with an escape sequence is quoted", "/dev/input/event7", {hostile},
       "held by \"a\\u001b[2Jb\" (pid 78), which also holds /dev/uinput: a remapper has probably grabbed this "
       "mouse and sends its motion through a virtual one; stop or pause it to measure this node"},
      {"nobody", "/dev/input/event5", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reason = grab_reason(c.node, c.processes);
    if (c.want == nullptr) {
      // gtest builds the streamed message only when the expectation fails, so *reason is read only
      // when a reason exists.
      EXPECT_FALSE(reason) << *reason;
    } else {
      EXPECT_EQ(reason, c.want);
    }
  }
}

TEST(CaptureDiagnosis, VirtualNodes) {
  struct Case {
    const char* name;
    std::uint16_t bus;
    const char* phys;
    bool is_virtual;
  };
  // Bus 0x06 makes a node virtual, and so does a phys text like py-evdev-uinput even on bus 0x03.
  // USB and Bluetooth nodes with ordinary phys texts are physical.
  const Case cases[] = {
      {"USB mouse", 0x03, "usb-0000:00:14.0-2/input0", false},
      {"BUS_VIRTUAL", 0x06, "", true},
      {"uinput in phys on another bus (input-remapper keeps the bus)", 0x03, "py-evdev-uinput", true},
      {"Bluetooth", 0x05, "aa:bb:cc:dd:ee:ff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_virtual_node(c.bus, c.phys), c.is_virtual);
  }
}

TEST(CaptureDiagnosis, SilentWhileTheVirtualTwinMoves) {
  // The fields in order, as the case names show: path, name, whether the node is virtual, whether
  // it was read, and how many events it gave.
  const NodeActivity silent{"/dev/input/event5", "Gaming mouse", false, true, 0};
  const NodeActivity moving{"/dev/input/event5", "Gaming mouse", false, true, 40};
  const NodeActivity unheard{"/dev/input/event5", "Gaming mouse", false, false, 0};
  const NodeActivity twin{"/dev/input/event9", "input-remapper Gaming mouse forwarded", true, true, 40};
  const NodeActivity still_twin{"/dev/input/event9", "input-remapper Gaming mouse forwarded", true, true, 0};
  struct Case {
    const char* name;
    NodeActivity node;
    std::vector<NodeActivity> nodes;
    bool reason;
  };
  // A reason needs all four of these: the node is physical, it was read, it gave no events, and
  // some virtual node in the list gave events. The twin itself, an unread node or a still twin
  // give none.
  const Case cases[] = {
      {"silent while the twin moves", silent, {silent, twin}, true},
      {"both move: nothing is wrong", moving, {moving, twin}, false},
      {"both still: nobody moved the mouse", silent, {silent, still_twin}, false},
      {"not listened to (unreadable)", unheard, {unheard, twin}, false},
      {"the twin itself", twin, {silent, twin}, false},
      {"no twin at all", silent, {silent}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(twin_reason(c.node, c.nodes).has_value(), c.reason);
  }
  // Besides having a reason, the sentence must name the virtual node's path and quoted name.
  EXPECT_EQ(twin_reason(silent, std::vector{silent, twin}),
            "silent while the virtual mouse /dev/input/event9 (\"input-remapper Gaming mouse forwarded\") moves: a "
            "remapper has probably grabbed this node and re-emits its motion through /dev/uinput");
}

TEST(CaptureDiagnosis, WindowsRawInputRegistrationAndForeground) {
  struct Case {
    const char* name;
    RawInputRegistration registration;
    const char* starts;  // nullptr: no reason
  };
  // A registration is {this window holds the registration, the window is in the foreground}. When
  // both fail, the registration reason comes first. Only the start of each reason is checked, with
  // rfind(prefix, 0) == 0.
  const Case cases[] = {
      {"registered to capture, in front", {true, true}, nullptr},
      {"in the background", {true, false}, "the window is not in the foreground"},
      {"another window took the registration", {false, true}, "another window of this program took"},
      {"both: the registration comes first, bringing the window forward would not help", {false, false},
       "another window of this program took"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> reason = raw_input_reason(c.registration);
    ASSERT_EQ(reason.has_value(), c.starts != nullptr);
    if (reason) {
      EXPECT_EQ(reason->rfind(c.starts, 0), 0U) << *reason;
    }
  }
}

}  // namespace
}  // namespace kestrav::usb_link
