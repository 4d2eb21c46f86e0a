#include "linux_seat_acl.hpp"

#include <algorithm>
#include <tuple>

namespace kestrav::seat_acl {
namespace {

constexpr std::uint32_t xattr_version = 2;  // POSIX_ACL_XATTR_VERSION
constexpr std::size_t header_size = 4;
constexpr std::size_t entry_size = 8;
constexpr std::uint32_t root_uid = 0;

std::uint32_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

void write_le(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool is_ours(const AclEntry& e) {
  return e.tag == acl_user && e.perm == acl_read;
}

bool in_group_class(const AclEntry& e) {
  return e.tag == acl_group_obj || e.tag == acl_user || e.tag == acl_group;
}

// `next` (without a mask) with the mask its group class needs, in the kernel's order (posix_acl_valid).
Acl with_mask_in_order(Acl next) {
  const bool named = std::any_of(next.begin(), next.end(),
                                 [](const AclEntry& e) { return e.tag == acl_user || e.tag == acl_group; });
  if (named) {
    std::uint16_t mask = 0;
    for (const AclEntry& e : next) {
      if (in_group_class(e)) mask = static_cast<std::uint16_t>(mask | e.perm);
    }
    next.push_back({acl_mask, mask, acl_undefined_id});
  }
  std::sort(next.begin(), next.end(),
            [](const AclEntry& a, const AclEntry& b) { return std::tie(a.tag, a.id) < std::tie(b.tag, b.id); });
  return next;
}

}  // namespace

std::optional<Acl> decode_acl(std::span<const std::uint8_t> xattr) {
  if (xattr.size() < header_size || (xattr.size() - header_size) % entry_size != 0) return std::nullopt;
  if (read_le(xattr, 0, 4) != xattr_version) return std::nullopt;
  Acl acl;
  for (std::size_t at = header_size; at < xattr.size(); at += entry_size) {
    acl.push_back({static_cast<std::uint16_t>(read_le(xattr, at, 2)),
                   static_cast<std::uint16_t>(read_le(xattr, at + 2, 2)), read_le(xattr, at + 4, 4)});
  }
  return acl;
}

std::vector<std::uint8_t> encode_acl(const Acl& acl) {
  std::vector<std::uint8_t> out;
  out.reserve(header_size + entry_size * acl.size());
  write_le(out, xattr_version, 4);
  for (const AclEntry& e : acl) {
    write_le(out, e.tag, 2);
    write_le(out, e.perm, 2);
    write_le(out, e.id, 4);
  }
  return out;
}

Acl acl_from_mode(std::uint32_t mode) {
  return {{acl_user_obj, static_cast<std::uint16_t>((mode >> 6) & 7u), acl_undefined_id},
          {acl_group_obj, static_cast<std::uint16_t>((mode >> 3) & 7u), acl_undefined_id},
          {acl_other, static_cast<std::uint16_t>(mode & 7u), acl_undefined_id}};
}

Acl with_read_grant(const Acl& current, std::optional<std::uint32_t> reader) {
  if (reader == root_uid) reader.reset();
  Acl next;
  for (const AclEntry& e : current) {
    if (e.tag != acl_mask && !is_ours(e)) next.push_back(e);
  }
  const bool reader_named = reader && std::any_of(next.begin(), next.end(), [&](const AclEntry& e) {
                              return e.tag == acl_user && e.id == *reader;
                            });
  if (reader && !reader_named) next.push_back({acl_user, acl_read, *reader});
  return with_mask_in_order(std::move(next));
}

Acl without_named_users(const Acl& current) {
  Acl next;
  for (const AclEntry& e : current) {
    if (e.tag != acl_mask && e.tag != acl_user) next.push_back(e);
  }
  return with_mask_in_order(std::move(next));
}

bool may_read(const InputNode& node) {
  return node.sysname.starts_with("event") && node.id_input_mouse == "1" && node.id_input_keyboard != "1" &&
         node.id_input_key != "1";
}

std::string_view seat_of(std::string_view id_seat) {
  return id_seat.empty() ? std::string_view("seat0") : id_seat;
}

}  // namespace kestrav::seat_acl
