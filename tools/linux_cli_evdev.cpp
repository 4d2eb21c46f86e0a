// devices and measure: the mouse nodes under /dev/input and the report intervals of their streams.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli_commands.hpp"
#include "cli_text.hpp"
#include "linux_cli_signals.hpp"
#include "measure_report.hpp"
#include "raw_input/evdev_pointer.hpp"
#include "raw_input/linux_evdev_devices.hpp"
#include "usb_link/capture_devices.hpp"
#include "usb_link/linux_usb_link.hpp"
#include "util/json_writer.hpp"
#include "util/posix_fd.hpp"
#include "util/stderr_line.hpp"
#include "util/text.hpp"

namespace kestrav::cli {
namespace {

constexpr const char* devices_usage =
    "usage: kestrav-cli devices [--listen S]\n\n"
    "One JSON object per line for each mouse node under /dev/input (keyboard nodes are left out):\n"
    "  "
    "{\"path\":...,\"name\":...,\"vendor_id\":N,\"product_id\":N,\"readable\":true|false,\"reason\":null|"
    "text,\"link\":...}\n"
    "A node that cannot be used as it is says why in \"reason\": not readable (with the fix where one is\n"
    "known); held by a process that also holds /dev/uinput (a remapper has probably grabbed it); silent while a\n"
    "virtual twin (bus 0x06 or \"uinput\" in its phys) moves. Nothing is ever grabbed to find out.\n"
    "\"link\" is the USB link from sysfs, readable by every user:\n"
    "  {\"bus\":\"usb\",\"speed_mbps\":12,\"usb_version\":\"2.00\",\"endpoint\":\"0x81\",\"b_interval\":1,"
    "\"interval_us\":1000,\n"
    "   \"scheduled_interval_us\":1000,\"ceiling_hz\":1000}\n"
    "interval_us is what the endpoint asks for, scheduled_interval_us what the xHCI controller polls at (at\n"
    "full and low speed the power of two at or below it), ceiling_hz the most reports a second the link can\n"
    "carry. A Bluetooth mouse: {\"bus\":\"bluetooth\"}; a link that cannot be read: null, and why on\n"
    "standard error.\n"
    "  --listen S   read every readable mouse node for S seconds to find a silent node beside a moving\n"
    "               virtual twin (default 1 when a virtual mouse node exists, else 0; 0 does not listen)\n"
    "A device's name is escaped as JSON strings are, control characters (C1 and DEL among them) included.\n";

constexpr const char* measure_usage =
    "usage: kestrav-cli measure [--device PATH] [--seconds S] [--json]\n\n"
    "Reads the reports of every readable mouse node (or of PATH) until S seconds passed, every device "
    "ended,\n"
    "or Ctrl-C, then prints per device: reports, span, rate, the nearest standard rate, the report "
    "intervals\n"
    "(nearest-rank percentiles p1, p50, p99, p99.9 and the longest, from the kernel's stamps), the count of\n"
    "SYN_DROPPED (reports the kernel lost) and the clock of the stamps (monotonic, or realtime when the\n"
    "kernel refused the monotonic clock). Beside the rate stands the USB link's ceiling (as devices reads it),\n"
    "and under the table one line per device says how the rate stands to it: the ceiling is met; the mouse\n"
    "sends on every k-th poll (its own setting); or the rate is above the ceiling, so the stamps are batched\n"
    "and only the count can be trusted.\n"
    "  --json   one JSON object per device per line instead of a table\n"
    "A path with control characters or a double quote in it is shown in double quotes, escaped as in JSON.\n";

// A longer path or name is cut with "…".
constexpr std::size_t max_text_chars = 4096;

// --help anywhere wins, even after a bad argument: "measure --seconds x --help" prints the help
// and returns 0.
bool wants_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

// Write errors are not checked here; they stay on stdout's error flag, which the program's main
// tests after the tool returns.
void write_line(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
}

// No duration means no deadline: measuring stops when every device ends or on Ctrl-C.
struct MeasureOptions {
  std::optional<std::string> device;
  std::optional<std::chrono::microseconds> duration;
  bool json = false;
};

// The whole text must be a number greater than 0 and at most 1e9, so "2s", "0", "-1" and NaN give
// nothing. Seconds become whole µs by truncation: 1.5 gives 1'500'000, and a value under 1 µs
// gives 0.
std::optional<std::chrono::microseconds> parse_seconds(const char* text) {
  double seconds = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, error] = std::from_chars(text, end, seconds);
  if (error != std::errc() || ptr != end || !(seconds > 0) || seconds > 1e9) return std::nullopt;
  return std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
}

// A repeated option keeps its last value. An option with its value missing, or any other word,
// prints one message and gives nothing.
std::optional<MeasureOptions> parse_measure(int argc, char** argv) {
  MeasureOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--device" && i + 1 < argc) {
      options.device = argv[++i];
    } else if (arg == "--seconds" && i + 1 < argc) {
      options.duration = parse_seconds(argv[++i]);
      if (!options.duration) {
        std::fprintf(stderr, "measure: --seconds wants a positive number, not '%s'\n", argv[i]);
        return std::nullopt;
      }
    } else {
      std::fprintf(stderr, "measure: unknown or incomplete argument '%s'\n", argv[i]);
      return std::nullopt;
    }
  }
  return options;
}

