/*
 * Turns a recorded session into MouseTester's log or a plain CSV. read_recording drives an
 * Exporter through its SessionSink overrides. Header, description and dpi collect what the log's
 * first two lines need. Button and wheel changes pile up in a Pending until the next report turns
 * them into a row and clears them. The CSV form writes each row as it comes. The MouseTester form
 * keeps its rows until finish, because its CPI line and the time its rows count from are known
 * only at the end. export_main parses the command line, opens the input and output, and turns a
 * failed write into status 2.
 */
#include "export.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "cli_commands.hpp"
#include "cli_input.hpp"
#include "mousetester_csv.hpp"
#include "progress.hpp"
#include "session/store_view.hpp"

namespace kestrav::cli {
namespace {

constexpr std::string_view help_text =
    R"text(usage: kestrav-cli export --format mousetester|csv [--output FILE] FILE|-

Writes the reports of a recorded session (see 'kestrav-cli replay --help') as CSV, one row per report, to
standard output or to FILE. Reads standard input when FILE is '-'. A report's time is its "at", else its
line's "t"; rows keep the file's order.

--format mousetester: MouseTester's log, which MouseTester and the tools around it open:
  line 1  a description: the one import kept ("# description: TEXT" after the header), else this
          program's, from the header; always one line of plain text: control characters (line breaks
          among them) become spaces, and a leading '=', '+', '-' or '@' gets an apostrophe before it, so
          that a spreadsheet does not take it for a formula
  line 2  the CPI: the last DPI a "reading" line reported, else 0 (unknown)
  line 3  xCount,yCount,Time (ms),buttonflags
  rows    dx, then -dy (MouseTester's y is positive away from the user; ours, as the system's, toward
          the user), each 0 when the report has no counts; ms since the earliest report as an exact
          decimal (1.25 is 1250 us; a report stamped before the first one makes no time negative); the
          RAWMOUSE usButtonFlags of the button changes and wheels since
          the previous report: left down 0x0001, up 0x0002; right 0x0004, 0x0008; middle 0x0010, 0x0020;
          button 4 (x1) 0x0040, 0x0080; button 5 (x2) 0x0100, 0x0200; a vertical wheel 0x0400, a
          horizontal one 0x0800 (the wheel's amount is not in the log)

--format csv: our own columns, with the wheel amounts:
  t_us,dx,dy,buttons_down,buttons_up,wheel,horizontal_wheel
  t_us     µs since the first report (negative for a report stamped before it)
  dx, dy   the report's counts (y positive toward the user); empty when the report has none
  buttons_down, buttons_up
           the buttons pressed and released since the previous report, as names joined by '+'
           (left, middle, right, x1, x2), or empty
  wheel, horizontal_wheel
           the sum of the wheel amounts since the previous report, in 1/120 notch (positive: away from
           the user, and right)

Button changes and wheels after the last report are in no row; the tool says how many on standard error.
A malformed line stops the tool with "export: line N: <what is wrong>" on standard error and exit status 2;
so do a file that cannot be read ("export: cannot read FILE: <reason>") and an output that cannot be
written ("export: cannot write the output: <reason>"). A last line cut off as it was written (no line feed
at its end, and not whole JSON) is left out with "export: line N: the recording ends mid-line; its last
line is left out" on standard error. A progress line goes to standard error when reading takes longer than
a second.
)text";

// What happened since the previous report.
struct Pending {
  // An OR of the down, up and wheel bits, so the same change twice between two reports sets its
  // bit once: the log cannot tell one click from two.
  std::uint16_t flags = 0;  // RAWMOUSE usButtonFlags
  // Repeats stay: two presses of left before a report give "left+left".
  std::string down, up;     // button names joined by '+'
  // Summed in 64 bits, so many 16-bit wheel amounts between two reports cannot overflow.
  std::int64_t wheel = 0, horizontal_wheel = 0;
  // Every button or wheel callback counts, so finish can say how many came after the last report.
  std::uint64_t changes = 0;

  // Pressing left and then right gives "left+right"; the first name gets no leading '+'.
  static void add_name(std::string& names, MouseButton button) {
    if (!names.empty()) names += '+';
    names += button_name(button);
  }
};

// Each report consumes what the callbacks before it gathered, so the report callback must clear
// m_pending after building its row.
class Exporter final : public session::SessionSink {
 public:
  // The CSV header is written at once, so with this format it reaches the output even when reading
  // fails later.
  Exporter(std::ostream& out, ExportFormat format) : m_out(out), m_format(format) {
    if (m_format == ExportFormat::csv) m_out << "t_us,dx,dy,buttons_down,buttons_up,wheel,horizontal_wheel\n";
  }

