// Why a mouse node delivers nothing though it can be opened, found without ever grabbing it: a process that
// holds the node and /dev/uinput too (a remapper that grabbed it and re-emits), or a virtual twin that moves
// while the node stays silent. Portable: what the system showed goes in, the reason's words come out.
//
// NOTE: remappers (input-remapper, keyd, kanata, logiops, interception tools) grab the physical node with
// EVIOCGRAB and write through /dev/uinput; a grabbed node delivers to its grabber only. Grabbing to find out
// would take the mouse from the desktop, so the diagnosis only looks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrav::usb_link {

inline constexpr std::string_view uinput_path = "/dev/uinput";

// One process and the device files its descriptors point at (only /dev/input/* and /dev/uinput matter).
struct ProcessHolding {
  int pid = 0;
  std::string name;                  // its comm, as the kernel keeps it (at most 15 bytes)
  std::vector<std::string> targets;  // where its /proc/<pid>/fd links point
};

// The reason for `node` when a process holds it and /dev/uinput (the lowest pid of several); nothing
// otherwise.
std::optional<std::string> grab_reason(std::string_view node, std::span<const ProcessHolding> processes);

// A node's bus and phys say it was made through uinput: BUS_VIRTUAL (0x06, linux/input.h) or "uinput" in
// its phys (what input-remapper and keyd set).
inline constexpr std::uint16_t bus_virtual = 0x06;
bool is_virtual_node(std::uint16_t bus_type, std::string_view phys);

// What a short listen saw on each mouse node.
struct NodeActivity {
  std::string path;
  std::string name;
  bool is_virtual = false;
  bool listened = false;    // opened and read for the listening time
  std::uint64_t frames = 0; // reports seen meanwhile
};

// The reason for a physical node that stayed silent while a virtual one moved: it names the first virtual
// node that moved. Nothing for a virtual node, one that was not listened to, one that moved, or when no
// virtual node moved.
std::optional<std::string> twin_reason(const NodeActivity& node, std::span<const NodeActivity> nodes);

// Windows: where the process's mouse raw input goes. Raw input is registered per process, and a second
// RegisterRawInputDevices for the same usage replaces the first; a window not in the foreground gets raw
// input only with RIDEV_INPUTSINK, and throttled.
struct RawInputRegistration {
  bool to_capture = false;        // the mouse usage is registered to the capture's window
  bool foreground_is_ours = false;  // the foreground window belongs to this process
};

// The reason every mouse shares, or nothing when capture gets raw input as it should.
std::optional<std::string> raw_input_reason(const RawInputRegistration& registration);

}  // namespace kestrav::usb_link
