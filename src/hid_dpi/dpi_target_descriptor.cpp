#include "hid_dpi/dpi_target_descriptor.hpp"

#include <algorithm>

#include "hid_dpi/dpi_protocol.hpp"
#include "util/hid_items.hpp"

namespace kestrav {
namespace {

constexpr std::uint16_t generic_desktop = 0x01;
constexpr std::uint16_t usage_pointer = 0x01;
constexpr std::uint16_t usage_mouse = 0x02;
constexpr std::uint16_t vendor_pages_from = 0xFF00;

bool is_target(const TopLevelUsage& u) noexcept {
  using namespace dpi;
  return (u.usage_page == nordic_usage_page && u.usage == nordic_usage) ||
         (u.usage_page == tamsel_veyrin_usage_page && u.usage == tamsel_veyrin_usage);
}

bool may_sit_beside(const TopLevelUsage& u) noexcept {
  return u.usage_page >= vendor_pages_from ||
         (u.usage_page == generic_desktop && (u.usage == usage_pointer || u.usage == usage_mouse));
}

}  // namespace

bool is_dpi_target_descriptor(std::span<const std::uint8_t> descriptor) {
  const TopLevelCollections collections = top_level_collections(descriptor);
  if (!collections.complete) return false;
  const auto& usages = collections.usages;
  return std::any_of(usages.begin(), usages.end(), is_target) &&
         std::all_of(usages.begin(), usages.end(), may_sit_beside);
}

}  // namespace kestrav