  // The fallback description for the log's first line, replaced, not extended, by a later header.
  // With platform "linux", capture "evdev" and no start, it reads "Kestrav session: linux evdev,
  // <code> time". With only a capture, no space comes before it. A header without a time source
  // counts as delivery time.
  void header(const session::Header& header) override {
    const std::string platform = header.platform.value_or(""), capture = header.capture.value_or("");
    const std::string started = header.started.value_or("");
    m_header_description = "Kestrav session";
    if (!platform.empty() || !capture.empty()) {
      m_header_description += ": " + platform + (platform.empty() ? "" : " ") + capture;
    }
    const TimeSource source = header.time_source.value_or(TimeSource::delivery);
    m_header_description += std::string(", ") + std::string(time_source_code(source)) + " time";
    if (!started.empty()) m_header_description += ", started " + started;
  }
  // The first description wins; later ones are ignored.
  void description(std::string_view text) override {
    if (!m_description) m_description = std::string(text);
  }
  // The last DPI reported is the CPI; a reading with no DPI leaves the one before it.
  void dpi(std::uint64_t, std::optional<std::uint16_t> dpi) override {
    if (dpi) m_cpi = *dpi;
  }
  void button(std::uint64_t, MouseButton button, bool pressed) override {
    m_pending.flags |= pressed ? mousetester::down_flag(button) : mousetester::up_flag(button);
    Pending::add_name(pressed ? m_pending.down : m_pending.up, button);
    ++m_pending.changes;
  }
  void wheel(std::uint64_t, std::int16_t data, bool horizontal) override {
    m_pending.flags |= horizontal ? mousetester::RI_MOUSE_HWHEEL : mousetester::RI_MOUSE_WHEEL;
    (horizontal ? m_pending.horizontal_wheel : m_pending.wheel) += data;
    ++m_pending.changes;
  }

  // The first report's time is the CSV's zero. MouseTester's zero is the earliest time seen, which
  // can belong to a later report stamped before the first one.
  void report(const session::SessionReport& report) override {
    if (!m_first_us) m_first_us = report.at_us;
    if (m_format == ExportFormat::mousetester) {
      m_earliest_us = std::min(m_earliest_us, report.at_us);
      m_rows.push_back({report.at_us, report.dx, report.dy, m_pending.flags});
    } else {
      // Signed: a report stamped before the first one is before 0.
      const auto since_first = static_cast<std::int64_t>(report.at_us - *m_first_us);
      m_out << csv_row(report, since_first);
    }
    m_pending = {};
  }
  // The line is kept in the public cut_off_line, which run_export hands to read_recording as well.
  void cut_off(std::uint64_t line) override { cut_off_line = line; }

  // Writes what is left; gives the count of changes after the last report, which no row carries.
  std::uint64_t finish() {
    // The whole log is written only here, once the CPI and the earliest time are final. A chosen
    // or header description is passed through safe_description before it is written.
    if (m_format == ExportFormat::mousetester) {
      m_out << mousetester::safe_description(m_description.value_or(m_header_description)) << '\n'
            << m_cpi << '\n'
            << mousetester::columns << '\n';
      std::string rows;
      for (const Row& row : m_rows) {
        append_mousetester_row(rows, row);
        // Rows are built in one string and written each time it reaches 65536 bytes, so the string
        // stays small and the stream gets few large writes.
        if (rows.size() >= 1 << 16) {
          m_out << rows;
          rows.clear();
        }
      }
      m_out << rows;
    }
    // The flush lets a failed write show on the stream's state, which export_main checks after
    // closing the file.
    m_out.flush();
    return m_pending.changes;
  }

  // Public so run_export can give read_recording a place to put the cut-off line.
  std::optional<std::uint64_t> cut_off_line;

 private:
  // A MouseTester row until the earliest report's time is known.
  struct Row {
    std::uint64_t at_us;
    std::int32_t dx, dy;
    std::uint16_t flags;
  };

