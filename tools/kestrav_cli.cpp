// kestrav-cli: tools around the capture engine and the DPI monitor.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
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
    {"cpi", kestrav::cli::cpi_main, "CPI of strokes over a known distance against the reported DPI"},
    {"plot", kestrav::cli::plot_main, "a recorded session as an SVG plot (intervals, counts, velocity, path)"},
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
  std::fputs("\n'kestrav-cli TOOL --help' explains a tool. A tool whose standard output cannot be written (a full\n"
             "disk) says \"TOOL: cannot write the output: <reason>\" and ends with status 2.\n",
             out);
}

// The tools write standard output through std::cout and through stdio; both are flushed here, after the
// last write, and a failed write (a full disk, /dev/full) makes the status 2: output cut short must not
// look like a success to a script.
int finish_output(std::string_view tool, int status) {
  std::cout.flush();
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return status;
  // NOTE: neither kind of stream keeps the reason; the write that failed left it in errno.
  const int error = errno;
  std::fprintf(stderr, "%.*s: cannot write the output: %s\n", static_cast<int>(tool.size()), tool.data(),
               error != 0 ? std::strerror(error) : "write error");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kestrav::cli::harden_cli_process();
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    print_usage(argc < 2 ? stderr : stdout);
    return finish_output("kestrav-cli", argc < 2 ? 2 : 0);
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::fputs("Kestrav " KESTRAV_VERSION "\n", stdout);
    return finish_output("kestrav-cli", 0);
  }
  for (const Tool& tool : tools) {
    if (tool.name == argv[1]) return finish_output(tool.name, tool.main(argc - 1, argv + 1));
  }
  std::fprintf(stderr, "kestrav-cli: unknown tool %s\n", kestrav::echo_input(argv[1]).c_str());
  print_usage(stderr);
  return 2;
}
