// kestrav-hid-id, the udev rule's helper, run as udev runs it on hidraw nodes mocked by umockdev (the child
// inherits the preload library and the testbed): it names a DPI target only when the interface carries
// nothing else worth protecting, and writes nothing otherwise.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mock_hidraw.hpp"

namespace kestrav::testing {
namespace {

struct HidIdRun {
  std::string out;
  int status = -1;
};

HidIdRun run_hid_id(const std::string& syspath) {
  const std::string command = std::string(KESTRAV_HID_ID) + " '" + syspath + "' 2>/dev/null";
  HidIdRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
    run.out += buffer.data();
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

using Bytes = std::vector<std::uint8_t>;
const Bytes dpi = {0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0};
const Bytes mouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1,
                     0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0, 0xC0};
const Bytes keyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x06, 0x81, 0x00, 0xC0};
const Bytes consumer = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0};

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(HidIdDevice, NamesOnlyDpiTargetsWithNothingElseToProtect) {
  struct Case {
    const char* node;
    const char* name;
    Bytes descriptor;
    const char* out;
  };
  const Case cases[] = {
      {"hidraw1", "vendor-only DPI interface", dpi, "KESTRAV_DPI_TARGET=1\n"},
      {"hidraw2", "DPI beside a mouse collection", join({mouse, dpi}), "KESTRAV_DPI_TARGET=1\n"},
      {"hidraw3", "DPI beside a keyboard", join({dpi, keyboard}), ""},
      {"hidraw4", "DPI beside a consumer control", join({consumer, dpi}), ""},
      {"hidraw5", "a truncated descriptor", Bytes(dpi.begin(), dpi.end() - 2), ""},
      {"hidraw6", "an empty descriptor", {}, ""},
  };
  auto bed = std::make_unique<MockHidraw>();
  for (const Case& c : cases) bed->plug({c.node, 0x1234, 0x5678, c.descriptor});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HidIdRun run = run_hid_id(bed->node_syspath(c.node));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
  }
  // Not a sysfs path, or one that climbs out of /sys: refused before anything is opened.
  for (const char* path : {"/etc/passwd", "/sys/../etc", "relative"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(run_hid_id(path).status, 2);
  }
}

}  // namespace
}  // namespace kestrav::testing