// One device being measured: its reader, the report times, and whether its stream still runs.
struct Measured {
  std::string path;
  evdev::EvdevReader reader;
  // The kernel stamp of each frame that was not a resync, in the order read.
  std::vector<TimePoint> report_times;
  // The frames as the program's store takes them, for the chatter and wheel-blip figures of what was read.
  std::unique_ptr<CaptureState> store = std::make_unique<CaptureState>(TimePoint{});
  evdev::WheelRemainder wheel;
  // Set to false after a failed read or a hangup; the device then leaves the poll set.
  bool open = true;
};

// In a terminal, one line per device on standard error, rewritten in place; standard output keeps only the
// results.
constexpr std::chrono::milliseconds live_period{250};
// The live line's figures cover only the last second of reports.
constexpr std::chrono::microseconds live_window{1'000'000};

// Each call moves the cursor up one line fewer than there are devices, then clears and rewrites
// each line. Three devices give "\x1b[2A" and three lines. The first call has nothing to go back
// over.
void show_live(const std::vector<Measured>& devices, bool first) {
  std::string text;
  // Back to the first device's line: the cursor stays at the end of the last one.
  if (!first && devices.size() > 1) text += "\x1b[" + std::to_string(devices.size() - 1) + "A";
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const Measured& device = devices[i];
    text += "\r\x1b[K";
    text += measurement_live_line(device.path, device.report_times.size(),
                                  interval_stats(recent_reports(device.report_times, live_window)));
    if (i + 1 < devices.size()) text += '\n';
  }
  write_stderr(text);
}

// The links of every event node; on failure none, said once on standard error.
std::vector<usb_link::NodeLink> read_links(const char* tool) {
  // One failure drops the link facts of every node, and the figures are still printed.
  Result<std::vector<usb_link::NodeLink>> links = usb_link::list_node_links();
  if (links) return std::move(links).value();
  std::fprintf(stderr, "%s: no link facts: %s\n", tool, links.error().c_str());
  return {};
}

// An exact string match on the path. The pointer points into links and is only valid while links
// lives.
const usb_link::NodeLink* link_of(const std::vector<usb_link::NodeLink>& links, const std::string& path) {
  const auto found =
      std::find_if(links.begin(), links.end(), [&](const usb_link::NodeLink& link) { return link.path == path; });
  return found != links.end() ? &*found : nullptr;
}

}  // namespace

