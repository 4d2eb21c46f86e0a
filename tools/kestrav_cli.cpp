// kestrav-cli: tools around the capture engine and the DPI monitor.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli_commands.hpp"
#include "cli_process.hpp"
#include "util/text.hpp"

namespace {

struct Tool {
  std::string_view name;
  int (*main)(int argc, char** argv);  // argv[0] is the tool's name
  std::string_view summary;
};

constexpr Tool tools[] = {
    {"replay", kestrav::cli::replay_main, "drive a capture store from a recorded session, print snapshots"},
    {"analyze", kestrav::cli::analyze_main, "timing figures and verdict of a recorded session"},
    {"export", kestrav::cli::export_main, "a recorded session as MouseTester's log or a plain CSV"},
    {"import", kestrav::cli::import_main, "a MouseTester log as a recorded session"},
    {"dpi-decode", kestrav::cli::dpi_decode_main, "decode DPI input reports as the monitor does"},
    {"descriptor", kestrav::cli::descriptor_main,
     "output reports, protocol and table request of a descriptor"},
    {"device-ids", kestrav::cli::device_ids_main, "vendor and product ID of a device interface path"},
    {"hid-list", kestrav::cli::hid_list_main, "list HID interfaces and which are DPI targets"},
    {"dpi-monitor", kestrav::cli::dpi_monitor_main, "run the DPI monitor until Ctrl-C"},
    {"devices", kestrav::cli::devices_main,
     "list mouse nodes under /dev/input and whether they are readable"},
    {"measure", kestrav::cli::measure_main, "report rate and intervals of mouse nodes from kernel stamps"},
};

void print_usage(std::FILE* out) {
  std::fputs("usage: kestrav-cli TOOL [ARGS...] | --version | --help\n\ntools:\n", out);
  for (const Tool& tool : tools) {
    std::fprintf(out, "  %-14.*s %.*s\n", static_cast<int>(tool.name.size()), tool.name.data(),
                 static_cast<int>(tool.summary.size()), tool.summary.data());
  }
  std::fputs("\n'kestrav-cli TOOL --help' explains a tool.\n", out);
}

}  // namespace

int main(int argc, char** argv) {
  kestrav::cli::harden_cli_process();
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    print_usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::fputs("Kestrav " KESTRAV_VERSION "\n", stdout);
    return 0;
  }
  for (const Tool& tool : tools) {
    if (tool.name == argv[1]) return tool.main(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "kestrav-cli: unknown tool %s\n", kestrav::echo_input(argv[1]).c_str());
  print_usage(stderr);
  return 2;
}
