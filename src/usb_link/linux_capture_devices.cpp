/*
 * Builds the Linux mouse reports from four sources: evdev lists the nodes, udev gives each node's
 * link facts, /proc shows which processes hold input files, and an optional listen counts each
 * node's reports. list_mouse_reports joins these by node path and picks at most one reason per
 * node, in order: the node cannot be read, a process grabbed it, or it stayed silent beside a
 * moving virtual twin. A failed udev listing does not fail the list; each node then carries the
 * udev error as its link reason.
 */
#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "raw_input/linux_evdev_devices.hpp"
#include "usb_link/capture_devices.hpp"
#include "usb_link/capture_diagnosis.hpp"
#include "usb_link/linux_proc_holders.hpp"
#include "usb_link/linux_usb_link.hpp"

namespace kestrav::usb_link {
namespace {

// Linear search that returns the first item with that path, or nullptr when there is none.
template <class Item>
const Item* by_path(const std::vector<Item>& items, const std::string& path) {
  const auto found = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.path == path; });
  return found != items.end() ? &*found : nullptr;
}

// Reads every readable mouse node for `listen` (by default 1 s when one of them is virtual, else not at
// all) and counts its reports.
std::vector<NodeActivity> listen_to_mice(const std::vector<evdev::MouseNode>& nodes, const std::vector<NodeLink>& links,
                                         std::optional<std::chrono::microseconds> listen) {
  std::vector<NodeActivity> activity;
  bool any_virtual = false;
  for (const evdev::MouseNode& node : nodes) {
    const NodeLink* link = by_path(links, node.path);
    const bool is_virtual = link != nullptr && is_virtual_node(link->bus_type, link->phys);
    any_virtual = any_virtual || is_virtual;
    activity.push_back({node.path, node.name, is_virtual, false, 0});
  }
  // An explicit listen, zero included, overrides the default. Without one, the listen lasts 1 s
  // when any node is virtual and 0 otherwise.
  const std::chrono::microseconds span =
      listen.value_or(any_virtual ? std::chrono::seconds(1) : std::chrono::seconds(0));
  if (span.count() <= 0) return activity;
  std::vector<std::optional<evdev::EvdevReader>> readers;
  for (NodeActivity& node : activity) {
    Result<evdev::EvdevReader> reader = evdev::EvdevReader::open(node.path);
    node.listened = static_cast<bool>(reader);
    // readers stays index-aligned with activity. A node that cannot be opened keeps an empty slot,
    // which is polled as fd -1, and poll ignores it.
    readers.push_back(reader ? std::optional(std::move(reader).value()) : std::nullopt);
  }
  const auto deadline = std::chrono::steady_clock::now() + span;
  std::vector<pollfd> waiting;
  for (;;) {
    // Rounding the remaining time up to whole milliseconds keeps poll from getting a zero timeout
    // while time is still left, so the loop does not spin. It ends only once the deadline has
    // passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    waiting.clear();
    for (const auto& reader : readers) waiting.push_back({reader ? reader->fd() : -1, POLLIN, 0});
    // An interrupted poll goes round again with the time recomputed; any other poll error ends the
    // listen with the counts so far.
    if (::poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < readers.size(); ++i) {
      if (!readers[i] || waiting[i].revents == 0) continue;
      NodeActivity& node = activity[i];
      const Status read = readers[i]->read_available([&node](const evdev::Frame& frame) {
        // Resync frames are not counted as reports.
        if (!frame.resync) ++node.frames;
      });
      // A node that failed or hung up keeps what it counted; it is not polled again.
      if (!read || (waiting[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) readers[i].reset();
    }
  }
  return activity;
}

}  // namespace

HostRules host_rules() noexcept {
  return HostRules::linux_xhci;
}

Result<std::vector<MouseReport>> list_mouse_reports(const ListOptions& options) {
  Result<std::vector<evdev::MouseNode>> nodes = evdev::list_mouse_nodes();
  if (!nodes) return Error{nodes.error()};
  Result<std::vector<NodeLink>> read_links = list_node_links();
  const std::vector<NodeLink> links = read_links ? std::move(read_links).value() : std::vector<NodeLink>{};
  const std::vector<ProcessHolding> holders = scan_input_holders(options.proc_root);
  const std::vector<NodeActivity> activity = listen_to_mice(nodes.value(), links, options.listen);
  std::vector<MouseReport> reports;
  for (evdev::MouseNode& node : nodes.value()) {
    MouseReport report{node.path, std::move(node.name), node.vendor_id, node.product_id, node.readable};
    if (!node.readable) {
      report.reason = std::move(node.reason);
    } else if (auto grabbed = grab_reason(node.path, holders)) {
      report.reason = std::move(grabbed);
    } else if (const NodeActivity* heard = by_path(activity, node.path)) {
      report.reason = twin_reason(*heard, activity);
    }
    if (const NodeLink* link = by_path(links, node.path)) {
      report.link = link->link;
      report.link_reason = link->reason;
    } else {
      report.link_reason = read_links ? "udev does not list the node" : read_links.error();
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace kestrav::usb_link