int devices_main(int argc, char** argv) {
  if (wants_help(argc, argv)) {
    std::fputs(devices_usage, stdout);
    return 0;
  }
  std::optional<std::chrono::microseconds> listen;
  // Any argument other than a complete --listen prints the usage and returns 2.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--listen" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      // parse_seconds rejects 0, so the literal "0" is taken here as "do not listen". "0.0" is
      // still refused.
      listen = value == "0" ? std::optional(std::chrono::microseconds(0)) : parse_seconds(argv[i]);
      if (listen) continue;
      std::fprintf(stderr, "devices: --listen wants a number of seconds, not '%s'\n", argv[i]);
    }
    std::fputs(devices_usage, stderr);
    return 2;
  }
  // With no --listen, nullopt is passed and the default is left to list_mouse_reports.
  const Result<std::vector<usb_link::MouseReport>> reports = usb_link::list_mouse_reports({listen});
  if (!reports) {
    std::fprintf(stderr, "devices: %s\n", reports.error().c_str());
    return 1;
  }
  // Results go to standard output; the reasons gathered alongside go to standard error.
  const DevicesOutput output = devices_output(reports.value(), usb_link::host_rules());
  std::fwrite(output.out.data(), 1, output.out.size(), stdout);
  write_stderr(output.err);
  return 0;
}

