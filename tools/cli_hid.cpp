/*
 * Runs the five HID tools of kestrav-cli. Each entry point first hands its argv to answer_usage,
 * which settles --help and the argument count before any work is done. The tools then do one of
 * three things: decode text given on the command line (dpi-decode, descriptor, device-ids), ask
 * hidapi through a HidLayer (hid-list), or run the DPI monitor until Ctrl-C (dpi-monitor). Results
 * go to standard output through write_out and messages go to standard error through write_err. The
 * exit status is 0 on success, 2 for bad arguments, and 1 when hidapi, enumeration or the monitor
 * fails.
 */
#include "cli_hid.hpp"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "cli_commands.hpp"
#include "cli_text.hpp"
#include "hid_dpi/dpi_monitor.hpp"
#include "hid_dpi/dpi_protocol.hpp"
#include "hid_dpi/hid_layer.hpp"
#include "hotplug/device_ids.hpp"
#include "hotplug/hotplug.hpp"
#include "util/hex.hpp"
#include "util/json_writer.hpp"
#include "util/stderr_line.hpp"
#include "util/text.hpp"

namespace kestrav::cli {
namespace {

using dpi::DpiProtocol;

// The usage text and the error message of dpi-decode also spell out 256, so a change here must be
// made in those strings too.
constexpr std::size_t max_report_bytes = 256;
// The descriptor tool's usage text and its error message repeat 4096 as literals.
constexpr std::size_t max_descriptor_bytes = 4096;
// The bound for the monitor's stop; the message written when it passes says "2 s".
constexpr std::chrono::milliseconds monitor_stop_timeout{2000};

// Every argument is scanned, not only the first, so `dpi-decode --protocol nordic 01 -h` still
// counts as a request for help.
bool wants_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

// --help anywhere prints the usage (status 0); a count of arguments outside [min_args, max_args] prints it
// to standard error (status 2). Returns the status to exit with, or nothing when the tool goes on.
std::optional<int> answer_usage(int argc, char** argv, const char* usage, int min_args, int max_args) {
  // Help is checked before the count, so `device-ids --help a b` prints the usage with status 0
  // even though it has too many arguments.
  if (wants_help(argc, argv)) {
    std::fputs(usage, stdout);
    return 0;
  }
  // argc - 1 leaves out argv[0]; for example, `descriptor` with no HEX gives argc 1, so 0 <
  // min_args 1, and the usage goes to standard error with status 2.
  if (argc - 1 < min_args || argc - 1 > max_args) {
    std::fputs(usage, stderr);
    return 2;
  }
  return std::nullopt;
}

// An absent value becomes the JSON literal null; a present one becomes a bare decimal integer.
std::string json_optional(const std::optional<std::uint16_t>& value) {
  if (!value) return "null";
  std::string json;
  append_json_integer(json, *value);
  return json;
}

// Gives {"report_id":N,"length":N} with the keys in that order.
std::string report_json(const dpi::OutputReportInfo& info) {
  std::string json = "{\"report_id\":";
  append_json_integer(json, info.report_id);
  json += ",\"length\":";
  append_json_integer(json, info.length);
  return json + "}";
}

// fwrite adds nothing, so every caller ends its text with its own "\n".
void write_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}
void write_err(const std::string& text) {
  write_stderr_line(text);
}

}  // namespace

// Works as a chain: output reports, then the chosen one, then the protocol for its report id, then
// the table request. Each stage is looked at only when the stage before it gave something, and is
// null otherwise. The keys always come in the order output_reports, chosen, protocol,
// table_request.
std::string describe_descriptor_json(std::span<const std::uint8_t> descriptor) {
  const std::vector<dpi::OutputReportInfo> reports = dpi::parse_output_reports(descriptor);
  const std::optional<dpi::OutputReportInfo> chosen = dpi::choose_output_report(reports);
  std::string json = "{\"output_reports\":[";
  for (std::size_t i = 0; i < reports.size(); ++i) {
    if (i > 0) json += ",";
    json += report_json(reports[i]);
  }
  json += "],\"chosen\":" + (chosen ? report_json(*chosen) : std::string("null"));
  std::optional<DpiProtocol> protocol;
  // A protocol is looked up only for a chosen report; a chosen report whose id maps to no protocol
  // is shown as "unsupported", which sets it apart from null, meaning nothing was chosen.
  if (chosen) protocol = dpi::protocol_for_report_id(chosen->report_id);
  json += ",\"protocol\":";
  if (!chosen) {
    json += "null";
  } else if (!protocol) {
    json += "\"unsupported\"";
  } else {
    json += "\"" + std::string(dpi::protocol_label(*protocol)) + "\"";
  }
  std::optional<std::vector<std::uint8_t>> request;
  // The request is built only when the protocol is known, and build_dpi_table_request may itself
  // give nothing, so table_request can be null even when a protocol is named.
  if (protocol) request = dpi::build_dpi_table_request(*protocol, *chosen);
  json += ",\"table_request\":" +
          (request ? "\"" + dpi::format_report_bytes(*request) + "\"" : std::string("null"));
  return json + "}";
}

