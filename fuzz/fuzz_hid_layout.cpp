// libFuzzer target: read_hid_layout against a second, literal port of the usage rules of the kernel's HID
// parser (drivers/hid/hid-core.c: fetch_item, hid_parser_global, hid_parser_local, hid_add_usage,
// complete_usage, hid_concatenate_last_usage_page, open_collection, hid_lookup_collection, hid_add_field),
// kept apart from it on purpose: usages as one flat array filled item by item, as the kernel fills it.
// Whenever the reading accepts a descriptor, the kernel must accept it too and give every main item the same
// usages, report ID and application, and every Application collection the same usage; it traps otherwise.
// The port leaves out what decides no usage (logical extents, report lengths, field counts). Descriptors of
// up to 4096 bytes, the most sysfs shows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hid_dpi/dpi_target_descriptor.hpp"
#include "util/hid_items.hpp"

namespace {

// include/linux/hid.h
constexpr unsigned HID_MAX_USAGES = 12288;
constexpr unsigned HID_GLOBAL_STACK_SIZE = 4;
constexpr unsigned HID_MAX_IDS = 256;
constexpr unsigned HID_ITEM_TAG_LONG = 15;
constexpr unsigned HID_COLLECTION_APPLICATION = 1;

struct KernelItem {
  unsigned type = 0, tag = 0, size = 0;
  bool long_format = false;
  std::uint32_t udata = 0;
};

struct KernelField {
  unsigned tag = 0;  // 8 input, 9 output, 11 feature
  std::uint32_t report_id = 0;
  std::uint32_t application = 0;
  std::vector<std::uint32_t> usages;
};

struct KernelApplication {
  std::uint32_t usage = 0;
  bool nested = false;
};

struct KernelGlobal {
  std::uint32_t usage_page = 0, report_size = 0, report_count = 0, report_id = 0;
};

class KernelParser {
 public:
  KernelParser() : m_usage(HID_MAX_USAGES), m_usage_size(HID_MAX_USAGES) {}

  // hid_open_report: nothing when it fails.
  bool parse(std::span<const std::uint8_t> bytes) {
    std::size_t start = 0;
    KernelItem item;
    while (fetch_item(bytes, start, item)) {
      if (item.long_format) return false;  // "unexpected long global item"
      bool ok = true;
      switch (item.type) {
        case 0: ok = parser_main(item); break;
        case 1: ok = parser_global(item); break;
        case 2: ok = parser_local(item); break;
        default: break;  // hid_parser_reserved
      }
      if (!ok) return false;
      if (start == bytes.size()) return m_collection_stack.empty() && m_delimiter_depth == 0;
    }
    return false;  // "item fetching failed"
  }

  std::vector<KernelField> fields;
  std::vector<KernelApplication> applications;

 private:
  static bool fetch_item(std::span<const std::uint8_t> bytes, std::size_t& start, KernelItem& item) {
    if (start >= bytes.size()) return false;
    const std::uint8_t b = bytes[start++];
    item = {};
    item.type = (b >> 2) & 3u;
    item.tag = (b >> 4) & 15u;
    if (item.tag == HID_ITEM_TAG_LONG) {
      item.long_format = true;
      if (bytes.size() - start < 2) return false;
      item.size = bytes[start++];
      item.tag = bytes[start++];
      if (bytes.size() - start < item.size) return false;
      start += item.size;
      return true;
    }
    item.size = b & 3u;
    if (item.size == 3) item.size = 4;
    if (bytes.size() - start < item.size) return false;
    for (unsigned i = 0; i < item.size; ++i) item.udata |= std::uint32_t{bytes[start + i]} << (8 * i);
    start += item.size;
    return true;
  }

  void complete_usage(unsigned index) {
    m_usage[index] &= 0xFFFFu;
    m_usage[index] |= (m_global.usage_page & 0xFFFFu) << 16;
  }

  bool hid_add_usage(std::uint32_t usage, unsigned size) {
    if (m_usage_index >= HID_MAX_USAGES) return false;
    m_usage[m_usage_index] = usage;
    if (size <= 2) complete_usage(m_usage_index);
    m_usage_size[m_usage_index] = size;
    m_usage_index++;
    return true;
  }

  void hid_concatenate_last_usage_page() {
    if (!m_usage_index) return;
    const std::uint32_t usage_page = m_global.usage_page;
    for (int i = static_cast<int>(m_usage_index) - 1; i >= 0; i--) {
      const auto index = static_cast<unsigned>(i);
      if (m_usage_size[index] > 2) continue;
      const std::uint32_t current_page = m_usage[index] >> 16;
      if (current_page == usage_page) break;
      complete_usage(index);
    }
  }

  std::uint32_t hid_lookup_application() const {
    for (auto open = m_collection_stack.rbegin(); open != m_collection_stack.rend(); ++open) {
      if (open->type == HID_COLLECTION_APPLICATION) return open->usage;
    }
    return 0;
  }