int measure_main(int argc, char** argv) {
  if (wants_help(argc, argv)) {
    std::fputs(measure_usage, stdout);
    return 0;
  }
  const std::optional<MeasureOptions> options = parse_measure(argc, argv);
  if (!options) {
    std::fputs(measure_usage, stderr);
    return 2;
  }
  std::vector<std::string> paths;
  // A path from --device is tried as given, whether or not it would be listed as readable.
  if (options->device) {
    paths.push_back(*options->device);
  } else {
    const Result<std::vector<evdev::MouseNode>> nodes = evdev::list_mouse_nodes();
    if (!nodes) {
      std::fprintf(stderr, "measure: %s\n", nodes.error().c_str());
      return 1;
    }
    for (const evdev::MouseNode& node : nodes.value()) {
      if (node.readable) {
        paths.push_back(node.path);
      } else {
        std::fprintf(stderr, "measure: skipping %s: %s\n", shown_text(node.path, max_text_chars).c_str(),
                     node.reason.c_str());
      }
    }
  }
  std::vector<Measured> devices;
  for (const std::string& path : paths) {
    // A node that fails to open is reported and skipped, and the others are still measured.
    Result<evdev::EvdevReader> reader = evdev::EvdevReader::open(path);
    if (!reader) {
      std::fprintf(stderr, "measure: %s\n", reader.error().c_str());
      continue;
    }
    devices.push_back(Measured{path, std::move(reader).value(), {}, std::make_unique<CaptureState>(TimePoint{}), {}, true});
  }
  // Status 1, not 2: the arguments were fine but no device could be read.
  if (devices.empty()) {
    std::fputs("measure: no readable mouse node\n", stderr);
    return 1;
  }

  // Ctrl-C ends the measurement, not the process: the signals are taken through a signalfd in the poll.
  const sigset_t signals = interrupt_signals();
  // The signals must be blocked before the signalfd is made. Otherwise their default action ends
  // the process instead of waking the poll.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const UniqueFd interrupt(::signalfd(-1, &signals, SFD_CLOEXEC));
  const auto deadline =
      options->duration ? std::optional(std::chrono::steady_clock::now() + *options->duration) : std::nullopt;

  // Live lines only without --json and only when standard error is a terminal.
  const bool live = !options->json && ::isatty(STDERR_FILENO) == 1;
  auto next_live = std::chrono::steady_clock::now();
  bool live_shown = false;
  int status = 0;
  std::vector<pollfd> waiting;
  // The poll set is rebuilt on each pass, because devices drop out as their streams end.
  for (;;) {
    waiting.clear();
    // The signalfd sits at index 0; polled[i] sits at index i + 1, and the loop below depends on
    // that pairing.
    waiting.push_back({interrupt.get(), POLLIN, 0});
    std::vector<Measured*> polled;
    for (Measured& device : devices) {
      if (!device.open) continue;
      waiting.push_back({device.reader.fd(), POLLIN, 0});
      polled.push_back(&device);
    }
    if (polled.empty()) break;  // every stream ended
    const auto now = std::chrono::steady_clock::now();
    int timeout_ms = -1;
    if (deadline) {
      // Rounded up, so 0.4 ms left becomes a 1 ms wait rather than a busy 0. Measuring stops once
      // nothing is left.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
      if (left.count() <= 0) break;
      timeout_ms = static_cast<int>(left.count());
    }
    // The wait ends at the earlier of the deadline and the next live update. With neither,
    // timeout_ms stays -1 and poll waits for input alone.
    if (live) {
      if (now >= next_live) {
        show_live(devices, !live_shown);
        live_shown = true;
        next_live = now + live_period;
      }
      const auto until_live = std::chrono::ceil<std::chrono::milliseconds>(next_live - now);
      const int live_ms = static_cast<int>(std::max<std::int64_t>(until_live.count(), 0));
      timeout_ms = timeout_ms < 0 ? live_ms : std::min(timeout_ms, live_ms);
    }
    // A poll interrupted by a signal is retried. Any other failure ends measuring with status 1,
    // and the figures gathered so far are still printed.
    if (::poll(waiting.data(), waiting.size(), timeout_ms) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "measure: cannot wait for input: %s\n", std::strerror(errno));
      status = 1;
      break;
    }
    // Any event on the signalfd ends measuring, even if devices are ready in the same pass.
    if (waiting[0].revents != 0) break;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (waiting[i + 1].revents == 0) continue;
      Measured& device = *polled[i];
      // Resync frames get no time, so they add no interval, but they still go through report_frame
      // to the store.
      const Status read = device.reader.read_available([&device](const evdev::Frame& frame) {
        if (!frame.resync) device.report_times.push_back(frame.time);
        evdev::report_frame(*device.store, frame, device.wheel);
      });
      if (!read) {
        std::fprintf(stderr, "measure: %s\n", read.error().c_str());
        device.open = false;
      } else if ((waiting[i + 1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        device.open = false;
      }
    }
  }

  // Ends the last live line, so the table does not start on it.
  if (live_shown) std::fputc('\n', stderr);
  const std::vector<usb_link::NodeLink> links = read_links("measure");
  std::vector<DeviceMeasurement> measurements;
  for (const Measured& device : devices) {
    const usb_link::NodeLink* link = link_of(links, device.path);
    // Each device gets its link's facts when its path is among the links, and none otherwise. The
    // xHCI rules are always applied.
    measurements.push_back({device.path, interval_stats(device.report_times), device.reader.drops(),
                            evdev::clock_label(device.reader.clock()), device.store->input_faults(),
                            link != nullptr ? link->link : std::nullopt, usb_link::HostRules::linux_xhci});
  }
  // The status may be 1 after a failed poll, with whatever was measured already printed.
  if (options->json) {
    for (const DeviceMeasurement& measurement : measurements) write_line(stdout, measurement_json(measurement));
    return status;
  }
  write_line(stdout, measurement_table_header());
  for (const DeviceMeasurement& measurement : measurements) write_line(stdout, measurement_table_row(measurement));
  // The ceiling's sentence under the table, one line per device that has one.
  for (const DeviceMeasurement& measurement : measurements) {
    // Only devices for which measurement_ceiling_note gives a sentence get a line under the table.
    if (const std::optional<std::string> note = measurement_ceiling_note(measurement)) {
      write_line(stdout, shown_text(measurement.path, max_text_chars) + ": " + *note);
    }
  }
  return status;
}

}  // namespace kestrav::cli
