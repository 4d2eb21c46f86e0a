// kestrav-seat-acl's decisions, apart from its I/O: which input nodes the user at the seat may read, and
// the access ACL of a node before and after a grant. Bytes and values in, bytes and values out.
//
// The grant is read-only on purpose: systemd's "uaccess" gives the seat's user read and write (logind's
// devnode_acl adds ACL_READ|ACL_WRITE), and whoever may write an evdev node injects clicks and motion into
// the desktop. A named-user entry that reads and nothing else is this helper's: it adds one for the seat's
// active user, removes the others it finds, and never touches an entry with other permissions (logind's
// read-write ones, an administrator's).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrav::seat_acl {

// One entry of the system.posix_acl_access attribute (include/uapi/linux/posix_acl_xattr.h: a little-endian
// 32-bit version 2, then 8-byte entries of tag, permissions and id).
struct AclEntry {
  std::uint16_t tag = 0;
  std::uint16_t perm = 0;
  std::uint32_t id = 0;
  friend bool operator==(const AclEntry&, const AclEntry&) = default;
};
using Acl = std::vector<AclEntry>;

// Tags and permissions of include/linux/posix_acl.h.
inline constexpr std::uint16_t acl_user_obj = 0x01;
inline constexpr std::uint16_t acl_user = 0x02;
inline constexpr std::uint16_t acl_group_obj = 0x04;
inline constexpr std::uint16_t acl_group = 0x08;
inline constexpr std::uint16_t acl_mask = 0x10;
inline constexpr std::uint16_t acl_other = 0x20;
inline constexpr std::uint16_t acl_read = 4;
inline constexpr std::uint16_t acl_write = 2;
inline constexpr std::uint16_t acl_execute = 1;
inline constexpr std::uint32_t acl_undefined_id = 0xFFFFFFFF;

// Nothing unless version 2 followed by whole entries.
std::optional<Acl> decode_acl(std::span<const std::uint8_t> xattr);
std::vector<std::uint8_t> encode_acl(const Acl& acl);

// The ACL a file without the attribute has: its owner, group and other permission bits.
Acl acl_from_mode(std::uint32_t mode);

// `current` with a read-only entry for `reader` and none for anyone else; with none at all when `reader` is
// nothing or root. A reader who already has a named entry of another kind keeps it as it is. The mask is
// the union of the group class (what acl_calc_mask computes), dropped with the last named entry, so the
// kernel folds the ACL back into the mode. Entries in the kernel's order.
Acl with_read_grant(const Acl& current, std::optional<std::uint32_t> reader);

// `current` without any named-user entry: what systemd's uaccess builtin leaves on a node when its seat has
// no active user (devnode_acl with flush), for the hidraw nodes the package's rule tagged.
Acl without_named_users(const Acl& current);

// The node's udev properties, "1" or anything else.
struct InputNode {
  std::string_view sysname;            // event3
  std::string_view id_input_mouse;     // ID_INPUT_MOUSE
  std::string_view id_input_keyboard;  // ID_INPUT_KEYBOARD
  std::string_view id_input_key;       // ID_INPUT_KEY
};

// An event node of a mouse with no key beside its buttons: input_id sets ID_INPUT_KEY for any key below
// BTN_MISC, and ID_INPUT_KEYBOARD only for a full set of them, so a mouse with letter or macro keys (a
// combined device) is ID_INPUT_KEY=1 and left out as a keyboard is.
bool may_read(const InputNode& node);

// The seat a node belongs to: its ID_SEAT, or seat0 when that is unset or empty (as systemd's uaccess builtin
// reads it).
std::string_view seat_of(std::string_view id_seat);

}  // namespace kestrav::seat_acl