// The count limits 0 and INT_MAX never fail; the real check that a protocol and at least one
// report are present comes after the loop.
int dpi_decode_main(int argc, char** argv) {
  constexpr const char* usage =
      "usage: kestrav-cli dpi-decode --protocol nordic|tamsel|veyrin REPORT...\n"
      "Decodes input reports in order against one port table that starts as the default table, and\n"
      "prints the monitor's log line for each reading, or 'no reading'. REPORT is hex, 1 to 256 bytes;\n"
      "blanks, ':' and '-' may separate bytes.\n";
  if (auto status = answer_usage(argc, argv, usage, 0, INT_MAX)) return *status;
  std::optional<DpiProtocol> protocol;
  std::vector<std::string_view> texts;
  // Arguments may come in any order. Anything other than --protocol and its value, an unknown flag
  // included, is taken as report text. A repeated --protocol keeps the last value.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--protocol") {
      // The case of --protocol as the last argument, with no value after it.
      if (i + 1 >= argc) {
        write_err("dpi-decode: --protocol needs a value\n");
        return 2;
      }
      const std::string_view name = argv[++i];
      if (name == "nordic") {
        protocol = DpiProtocol::Nordic;
      } else if (name == "tamsel") {
        protocol = DpiProtocol::Tamsel;
      } else if (name == "veyrin") {
        protocol = DpiProtocol::Veyrin;
      } else {
        write_err("dpi-decode: unknown protocol '" + std::string(name) + "' (nordic, tamsel or veyrin)\n");
        return 2;
      }
    } else {
      texts.push_back(arg);
    }
  }
  if (!protocol || texts.empty()) {
    std::fputs(usage, stderr);
    return 2;
  }
  // Every report is checked before anything is printed, so a bad argument leaves no partial output.
  std::vector<std::vector<std::uint8_t>> reports;
  // Reports are numbered from 1 in messages; for example, a third argument of 300 bytes gives
  // "report 3: 300 bytes (a report has 1 to 256)".
  for (std::size_t n = 0; n < texts.size(); ++n) {
    Result<std::vector<std::uint8_t>> bytes = parse_hex_bytes(texts[n]);
    std::string problem;
    if (!bytes) {
      problem = bytes.error();
    } else if (bytes.value().empty() || bytes.value().size() > max_report_bytes) {
      problem = std::to_string(bytes.value().size()) + " bytes (a report has 1 to 256)";
    }
    if (!problem.empty()) {
      write_err("dpi-decode: report " + std::to_string(n + 1) + ": " + problem + "\n");
      return 2;
    }
    reports.push_back(std::move(bytes).value());
  }
  // One copy of the default table is passed to every decode, in argument order, rather than a
  // fresh copy for each report.
  dpi::DpiTable table = dpi::DEFAULT_DPI_TABLE;
  for (const auto& report : reports) {
    if (auto reading = dpi::decode_dpi_report(*protocol, table, report)) {
      write_out(dpi::format_reading_line(*protocol, report, *reading));
    } else {
      write_out("no reading\n");
    }
  }
  return 0;
}

// The HEX arguments are joined with single blanks, so the bytes may be split across arguments:
// `descriptor 05 01 09 02` parses the same as one argument "05 01 09 02". The size limit is
// checked after parsing, on the byte count.
int descriptor_main(int argc, char** argv) {
  constexpr const char* usage =
      "usage: kestrav-cli descriptor HEX...\n"
      "Walks a HID report descriptor (up to 4096 bytes, hex; the arguments are joined) and prints its\n"
      "output reports, the one the DPI monitor would choose, the protocol and the DPI table request as "
      "JSON.\n";
  if (auto status = answer_usage(argc, argv, usage, 1, INT_MAX)) return *status;
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  Result<std::vector<std::uint8_t>> bytes = parse_hex_bytes(text);
  if (!bytes) {
    write_err("descriptor: " + bytes.error() + "\n");
    return 2;
  }
  if (bytes.value().size() > max_descriptor_bytes) {
    write_err("descriptor: " + std::to_string(bytes.value().size()) +
              " bytes (a descriptor has at most 4096)\n");
    return 2;
  }
  write_out(describe_descriptor_json(bytes.value()) + "\n");
  return 0;
}