  bool parser_main(const KernelItem& item) {
    hid_concatenate_last_usage_page();
    bool ok = true;
    switch (item.tag) {
      case 10: {  // begin collection
        const unsigned type = item.udata & 0xFFu;
        if (type == HID_COLLECTION_APPLICATION) applications.push_back({m_usage[0], !m_collection_stack.empty()});
        m_collection_stack.push_back({type, m_usage[0]});
        break;
      }
      case 12:  // end collection
        if (m_collection_stack.empty()) {
          ok = false;
        } else {
          m_collection_stack.pop_back();
        }
        break;
      case 8:
      case 9:
      case 11:
        fields.push_back({item.tag, m_global.report_id, hid_lookup_application(),
                          std::vector<std::uint32_t>(m_usage.begin(), m_usage.begin() + m_usage_index)});
        break;
      default:
        break;
    }
    // memset(&parser->local, 0, ...): only usage[0] is ever read beyond usage_index.
    m_usage[0] = 0;
    m_usage_index = 0;
    m_usage_minimum = 0;
    m_delimiter_depth = 0;
    m_delimiter_branch = 0;
    return ok;
  }

  bool parser_global(const KernelItem& item) {
    switch (item.tag) {
      case 10:  // push
        if (m_global_stack.size() == HID_GLOBAL_STACK_SIZE) return false;
        m_global_stack.push_back(m_global);
        return true;
      case 11:  // pop
        if (m_global_stack.empty()) return false;
        m_global = m_global_stack.back();
        m_global_stack.pop_back();
        return true;
      case 0:
        m_global.usage_page = item.udata;
        return true;
      case 1: case 2: case 3: case 4: case 5: case 6:
        return true;
      case 7:
        m_global.report_size = item.udata;
        return m_global.report_size <= 256;
      case 9:
        m_global.report_count = item.udata;
        return m_global.report_count <= HID_MAX_USAGES;
      case 8:
        m_global.report_id = item.udata;
        return m_global.report_id != 0 && m_global.report_id < HID_MAX_IDS;
      default:
        return false;  // "unknown global tag"
    }
  }

  bool parser_local(const KernelItem& item) {
    std::uint32_t data = item.udata;
    switch (item.tag) {
      case 10:  // delimiter
        if (data) {
          if (m_delimiter_depth != 0) return false;
          m_delimiter_depth++;
          m_delimiter_branch++;
        } else {
          if (m_delimiter_depth < 1) return false;
          m_delimiter_depth--;
        }
        return true;
      case 0:
        if (m_delimiter_branch > 1) return true;
        return hid_add_usage(data, item.size);
      case 1:
        if (m_delimiter_branch > 1) return true;
        m_usage_minimum = data;
        return true;
      case 2: {
        if (m_delimiter_branch > 1) return true;
        const std::uint32_t count = data - m_usage_minimum;
        if (count + m_usage_index >= HID_MAX_USAGES) {
          data = HID_MAX_USAGES - m_usage_index + m_usage_minimum - 1;
          if (data == 0) return false;
        }
        for (std::uint32_t n = m_usage_minimum; n <= data; n++) {
          if (!hid_add_usage(n, item.size)) return false;
          if (n == 0xFFFFFFFFu) break;  // the kernel's unsigned n would wrap; hid_add_usage has failed by then
        }
        return true;
      }
      default:
        return true;
    }
  }

  struct OpenCollection {
    unsigned type = 0;
    std::uint32_t usage = 0;
  };

  KernelGlobal m_global;
  std::vector<KernelGlobal> m_global_stack;
  std::vector<std::uint32_t> m_usage;
  std::vector<unsigned> m_usage_size;
  unsigned m_usage_index = 0;
  std::uint32_t m_usage_minimum = 0;
  unsigned m_delimiter_depth = 0;
  unsigned m_delimiter_branch = 0;
  std::vector<OpenCollection> m_collection_stack;
};

unsigned tag_of(kestrav::HidReportKind kind) {
  switch (kind) {
    case kestrav::HidReportKind::input: return 8;
    case kestrav::HidReportKind::output: return 9;
    case kestrav::HidReportKind::feature: return 11;
  }
  return 0;
}

std::vector<std::uint32_t> expand(const std::vector<kestrav::HidUsageRun>& runs) {
  std::vector<std::uint32_t> usages;
  for (const kestrav::HidUsageRun& run : runs) {
    if (run.last < run.first || run.last - run.first >= HID_MAX_USAGES) __builtin_trap();
    for (std::uint32_t u = run.first;; ++u) {
      usages.push_back(u);
      if (u == run.last) break;
    }
  }
  return usages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::span<const std::uint8_t> descriptor(data, size);
  (void)kestrav::is_dpi_target_descriptor(descriptor);
  const std::optional<kestrav::HidLayout> layout = kestrav::read_hid_layout(descriptor);
  if (!layout) return 0;  // refusing is always allowed: the decisions fail closed on it

  KernelParser kernel;
  if (!kernel.parse(descriptor)) __builtin_trap();  // accepted what the kernel refuses
  if (kernel.applications.size() != layout->applications.size() || kernel.fields.size() != layout->fields.size()) {
    __builtin_trap();
  }
  for (std::size_t i = 0; i < kernel.applications.size(); ++i) {
    if (kernel.applications[i].usage != layout->applications[i].usage ||
        kernel.applications[i].nested != layout->applications[i].nested) {
      __builtin_trap();
    }
  }
  for (std::size_t i = 0; i < kernel.fields.size(); ++i) {
    const KernelField& expected = kernel.fields[i];
    const kestrav::HidMainField& field = layout->fields[i];
    if (tag_of(field.kind) != expected.tag || field.report_id != expected.report_id ||
        field.application != expected.application || expand(field.usages) != expected.usages) {
      __builtin_trap();
    }
  }
  return 0;
}
