#include "util/hid_items.hpp"

namespace kestrav {

TopLevelCollections top_level_collections(std::span<const std::uint8_t> descriptor) {
  constexpr unsigned tag_usage_page = 0x0, tag_usage = 0x0, tag_collection = 0xA, tag_end_collection = 0xC;

  TopLevelCollections out;
  std::uint16_t usage_page = 0;
  // The first Usage since the last main item, with its page in the high half (local: forgotten after
  // each main item).
  bool have_usage = false;
  std::uint32_t usage = 0;
  std::size_t depth = 0;
  std::size_t consumed = 0;  // bytes of the items seen: short of the whole when an item was cut or skipped
  bool balanced = true;
  for_each_hid_item(descriptor, [&](const HidItem& item) {
    consumed += 1 + item.size;
    if (item.type == hid_item_global && item.tag == tag_usage_page) {
      usage_page = static_cast<std::uint16_t>(item.data);
    } else if (item.type == hid_item_local && item.tag == tag_usage) {
      // A 4-byte usage carries its own page in the high half (HID 1.11, 6.2.2.8).
      if (!have_usage) {
        usage = item.size == 4 ? item.data : (std::uint32_t{usage_page} << 16) | (item.data & 0xFFFFu);
      }
      have_usage = true;
    } else if (item.type == hid_item_main) {
      if (item.tag == tag_collection) {
        if (depth == 0) {
          const std::uint32_t full = have_usage ? usage : std::uint32_t{usage_page} << 16;
          out.usages.push_back(
              {static_cast<std::uint16_t>(full >> 16), static_cast<std::uint16_t>(full & 0xFFFFu)});
        }
        ++depth;
      } else if (item.tag == tag_end_collection) {
        if (depth == 0) return balanced = false;
        --depth;
      }
      have_usage = false;
    }
    return true;
  });
  out.complete = balanced && depth == 0 && consumed == descriptor.size();
  return out;
}

std::optional<TopLevelUsage> first_top_level_usage(std::span<const std::uint8_t> descriptor) {
  const TopLevelCollections collections = top_level_collections(descriptor);
  if (collections.usages.empty()) return std::nullopt;
  return collections.usages.front();
}

}  // namespace kestrav

namespace kestrav {
namespace {

// Limits of drivers/hid/hid-core.c and include/linux/hid.h.
constexpr std::uint32_t kernel_max_usages = 12288;    // HID_MAX_USAGES: usages before one main item
constexpr std::size_t kernel_global_stack_size = 4;   // HID_GLOBAL_STACK_SIZE: Push levels
constexpr std::uint32_t kernel_max_report_size = 256;  // bits
constexpr std::uint32_t kernel_max_report_ids = 256;   // HID_MAX_IDS
// HID_ITEM_TAG_LONG: fetch_item reads every prefix with tag 0xF as a long item, and hid_open_report refuses
// the descriptor at the first one.
constexpr unsigned long_item_tag = 0xF;
constexpr unsigned collection_application = 0x01;

// Item tags (HID 1.11, 6.2.2.4, 6.2.2.7 and 6.2.2.8).
constexpr unsigned tag_input = 0x8, tag_output = 0x9, tag_collection = 0xA, tag_feature = 0xB,
                   tag_end_collection = 0xC;
constexpr unsigned tag_usage_page = 0x0, tag_report_size = 0x7, tag_report_id = 0x8, tag_report_count = 0x9,
                   tag_push = 0xA, tag_pop = 0xB;
constexpr unsigned tag_usage = 0x0, tag_usage_minimum = 0x1, tag_usage_maximum = 0x2, tag_delimiter = 0xA;

struct Globals {
  std::uint32_t usage_page = 0;  // all the item's bits, as the kernel keeps and compares them
  std::uint32_t report_size = 0;
  std::uint32_t report_count = 0;
  std::uint32_t report_id = 0;
};

struct LocalRun {
  HidUsageRun run;
  bool extended = false;  // read from a 4-byte item: keeps its own page
};

struct OpenCollection {
  std::uint32_t usage = 0;
  bool application = false;
};

class LayoutReader {
 public:
  // False when the kernel refuses the item, or it is one this reading does not model.
  bool item(const HidItem& item) {
    switch (item.type) {
      case hid_item_main:
        return main_item(item.tag, item.data);
      case hid_item_global:
        return global_item(item.tag, item.data);
      case hid_item_local:
        return local_item(item.tag, item.size, item.data);
      default:
        return true;  // reserved type: hid_parser_reserved ignores it
    }
  }

  std::optional<HidLayout> finish() {
    if (!m_collections.empty()) return std::nullopt;
    return std::move(m_layout);
  }