// Takes exactly one argument and always exits 0; an ID the path does not yield is printed as null
// rather than treated as an error.
int device_ids_main(int argc, char** argv) {
  constexpr const char* usage =
      "usage: kestrav-cli device-ids PATH\n"
      "Prints the vendor and product ID found in a Windows device interface path as JSON.\n";
  if (auto status = answer_usage(argc, argv, usage, 1, 1)) return *status;
  const PathIds ids = parse_ids_from_path(argv[1]);
  write_out("{\"vendor_id\":" + json_optional(ids.vendor_id) +
            ",\"product_id\":" + json_optional(ids.product_id) + "}\n");
  return 0;
}

// A failure of hidapi's init or of enumeration gives status 1. An empty list writes a note to
// standard error, nothing to standard output, and still exits 0.
int hid_list_main(int argc, char** argv) {
  constexpr const char* usage =
      "usage: kestrav-cli hid-list\n"
      "Lists every HID interface (one line per top-level collection) and whether the DPI monitor would\n"
      "open it. A path with control characters or a double quote in it is shown in double quotes, escaped\n"
      "as in JSON.\n";
  if (auto status = answer_usage(argc, argv, usage, 0, 0)) return *status;
  std::unique_ptr<HidLayer> hid = make_hidapi_layer();
  if (Status init = hid->init(); !init) {
    write_err("hid-list: cannot initialise hidapi: " + init.error() + "\n");
    return 1;
  }
  Result<std::vector<HidInterfaceInfo>> listed = hid->enumerate();
  if (!listed) {
    write_err("hid-list: enumeration failed: " + listed.error() + "\n");
    return 1;
  }
  if (listed.value().empty()) write_err("hid-list: no HID interface found (or none readable)\n");
  for (const HidInterfaceInfo& info : listed.value()) {
    // The fixed text with four fields of at least 4 hex digits each takes about 52 characters;
    // snprintf cuts anything longer at the buffer's size.
    char ids[96];
    std::snprintf(ids, sizeof ids, "vid=0x%04x pid=0x%04x usage_page=0x%04x usage=0x%04x", info.vendor_id,
                  info.product_id, info.usage_page, info.usage);
    // An empty label means the monitor would not open this interface, and it is printed as "no".
    const std::string_view label = target_label(info.usage_page, info.usage);
    // The path goes through shown_text with a 4096-byte limit, so an ordinary path is printed as
    // it is and anything else in echo_input's quoted form.
    write_out(std::string(ids) + " path=" + shown_text(info.path, 4096) +
              " dpi_target=" + (label.empty() ? std::string("no") : std::string(label)) + "\n");
  }
  return 0;
}

int dpi_monitor_main(int argc, char** argv) {
  constexpr const char* usage =
      "usage: kestrav-cli dpi-monitor\n"
      "Runs the DPI monitor with the hotplug watcher; its lines go to standard error. Ctrl-C stops it.\n";
  if (auto status = answer_usage(argc, argv, usage, 0, 0)) return *status;
  // The same stop path as the program's shutdown: the monitor's Worker is asked to stop, wakes at once,
  // stops and joins the hotplug watcher and is joined within the bound.
  InterruptWait interrupt;  // before the monitor starts, so that its threads do not take the signals
  // The state is shared with the monitor's threads through the shared_ptr, so it outlives this
  // function for as long as they hold it.
  auto state = std::make_shared<DpiState>();
  // Giving the monitor the finisher lets it wake wait() when it ends by itself, which then returns
  // false.
  Result<std::unique_ptr<Worker>> monitor = start_dpi_monitor(state, interrupt.finisher());
  if (!monitor) {
    write_err(monitor.error() + "\n");
    return 1;
  }
  const bool interrupted = interrupt.wait();
  // If the stop bound passes, the tool returns 1 without joining the monitor; the finisher stays
  // callable after interrupt is gone.
  if (!monitor.value()->stop(monitor_stop_timeout)) {
    write_err(
        "[HID DPI] monitor did not stop within 2 s (a device call is blocking); exiting without "
        "waiting for it\n");
    return 1;
  }
  // The monitor ends by itself only when hidapi or the watcher cannot start.
  return interrupted ? 0 : 1;
}

}  // namespace kestrav::cli
