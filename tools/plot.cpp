#include "plot.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli_commands.hpp"
#include "cli_input.hpp"
#include "export.hpp"
#include "mousetester_csv.hpp"
#include "progress.hpp"
#include "session/line_reader.hpp"
#include "session/store_view.hpp"
#include "util/output_file.hpp"
#include "util/text.hpp"

namespace kestrav::cli {
namespace {

constexpr std::string_view help_text =
    R"text(usage: kestrav-cli plot --type TYPE [--from-ms A] [--to-ms B] [--y-range MIN:MAX]
                        [--style lines|stems|dots] [--average-ms N] [--cpi N] [--width W] [--height H]
                        [--output F.svg] FILE|-

Draws a recorded session (see 'kestrav-cli replay --help'), or a MouseTester log, as one SVG document on
standard output, or into F.svg. A log plots exactly as its import ('kestrav-cli import') does. Reads
standard input when FILE is '-'. The same input and options give the same bytes.

  --type TYPE        interval     ms since the previous report, with the timing figures of the plotted
                                  reports (count, rate, p50, p99, verdict as 'analyze' gives it)
                     frequency    1000 / interval, Hz
                     xcount, ycount, xycount
                                  the counts per report (x and y on one plot for xycount)
                     xvelocity, yvelocity, xyvelocity
                                  counts over the interval as m/s (xyvelocity: the speed along the path),
                                  with --cpi or the last DPI the recording's readings reported
                     xy           the summed counts as a path, equal scales on both axes (y down)
  --from-ms A        plot the reports from A ms after the recording's first report (default: the first)
  --to-ms B          up to B ms after it (default: the last); the time axis counts from the first report
                     plotted
  --y-range MIN:MAX  a fixed value range in the type's unit (for xy: y's counts, x at the same scale);
                     values outside it are cut off at the plot's edge, and the plot says how many
  --style S          lines (default), stems or dots
  --average-ms N     a moving average over the last N ms drawn on top (0: none; not on an xy path); for a
                     rate (frequency, velocity) the counts or reports over the time
  --cpi N            counts per inch for the velocities, over the recording's DPI
  --width W, --height H
                     the document's size in px, 120 to 8192 (default 960 x 540)
  --output F.svg     write F.svg, only once the plot is drawn: a refused plot or a failed write leaves an
                     existing F.svg as it was and no new file

A report's time is its "at", else its line's "t"; one dated before the report before it is drawn at that
report's time. Reports without counts (positions only) give no count or velocity and the plot says so; the
first plotted report has no interval. With more reports than px columns each column draws the smallest and
the largest value of its reports, so a single long interval stays as tall as it is. Presses, releases and
wheels are ticks along the time axis.

A bad option, a malformed line, a file that cannot be read, a range without reports or a velocity without a
CPI stops the tool with one line on standard error ("plot: ...") and exit status 2.
)text";

constexpr std::string_view usage_line =
    "usage: kestrav-cli plot --type TYPE [options] FILE|-  (--help explains)\n";

class Collector final : public session::SessionSink {
 public:
  void header(const session::Header& header) override {
    time_source = header.time_source.value_or(TimeSource::delivery);
  }
  void report(const session::SessionReport& report) override {
    reports.push_back({static_cast<std::int64_t>(report.at_us), report.dx, report.dy, report.has_counts});
  }
  void button(std::uint64_t t_us, MouseButton button, bool pressed) override {
    marks.push_back({static_cast<std::int64_t>(t_us),
                     pressed ? plot::MarkKind::press : plot::MarkKind::release,
                     static_cast<std::uint8_t>(button), 0});
  }
  void wheel(std::uint64_t t_us, std::int16_t data, bool) override {
    marks.push_back({static_cast<std::int64_t>(t_us), plot::MarkKind::wheel, 0, data});
  }
  void dropped(std::uint64_t, std::uint64_t count, bool) override { dropped_events += count; }
  void dpi(std::uint64_t, std::optional<std::uint16_t> dpi) override {
    if (dpi) last_dpi = *dpi;
  }
  void cut_off(std::uint64_t line) override { cut_off_line = line; }

  std::vector<plot::PlotReport> reports;
  std::vector<plot::PlotMark> marks;
  TimeSource time_source = TimeSource::delivery;
  std::uint64_t dropped_events = 0;
  std::optional<double> last_dpi;
  std::optional<std::uint64_t> cut_off_line;
};