 private:
  bool global_item(unsigned tag, std::uint32_t data) {
    switch (tag) {
      case tag_push:
        if (m_global_stack.size() == kernel_global_stack_size) return false;
        m_global_stack.push_back(m_globals);
        return true;
      case tag_pop:
        if (m_global_stack.empty()) return false;
        m_globals = m_global_stack.back();
        m_global_stack.pop_back();
        return true;
      case tag_usage_page:
        m_globals.usage_page = data;
        return true;
      case tag_report_size:
        m_globals.report_size = data;
        return data <= kernel_max_report_size;
      case tag_report_count:
        m_globals.report_count = data;
        return data <= kernel_max_usages;
      case tag_report_id:
        m_globals.report_id = data;
        return data != 0 && data < kernel_max_report_ids;
      default:
        return tag < tag_push;  // logical and physical extents, unit, exponent; later tags are unknown
    }
  }

  bool local_item(unsigned tag, std::size_t size, std::uint32_t data) {
    switch (tag) {
      case tag_usage:
        return add_usages(data, data, size);
      case tag_usage_minimum:
        m_usage_minimum = data;
        return true;
      case tag_usage_maximum:
        // hid_parser_local clips a range past its usage limit (and wraps one that runs backwards) instead of
        // refusing it: not a shape to decide on.
        if (data < m_usage_minimum || data - m_usage_minimum >= kernel_max_usages - m_usage_count) return false;
        return add_usages(m_usage_minimum, data, size);
      case tag_delimiter:
        return false;  // alternative usage sets: the kernel keeps the first, hid-input the rest; not modelled
      default:
        return true;  // designators and strings: no usage
    }
  }

  // hid_add_usage for first..last, all read from items of `size` bytes.
  bool add_usages(std::uint32_t first, std::uint32_t last, std::size_t size) {
    const std::uint32_t count = last - first + 1;
    if (count > kernel_max_usages - m_usage_count) return false;
    m_usage_count += count;
    LocalRun local{{first, last}, size > 2};
    if (!local.extended) local.run = {with_page(first), with_page(last)};
    m_usages.push_back(local);
    return true;
  }

  std::uint32_t with_page(std::uint32_t usage) const {
    return (usage & 0xFFFFu) | ((m_globals.usage_page & 0xFFFFu) << 16);
  }

  // hid_concatenate_last_usage_page: every usage in a short run has the same page, so the run stops the walk
  // back or takes the page as a whole.
  void concatenate_last_usage_page() {
    for (auto local = m_usages.rbegin(); local != m_usages.rend(); ++local) {
      if (local->extended) continue;
      if ((local->run.first >> 16) == m_globals.usage_page) break;
      local->run = {with_page(local->run.first), with_page(local->run.last)};
    }
  }

  std::uint32_t innermost_application() const {
    for (auto open = m_collections.rbegin(); open != m_collections.rend(); ++open) {
      if (open->application) return open->usage;
    }
    return 0;
  }

  bool main_item(unsigned tag, std::uint32_t data) {
    concatenate_last_usage_page();
    bool accepted = true;
    switch (tag) {
      case tag_collection: {
        const std::uint32_t usage = m_usages.empty() ? 0 : m_usages.front().run.first;
        const bool application = (data & 0xFFu) == collection_application;
        if (application) m_layout.applications.push_back({usage, !m_collections.empty()});
        m_collections.push_back({usage, application});
        break;
      }
      case tag_end_collection:
        accepted = !m_collections.empty();
        if (accepted) m_collections.pop_back();
        break;
      case tag_input:
      case tag_output:
      case tag_feature: {
        HidMainField field;
        field.kind = tag == tag_input    ? HidReportKind::input
                     : tag == tag_output ? HidReportKind::output
                                         : HidReportKind::feature;
        field.report_id = static_cast<std::uint8_t>(m_globals.report_id);
        field.bits = std::uint64_t{m_globals.report_size} * m_globals.report_count;
        field.application = innermost_application();
        for (const LocalRun& local : m_usages) field.usages.push_back(local.run);
        m_layout.fields.push_back(std::move(field));
        break;
      }
      default:
        break;  // reserved main tags: hid_parser_main warns and goes on
    }
    m_usages.clear();
    m_usage_count = 0;
    m_usage_minimum = 0;
    return accepted;
  }

  HidLayout m_layout;
  Globals m_globals;
  std::vector<Globals> m_global_stack;
  std::vector<LocalRun> m_usages;
  std::uint32_t m_usage_count = 0;
  std::uint32_t m_usage_minimum = 0;
  std::vector<OpenCollection> m_collections;
};

}  // namespace

std::optional<HidLayout> read_hid_layout(std::span<const std::uint8_t> descriptor) {
  if (descriptor.empty()) return std::nullopt;
  LayoutReader reader;
  std::size_t p = 0;
  while (p < descriptor.size()) {
    if ((descriptor[p] >> 4) == long_item_tag) return std::nullopt;
    const std::optional<HidItem> item = short_hid_item_at(descriptor, p);
    if (!item || !reader.item(*item)) return std::nullopt;
    p += 1 + item->size;
  }
  return reader.finish();
}

}  // namespace kestrav
