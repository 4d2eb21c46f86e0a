#include "mock_hidraw.hpp"

#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <stdexcept>

namespace kestrav::testing {
namespace {

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char pair[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    text += pair;
  }
  return text;
}

// Answers the ioctls hidapi's hidraw backend makes on open: the descriptor size (and the descriptor).
struct IoctlAnswers {
  std::vector<std::uint8_t> descriptor;
};

gboolean handle_ioctl(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client, gpointer data) {
  const auto* answers = static_cast<const IoctlAnswers*>(data);
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* error = nullptr;
  if (request == HIDIOCGRDESCSIZE) {
    UMockdevIoctlData* size = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), &error);
    if (size == nullptr) {
      g_clear_error(&error);
      return FALSE;
    }
    const int value = static_cast<int>(answers->descriptor.size());
    std::memcpy(size->data, &value, sizeof value);
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
  }
  if (request == HIDIOCGRDESC) {
    UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), &error);
    if (out == nullptr) {
      g_clear_error(&error);
      return FALSE;
    }
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<__u32>(answers->descriptor.size());
    std::memcpy(descriptor.value, answers->descriptor.data(), answers->descriptor.size());
    std::memcpy(out->data, &descriptor, sizeof descriptor);
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
  }
  umockdev_ioctl_client_complete(client, -1, ENOTTY);
  return TRUE;
}

}  // namespace

MockHidraw::MockHidraw() : m_testbed(umockdev_testbed_new()) {
  if (m_testbed == nullptr) throw std::runtime_error("umockdev_testbed_new failed");
  m_handler = std::make_unique<GlibLoopThread>();
}

MockHidraw::~MockHidraw() {
  m_handler.reset();  // no handler runs once the testbed goes
  g_object_unref(m_testbed);
}

void MockHidraw::run_on_handler_thread(void (*function)(void*), void* data) {
  m_handler->run(function, data);
}

void MockHidraw::plug(const MockHidrawDevice& device) {
  const std::string hid_name =
      "0003:" + hex4(device.vendor_id) + ":" + hex4(device.product_id) + "." + device.name;
  const std::string hid_path = "/devices/virtual/kestrav-test/" + hid_name;
  const std::string node = "/dev/" + device.name;

  // The ioctl handler belongs to the node and must be attached from the context that will answer it.
  struct Attach {
    UMockdevTestbed* testbed;
    std::string node;
    IoctlAnswers* answers;
    bool ok = false;
  } attach{m_testbed, node, new IoctlAnswers{device.report_descriptor}};
  run_on_handler_thread(
      [](void* p) {
        auto* a = static_cast<Attach*>(p);
        UMockdevIoctlBase* handler = UMOCKDEV_IOCTL_BASE(g_object_new(UMOCKDEV_TYPE_IOCTL_BASE, nullptr));
        g_signal_connect_data(
            handler, "handle-ioctl", G_CALLBACK(handle_ioctl), a->answers,
            [](gpointer answers, GClosure*) { delete static_cast<IoctlAnswers*>(answers); }, GConnectFlags{});
        GError* error = nullptr;
        a->ok = umockdev_testbed_attach_ioctl(a->testbed, a->node.c_str(), handler, &error);
        if (!a->ok) {
          std::fprintf(stderr, "attach_ioctl %s: %s\n", a->node.c_str(), error->message);
          g_clear_error(&error);
        }
        g_object_unref(handler);
      },
      &attach);
  if (!attach.ok) throw std::runtime_error("cannot attach ioctl handler to " + node);

  // The HID device goes in first: the node's "add" uevent goes out as soon as the node exists, and a
  // watcher reads the parent's IDs and descriptor right then. The node links "device" to the HID device,
  // where hidapi and the watcher read report_descriptor.
  // clang-format off
  const std::string description =
      "P: " + hid_path + "\n" +
      "E: SUBSYSTEM=hid\n" +
      "E: HID_ID=0003:0000" + hex4(device.vendor_id) + ":0000" + hex4(device.product_id) + "\n" +
      "E: HID_NAME=Kestrav test mouse " + device.name + "\n" +
      "E: HID_UNIQ=\n" +
      "H: report_descriptor=" + hex_bytes(device.report_descriptor) + "\n" +
      "\n" +
      "P: " + hid_path + "/hidraw/" + device.name + "\n" +
      "N: " + device.name + "\n" +
      "E: DEVNAME=" + node + "\n" +
      "E: SUBSYSTEM=hidraw\n" +
      "A: dev=247:" + device.name.substr(6) + "\n" +
      "L: device=../../../" + hid_name + "\n";
  // clang-format on
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(m_testbed, description.c_str(), &error)) {
    const std::string text = error->message;
    g_clear_error(&error);
    throw std::runtime_error("umockdev_testbed_add_from_string: " + text);
  }
  m_syspaths[device.name] = "/sys" + hid_path;
}

void MockHidraw::unplug(const std::string& name) {
  const std::string hid_path = m_syspaths.at(name);
  const std::string node_path = hid_path + "/hidraw/" + name;
  umockdev_testbed_uevent(m_testbed, node_path.c_str(), "remove");
  umockdev_testbed_remove_device(m_testbed, hid_path.c_str());
  m_syspaths.erase(name);
}

int MockHidraw::master_fd(const std::string& name) const {
  return umockdev_testbed_get_dev_fd(m_testbed, ("/dev/" + name).c_str());
}

std::vector<std::uint8_t> MockHidraw::read_written(const std::string& name, int timeout_ms) const {
  const int fd = master_fd(name);
  pollfd waiting{fd, POLLIN, 0};
  if (poll(&waiting, 1, timeout_ms) <= 0) return {};
  std::vector<std::uint8_t> bytes(4096);
  const ssize_t got = ::read(fd, bytes.data(), bytes.size());
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

void MockHidraw::send_report(const std::string& name, const std::vector<std::uint8_t>& report) const {
  const ssize_t written = ::write(master_fd(name), report.data(), report.size());
  if (written != static_cast<ssize_t>(report.size())) throw std::runtime_error("short write to mock hidraw");
}

}  // namespace kestrav::testing
