// kestrav-seat-acl's decisions: which input nodes the seat's user may read, and the ACL a node ends with.
#include "linux_seat_acl.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kestrav::seat_acl {
namespace {

constexpr std::uint16_t rw = acl_read | acl_write;
constexpr std::uint32_t none = acl_undefined_id;
constexpr std::uint32_t alice = 1000, bob = 1001, carol = 1002;

// /dev/input/event* as udev leaves it: root:input 0660.
const Acl event_node = acl_from_mode(0020660);

Acl extended(std::vector<AclEntry> named, std::uint16_t mask) {
  Acl acl = {{acl_user_obj, rw, none}};
  for (const AclEntry& e : named) {
    if (e.tag == acl_user) acl.push_back(e);
  }
  acl.push_back({acl_group_obj, rw, none});
  for (const AclEntry& e : named) {
    if (e.tag == acl_group) acl.push_back(e);
  }
  acl.push_back({acl_mask, mask, none});
  acl.push_back({acl_other, 0, none});
  return acl;
}

TEST(SeatAcl, GrantsTheActiveUserReadingOnly) {
  struct Case {
    const char* name;
    Acl current;
    std::optional<std::uint32_t> reader;
    Acl expected;
  };
  const std::vector<Case> cases = {
      {"no ACL yet: a read entry and the mask the group needs", event_node, alice,
       extended({{acl_user, acl_read, alice}}, rw)},
      {"the same grant again changes nothing", extended({{acl_user, acl_read, alice}}, rw), alice,
       extended({{acl_user, acl_read, alice}}, rw)},
      {"the session moved on: the last user's entry goes", extended({{acl_user, acl_read, bob}}, rw), alice,
       extended({{acl_user, acl_read, alice}}, rw)},
      {"no active user: the ACL folds back to the mode", extended({{acl_user, acl_read, alice}}, rw), std::nullopt,
       event_node},
      {"root at the seat needs no entry", event_node, 0u, event_node},
      // logind's uaccess entries read and write; they are logind's to change.
      {"a read-write entry for the reader is left as it is", extended({{acl_user, rw, alice}}, rw), alice,
       extended({{acl_user, rw, alice}}, rw)},
      {"another user's read-write entry stays when ours moves",
       extended({{acl_user, rw, bob}, {acl_user, acl_read, carol}}, rw), alice,
       extended({{acl_user, acl_read, alice}, {acl_user, rw, bob}}, rw)},
      {"a named group keeps the mask when our entry goes", extended({{acl_user, acl_read, alice}, {acl_group, acl_read, 27}}, rw),
       std::nullopt, extended({{acl_group, acl_read, 27}}, rw)},
      // The mask is the group class's union: an entry of ours never widens what the group may do.
      {"the mask follows the group class", {{acl_user_obj, rw, none}, {acl_group_obj, 0, none}, {acl_other, 0, none}},
       alice,
       {{acl_user_obj, rw, none}, {acl_user, acl_read, alice}, {acl_group_obj, 0, none}, {acl_mask, acl_read, none},
        {acl_other, 0, none}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(with_read_grant(c.current, c.reader), c.expected);
  }
}

TEST(SeatAcl, TakesEveryNamedUserFromARevokedHidrawNode) {
  EXPECT_EQ(without_named_users(extended({{acl_user, rw, alice}, {acl_user, acl_read, bob}}, rw)), event_node);
  EXPECT_EQ(without_named_users(extended({{acl_user, rw, alice}, {acl_group, acl_read, 27}}, rw)),
            extended({{acl_group, acl_read, 27}}, rw));
}

TEST(SeatAcl, ReadsAndWritesTheKernelsAttribute) {
  const Acl acl = extended({{acl_user, acl_read, alice}}, rw);
  const std::vector<std::uint8_t> bytes = encode_acl(acl);
  // Version 2, then user_obj rw- with the undefined id, as getfattr -e hex shows it.
  ASSERT_EQ(bytes.size(), 4u + 8u * acl.size());
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 12),
            (std::vector<std::uint8_t>{0x02, 0, 0, 0, 0x01, 0, 0x06, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(decode_acl(bytes), acl);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> refused = {
      {"empty", {}},
      {"another version", {0x01, 0, 0, 0}},
      {"a cut entry", {0x02, 0, 0, 0, 0x01, 0, 0x06, 0}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_acl(c.bytes), std::nullopt);
  }
  EXPECT_EQ(decode_acl(std::vector<std::uint8_t>{0x02, 0, 0, 0}), Acl{});
}

TEST(SeatAcl, ReadsOnlyMiceWithoutKeys) {
  struct Case {
    const char* name;
    InputNode node;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"a mouse", {"event5", "1", "", ""}, true},
      // Found granted: a combined device's mouse node with letter or macro keys but not the full row of keys
      // input_id wants for ID_INPUT_KEYBOARD.
      {"a mouse with keys", {"event5", "1", "", "1"}, false},
      {"a mouse that is a keyboard", {"event5", "1", "1", "1"}, false},
      {"a keyboard", {"event6", "", "1", "1"}, false},
      {"not a mouse", {"event7", "0", "", ""}, false},
      {"the legacy mouse node", {"mouse0", "1", "", ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(may_read(c.node), c.readable);
  }
  EXPECT_EQ(seat_of(""), "seat0");
  EXPECT_EQ(seat_of("seat1"), "seat1");
}

}  // namespace
}  // namespace kestrav::seat_acl
