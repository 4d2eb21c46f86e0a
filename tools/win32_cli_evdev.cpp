// devices and measure read Linux evdev nodes; Windows has no such nodes.
#include <cstdio>
#include <cstring>

#include "cli_commands.hpp"

namespace kestrav::cli {
namespace {

int not_available(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: kestrav-cli %s\n\nLinux only: reads the mouse nodes under /dev/input.\n", argv[0]);
      return 0;
    }
  }
  std::fprintf(stderr, "%s: not available on this platform (Linux evdev only)\n", argv[0]);
  return 2;
}

}  // namespace

int devices_main(int argc, char** argv) {
  return not_available(argc, argv);
}
int measure_main(int argc, char** argv) {
  return not_available(argc, argv);
}

}  // namespace kestrav::cli