// Serves `head`, then the rest of `rest`: the lines read to tell a log from a recording go back in front.
// A read that fails below throws out of underflow as the file buffer's own does (line_reader.hpp).
class HeadThenRest final : public std::streambuf {
 public:
  HeadThenRest(std::string head, std::streambuf* rest) : m_head(std::move(head)), m_rest(rest) {
    setg(m_head.data(), m_head.data(), m_head.data() + m_head.size());
  }

 protected:
  int_type underflow() override {
    const std::streamsize got = m_rest->sgetn(m_buffer, sizeof m_buffer);
    if (got <= 0) return traits_type::eof();
    setg(m_buffer, m_buffer, m_buffer + got);
    return traits_type::to_int_type(m_buffer[0]);
  }

 private:
  std::string m_head;
  std::streambuf* m_rest;
  char m_buffer[1 << 16];
};

// True when the third line of `head` (lines with their line feeds) is a MouseTester log's column names.
bool is_mousetester_log(std::string_view head) {
  std::size_t start = 0;
  for (int line = 1; line < 3; ++line) {
    start = head.find('\n', start);
    if (start == std::string_view::npos) return false;
    ++start;
  }
  std::string_view third = head.substr(start);
  if (const std::size_t end = third.find('\n'); end != std::string_view::npos) third = third.substr(0, end);
  if (!third.empty() && third.back() == '\r') third.remove_suffix(1);
  return third == mousetester::columns || third == mousetester::old_columns;
}

bool write_svg_file(const std::string& path, std::string_view svg, std::ostream& err);

}  // namespace

int run_plot(std::istream& in, std::ostream& out, std::ostream& err, const plot::PlotOptions& options,
             Progress* progress, std::string_view input_name) {
  // The first three lines tell a MouseTester log from a recording.
  std::string head;
  std::string line;
  for (int i = 0; i < 3; ++i) {
    const session::LineRead read = session::read_line(in, line);
    if (read == session::LineRead::error) {
      err << "plot: cannot read " << input_name << ": " << line << '\n';
      return 2;
    }
    if (read == session::LineRead::too_long) {
      err << "plot: line " << i + 1 << ": line longer than " << session::max_line_bytes << " bytes\n";
      return 2;
    }
    if (read == session::LineRead::end) break;
    head += line;
    if (read == session::LineRead::line) head += '\n';
  }
  HeadThenRest joined(head, in.rdbuf());
  std::istream whole(&joined);

  Collector collected;
  if (is_mousetester_log(head)) {
    std::stringstream session_text;
    if (run_import(whole, session_text, err, progress, input_name, "plot") != 0) return 2;
    if (!read_recording("plot", session_text, collected, collected.cut_off_line, err, nullptr, input_name)) {
      return 2;
    }
  } else if (!read_recording("plot", whole, collected, collected.cut_off_line, err, progress, input_name)) {
    return 2;
  }

  plot::PlotInput input;
  input.reports = collected.reports;
  input.marks = collected.marks;
  input.time_source = collected.time_source;
  input.dropped_events = collected.dropped_events;
  input.session_cpi = collected.last_dpi;
  const Result<std::string> svg = plot::render_plot(input, options);
  if (!svg) {
    err << "plot: " << svg.error() << '\n';
    return 2;
  }
  out << svg.value() << std::flush;
  return 0;
}

namespace {

// A number that is the whole of `text` and finite.
std::optional<double> number_of(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Writes `svg` to `path` whole or not at all: into PATH.part beside it, renamed over PATH once written and
// closed. A link or anything but a regular file at PATH is refused, as create_output_file refuses them.
bool write_svg_file(const std::string& path, std::string_view svg, std::ostream& err) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    err << "plot: cannot write " << path << ": "
        << (fs::is_symlink(status) ? "it is a link" : "it is not a regular file") << '\n';
    return false;
  }
  const std::string part = path + ".part";
  Result<UniqueFile> file = create_output_file(part, true);
  if (!file) {
    err << "plot: cannot write " << path << ": " << file.error() << '\n';
    return false;
  }
  errno = 0;
  const bool written = std::fwrite(svg.data(), 1, svg.size(), file.value().get()) == svg.size() &&
                       std::fflush(file.value().get()) == 0;
  const int write_error = errno;
  const bool closed = std::fclose(file.value().release()) == 0;
  if (!written || !closed) {
    fs::remove(part, error);
    err << "plot: cannot write " << path << ": "
        << (write_error != 0 ? std::strerror(write_error) : "write error") << '\n';
    return false;
  }
  fs::rename(part, path, error);
  if (error) {
    fs::remove(part, error);
    err << "plot: cannot write " << path << ": " << error.message() << '\n';
    return false;
  }
  return true;
}

