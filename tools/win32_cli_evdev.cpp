// devices on Windows: the raw-input mice with their USB links (usb_link/capture_devices.hpp). measure reads
// Linux evdev nodes, which Windows does not have.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli_commands.hpp"
#include "measure_report.hpp"
#include "usb_link/capture_devices.hpp"

namespace kestrav::cli {
namespace {

bool wants_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

}  // namespace

int devices_main(int argc, char** argv) {
  if (wants_help(argc, argv)) {
    std::printf(
        "usage: kestrav-cli devices\n\n"
        "One JSON object per line for each raw-input mouse: its device name as path, its IDs and its USB link\n"
        "from the parent hub (the ceiling as Windows polls the endpoint); a link that cannot be read is null,\n"
        "and why goes to standard error.\n");
    return 0;
  }
  if (argc != 1) {
    std::fputs("usage: kestrav-cli devices\n", stderr);
    return 2;
  }
  const Result<std::vector<usb_link::MouseReport>> reports = usb_link::list_mouse_reports({});
  if (!reports) {
    std::fprintf(stderr, "devices: %s\n", reports.error().c_str());
    return 1;
  }
  const DevicesOutput output = devices_output(reports.value(), usb_link::host_rules());
  std::fwrite(output.out.data(), 1, output.out.size(), stdout);
  std::fwrite(output.err.data(), 1, output.err.size(), stderr);
  return 0;
}

int measure_main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: kestrav-cli measure\n\nLinux only: reads the mouse nodes under /dev/input.\n");
      return 0;
    }
  }
  std::fputs("measure: not available on this platform (Linux evdev only)\n", stderr);
  return 2;
}

}  // namespace kestrav::cli