  // Times count from the earliest report: MouseTester's are never negative, nor are those import takes.
  void append_mousetester_row(std::string& out, const Row& row) const {
    // -dy in 64 bits: the negation of INT32_MIN does not fit 32.
    out += std::to_string(row.dx) + ',' + std::to_string(-static_cast<std::int64_t>(row.dy)) + ',' +
           mousetester::format_ms(static_cast<std::int64_t>(row.at_us - m_earliest_us)) + ',' +
           std::to_string(row.flags) + '\n';
  }
  // Reads m_pending, so it must run before the report callback clears it. A report without counts
  // at 5 µs, with left pressed before it, gives "5,,,left,,0,0", still seven fields.
  std::string csv_row(const session::SessionReport& report, std::int64_t since_first_us) const {
    std::string row = std::to_string(since_first_us) + ',';
    if (report.has_counts)
      row += std::to_string(report.dx) + ',' + std::to_string(report.dy);
    else
      row += ',';
    return row + ',' + m_pending.down + ',' + m_pending.up + ',' + std::to_string(m_pending.wheel) + ',' +
           std::to_string(m_pending.horizontal_wheel) + '\n';
  }

  std::ostream& m_out;
  ExportFormat m_format;
  // Replaced by header; this is the value used when there is no header.
  std::string m_header_description = "Kestrav session";
  std::optional<std::string> m_description;
  // 0 stands for an unknown CPI on the log's second line.
  std::uint16_t m_cpi = 0;
  // Empty until the first report, which sets it once.
  std::optional<std::uint64_t> m_first_us;
  // Starts at the largest value so the first report's time always becomes the minimum.
  std::uint64_t m_earliest_us = std::numeric_limits<std::uint64_t>::max();
  Pending m_pending;
  std::vector<Row> m_rows;  // MouseTester's rows, written after the CPI line once it is known
};

}  // namespace

// finish runs only after a reading that did not fail, so on an error the MouseTester form writes
// nothing.
int run_export(std::istream& in, std::ostream& out, std::ostream& err, ExportFormat format,
               Progress* progress, std::string_view input_name) {
  Exporter exporter(out, format);
  if (!read_recording("export", in, exporter, exporter.cut_off_line, err, progress, input_name, &out)) return 2;
  // finish's count is of changes after the last report, so a warning here does not change the
  // status.
  if (const std::uint64_t left = exporter.finish(); left > 0) {
    err << "export: " << left << " button changes or wheels after the last report are in no row\n";
  }
  return 0;
}

int export_main(int argc, char** argv) {
  std::optional<ExportFormat> format;
  const char* output = nullptr;
  const char* path = nullptr;
  bool usage = false;
  // The loop stops at the first bad argument; only --help can still end the run with status 0, and
  // only when it comes before that argument.
  for (int i = 1; i < argc && !usage; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fwrite(help_text.data(), 1, help_text.size(), stdout);
      return 0;
    }
    // "--format" or "--output" given as the last argument has no value. It then fails the path
    // test because it starts with '-', and the run becomes a usage error.
    if (arg == "--format" && i + 1 < argc) {
      const std::string_view name = argv[++i];
      if (name == "mousetester")
        format = ExportFormat::mousetester;
      else if (name == "csv")
        format = ExportFormat::csv;
      else
        usage = true;
    } else if (arg == "--output" && i + 1 < argc) {
      output = argv[++i];
    } else if (path == nullptr && (arg == "-" || !arg.starts_with("-"))) {
      path = argv[i];
    } else {
      usage = true;
    }
  }
  if (usage || !format || path == nullptr) {
    std::fputs(
        "usage: kestrav-cli export --format mousetester|csv [--output FILE] FILE|-  (--help explains)\n",
        stderr);
    return 2;
  }
  std::ios::sync_with_stdio(false);
  const std::optional<InputFile> input = InputFile::open("export", path);
  if (!input) return 2;
  Progress progress = input->progress("export");
  if (output == nullptr) {
    return run_export(input->stream(), std::cout, std::cerr, *format, &progress, input->name());
  }
  // Binary mode writes each '\n' as it is, with no line-end translation.
  std::ofstream file(output, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "export: cannot write %s: %s\n", output, std::strerror(errno));
    return 2;
  }
  // Cleared so an errno left over from earlier calls is not shown as the reason for a failed
  // write.
  errno = 0;
  const int status = run_export(input->stream(), file, std::cerr, *format, &progress, input->name());
  // Closing flushes what is buffered; a failure there sets the stream's failbit, which the next
  // line tests.
  file.close();
  // Checked only after a successful export, so a read error is not followed by a second message
  // about the output.
  if (status == 0 && !file) {
    // The stream keeps no reason; the failed write or close left it in errno.
    std::fprintf(stderr, "export: cannot write %s: %s\n", output,
                 errno != 0 ? std::strerror(errno) : "write error");
    return 2;
  }
  return status;
}

}  // namespace kestrav::cli