int refuse(const std::string& text) {
  std::fprintf(stderr, "plot: %s\n", text.c_str());
  return 2;
}

}  // namespace

int plot_main(int argc, char** argv) {
  plot::PlotOptions options;
  bool has_type = false;
  const char* output = nullptr;
  const char* path = nullptr;
  bool usage = false;
  for (int i = 1; i < argc && !usage; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fwrite(help_text.data(), 1, help_text.size(), stdout);
      return 0;
    }
    const bool has_value = i + 1 < argc;
    const std::string_view value = has_value ? argv[i + 1] : "";
    const std::string shown = has_value ? echo_input(argv[i + 1]) : "";
    if (arg == "--type" && has_value) {
      const std::optional<plot::PlotType> type = plot::parse_plot_type(value);
      if (!type) {
        return refuse(
            "--type wants interval, frequency, xcount, ycount, xycount, xvelocity, yvelocity, "
            "xyvelocity or xy, not " +
            shown);
      }
      options.type = *type;
      has_type = true;
    } else if (arg == "--style" && has_value) {
      const std::optional<plot::PlotStyle> style = plot::parse_plot_style(value);
      if (!style) return refuse("--style wants lines, stems or dots, not " + shown);
      options.style = *style;
    } else if ((arg == "--from-ms" || arg == "--to-ms") && has_value) {
      const std::optional<double> ms = number_of(value);
      if (!ms) return refuse(std::string(arg) + " wants a number of ms, not " + shown);
      (arg == "--from-ms" ? options.from_ms : options.to_ms) = *ms;
    } else if (arg == "--y-range" && has_value) {
      // The colon after the first character: MIN may have a sign.
      const std::size_t colon = value.find(':', 1);
      const std::optional<double> lo =
          colon == std::string_view::npos ? std::nullopt : number_of(value.substr(0, colon));
      const std::optional<double> hi =
          colon == std::string_view::npos ? std::nullopt : number_of(value.substr(colon + 1));
      if (!lo || !hi || *lo >= *hi)
        return refuse("--y-range wants MIN:MAX, two numbers with MIN below MAX, not " + shown);
      options.y_range = {*lo, *hi};
    } else if (arg == "--average-ms" && has_value) {
      const std::optional<double> ms = number_of(value);
      if (!ms || *ms < 0.0) return refuse("--average-ms wants a number of ms, 0 or more, not " + shown);
      if (*ms > 0.0) options.average_ms = *ms;
    } else if (arg == "--cpi" && has_value) {
      const std::optional<double> cpi = number_of(value);
      if (!cpi || *cpi <= 0.0) return refuse("--cpi wants a number of counts per inch above 0, not " + shown);
      options.cpi = *cpi;
    } else if ((arg == "--width" || arg == "--height") && has_value) {
      const std::optional<double> px = number_of(value);
      if (!px || *px != std::floor(*px) || *px < plot::min_plot_size || *px > plot::max_plot_size) {
        return refuse(std::string(arg) + " wants a whole number of px from " +
                      std::to_string(plot::min_plot_size) + " to " + std::to_string(plot::max_plot_size) +
                      ", not " + shown);
      }
      (arg == "--width" ? options.width : options.height) = static_cast<int>(*px);
    } else if (arg == "--output" && has_value) {
      output = argv[i + 1];
    } else if (path == nullptr && (arg == "-" || !arg.starts_with("-"))) {
      path = argv[i];
      continue;
    } else {
      usage = true;
      continue;
    }
    ++i;  // the option's value
  }
  if (usage || !has_type || path == nullptr) {
    std::fwrite(usage_line.data(), 1, usage_line.size(), stderr);
    return 2;
  }
  if (options.from_ms && options.to_ms && *options.from_ms > *options.to_ms) {
    return refuse("--from-ms is after --to-ms");
  }
  std::ios::sync_with_stdio(false);
  const std::optional<InputFile> input = InputFile::open("plot", path);
  if (!input) return 2;
  Progress progress = input->progress("plot");
  if (output == nullptr)
    return run_plot(input->stream(), std::cout, std::cerr, options, &progress, input->name());
  std::ostringstream svg;
  const int status = run_plot(input->stream(), svg, std::cerr, options, &progress, input->name());
  if (status != 0) return status;
  return write_svg_file(output, svg.view(), std::cerr) ? 0 : 2;
}

}  // namespace kestrav::cli
