#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "raw_input/linux_evdev_devices.hpp"

namespace kestrav::evdev {
namespace {

// The tests run as root, where no node refuses an open for its mode: the permission texts are checked here.
TEST(EvdevOpenFailure, PermissionErrorsCarryTheFix) {
  const std::string fix =
      ": install the Kestrav package, or from the source tree its mouse rule and kestrav-seat-acl "
      "(docs/user-guide.md, \"Mouse access\"; a mouse node with keys is never granted)";
  struct Case {
    const char* name;
    int error;
    std::string want;
  };
  const Case cases[] = {
      {"no access", EACCES, std::string(std::strerror(EACCES)) + fix},
      {"not permitted", EPERM, std::string(std::strerror(EPERM)) + fix},
      {"gone: the system's text only", ENOENT, std::strerror(ENOENT)},
      {"busy: the system's text only", EBUSY, std::strerror(EBUSY)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open_failure_reason(c.error), c.want);
  }
}

}  // namespace
}  // namespace kestrav::evdev
