// kestrav-cli import: a MouseTester log as a recorded session.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli_commands.hpp"
#include "cli_input.hpp"
#include "export.hpp"
#include "mousetester_csv.hpp"
#include "progress.hpp"
#include "session/line_reader.hpp"
#include "session/session_format.hpp"
#include "util/text.hpp"

#ifndef KESTRAV_VERSION
#error "KESTRAV_VERSION comes from the build"
#endif

namespace kestrav::cli {
namespace {

constexpr std::string_view help_text = R"text(usage: kestrav-cli import FILE|-

Writes a MouseTester log (line 1 a description, line 2 the CPI, line 3 "xCount,yCount,Time (ms),buttonflags"
or, in older logs, "xCount,yCount,Time (ms)", then one row per raw input record) to standard output as a
recorded session (see 'kestrav-cli replay --help'). Reads standard input when FILE is '-'.

  {"t":0,"op":"header","version":...,"platform":"import","capture":"mousetester","clock":"qpc",
   "time_source":"delivery"}   (MouseTester stamps records with a Stopwatch, on arrival)
  # description: <line 1>   (its control characters, line breaks among them, as spaces)
  then per row, at its time in whole µs (Time (ms) × 1000, rounded): a press or release line for each
  button flag (a DOWN and an UP together: release first when the button is held), a wheel line with
  "data":0 for a wheel flag (the amount is not in the log), then {"op":"report","dx":xCount,"dy":-yCount}
  (MouseTester's y is positive away from the user). "t" never decreases: a row dated before the previous
  one keeps the previous "t" and carries its own time as "at".
  {"op":"reading","dpi":CPI} last, when the CPI is not 0.

'kestrav-cli export --format mousetester' gives the log back, row for row, when its times are whole µs
and its first row is at 0 ms (export counts time from the first report).

A malformed line stops the tool with "import: line N: <what is wrong>" on standard error and exit status 2;
so do a file that cannot be read ("import: cannot read FILE: <reason>") and an output that cannot be
written ("import: cannot write the output: <reason>"). A last row cut off as the log was written (no line
feed at its end, and it does not read) is left out with "import: line N: the log ends mid-line; its last
row is left out" on standard error.
)text";

// Thrown by every parser below and caught once in run_import. There it becomes either "line N:
// text" or, when unreadable is set, "cannot read NAME: text".
struct ImportError {
  std::string text;
  bool unreadable = false;  // the log could not be read: `text` is the system's reason
};

// from_chars must use the whole text, so "12 ", "+5" and "" are rejected, as is any value outside
// lo..hi, both ends included.
std::int64_t integer_field(std::string_view text, std::string_view name, std::int64_t lo, std::int64_t hi) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < lo || value > hi) {
    throw ImportError{std::string(name) + " must be a whole number from " + std::to_string(lo) + " to " +
                      std::to_string(hi) + ", got " + echo_input(text)};
  }
  return value;
}

// Time (ms), a decimal in .NET's shortest form ("1.25", "1E-05"), in whole µs.
std::int64_t time_field(std::string_view text, std::int64_t max_us) {
  // from_chars reads both plain and exponent forms: "1.25" gives 1250 µs, and "1E-05" gives 0.01
  // µs, which rounds to 0. A NaN or an infinity fails isfinite, and a negative time or one past
  // max_us is rejected.
  double ms = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  const double us = ms * 1000.0;
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(us) || us < 0.0 ||
      us > static_cast<double>(max_us)) {
    throw ImportError{"Time (ms) must be a number of milliseconds from 0 on, got " + echo_input(text)};
  }
  // llround rounds halves away from zero: 0.0005 ms is 0.5 µs and becomes 1.
  return std::llround(us);
}

// Every comma ends a field, empty ones included: "" gives one empty field, "1,,2" three, and
// "1,2," three with the last empty. With no comma left, substr takes the rest of the line.
std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

class Importer {
 public:
  explicit Importer(std::ostream& out) : m_out(out) {}

  // Writes the session header at t 0 and the description line. The header is fixed, whatever the
  // log says.
  void description(std::string_view text) {
    m_text.clear();
    session::Header header;
    header.version = KESTRAV_VERSION;
    header.platform = "import";
    header.capture = "mousetester";
    header.clock = "qpc";
    header.time_source = TimeSource::delivery;
    session::append_session_line(m_text, {0, header});
    // One line of plain text, whatever the log's first line holds: it may reach a terminal.
    session::append_description_line(m_text, mousetester::plain_line(text));
  }

  // value stays -1 if from_chars fails, but the error check rejects that case anyway. The negated
  // range test also rejects NaN. "1200.5" fails the floor test and "1600.0" gives 1600.
  void cpi(std::string_view text) {
    // MouseTester keeps the CPI as a double; a whole one fits the reading's DPI.
    double value = -1.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !(value >= 0.0 && value <= 65535.0) ||
        value != std::floor(value)) {
      throw ImportError{"the CPI must be a whole number from 0 to 65535, got " + echo_input(text)};
    }
    m_cpi = static_cast<std::uint16_t>(value);
  }

  // Old logs lack buttonflags: with three fields every row's flags are 0.
  void columns(std::string_view text) {
    if (text == mousetester::columns)
      m_fields = 4;
    else if (text == mousetester::old_columns)
      m_fields = 3;
    else
      throw ImportError{"expected the column names \"" + std::string(mousetester::columns) + "\", got " +
                        echo_input(text)};
  }

  // Order matters: button changes and wheels are written before the report they belong to, all at
  // the same t.
  void row(std::string_view text) {
    const std::vector<std::string_view> fields = split(text);
    if (fields.size() != m_fields) {
      throw ImportError{"expected " + std::to_string(m_fields) + " fields, got " +
                        std::to_string(fields.size())};
    }
    constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();
    const std::int64_t x = integer_field(fields[0], "xCount", -i32_max - 1, i32_max);
    // yCount is -dy: its range is the negation of dy's.
    const std::int64_t y = integer_field(fields[1], "yCount", -i32_max, i32_max + 1);
    const auto at = static_cast<std::uint64_t>(time_field(fields[2], max_time_us));
    const auto flags =
        static_cast<std::uint16_t>(m_fields == 4 ? integer_field(fields[3], "buttonflags", 0, 65535) : 0);
    // Only bits in known_flags are accepted; 0x1000, for one, ends the import on this row.
    if ((flags & ~mousetester::known_flags) != 0) {
      throw ImportError{"buttonflags " + std::to_string(flags) + " has bits no mouse record sets"};
    }
    // t never goes back: after a row at 5000 µs, a row at 4000 is written at t 5000 with "at"
    // 4000.
    m_t = std::max(m_t, at);
    for (MouseButton button : mousetester::buttons) change(button, flags);
    // The log has no wheel amounts.
    if (flags & mousetester::RI_MOUSE_WHEEL) line(session::Wheel{0, false, std::nullopt});
    if (flags & mousetester::RI_MOUSE_HWHEEL) line(session::Wheel{0, true, std::nullopt});
    session::Report report;
    // at is written only when it differs from t, which happens only for a row dated before an
    // earlier one.
    if (at != m_t) report.at = at;
    report.dx = static_cast<std::int32_t>(x);
    report.dy = static_cast<std::int32_t>(-y);
    line(report);
    // 1 << 16 is 65536 bytes.
    if (m_text.size() > 1 << 16) flush();
  }

  // The reading comes last and only for a nonzero CPI, since 0 in the log means unknown.
  void finish() {
    if (m_cpi != 0) {
      session::Reading reading;
      reading.dpi.emplace(m_cpi);
      line(reading);
    }
    flush();
  }

  // Writes the lines so far.
  void flush() {
    m_out << m_text;
    m_text.clear();
  }

 private:
  // The largest time a session line takes.
  static constexpr auto max_time_us = static_cast<std::int64_t>(session::max_t_us);

  // One line at the current time.
  void line(session::Operation op) { session::append_session_line(m_text, {m_t, std::move(op)}); }

  // Worked cases: left held, with DOWN and UP in one record, gives release then press, and left
  // stays held. Left not held, with both flags, gives press then release, a click. UP alone gives
  // a release; DOWN alone gives a press.
  void change(MouseButton button, std::uint16_t flags) {
    const bool down = flags & mousetester::down_flag(button);
    const bool up = flags & mousetester::up_flag(button);
    // Both in one record: a held button let go and pressed again, or a click.
    const bool release_first = up && (!down || m_held[static_cast<std::size_t>(button)]);
    if (release_first) press_or_release(button, false);
    if (down) press_or_release(button, true);
    if (up && !release_first) press_or_release(button, false);
  }
  // m_held follows each line written, and change reads it for the next record with both flags.
  void press_or_release(MouseButton button, bool press) {
    line(session::Button{button, press, std::nullopt});
    m_held[static_cast<std::size_t>(button)] = press;
  }

  std::ostream& m_out;
  std::string m_text;
  // 4 until columns sees the older three-column names.
  std::size_t m_fields = 4;
  std::uint16_t m_cpi = 0;
  // The largest row time so far: every line is written at it.
  std::uint64_t m_t = 0;
  std::array<bool, mouse_button_count> m_held{};
};

}  // namespace

int run_import(std::istream& in, std::ostream& out, std::ostream& err, Progress* progress,
               std::string_view input_name, std::string_view tool) {
  Importer importer(out);
  std::string text;
  std::uint64_t number = 0;
  try {
    using session::LineRead;
    // Loops until the reader reports the end; each other kind of result is handled below.
    for (LineRead read = session::read_line(in, text); read != LineRead::end;
         read = session::read_line(in, text)) {
      // Counted before any check, so every error names the line it came from.
      ++number;
      if (read == LineRead::too_long) {
        throw ImportError{"line longer than " + std::to_string(session::max_line_bytes) + " bytes"};
      }
      if (read == LineRead::error) throw ImportError{text, true};
      // Counts the bytes read, the line feed included when there was one.
      if (progress != nullptr) progress->line_read(text.size() + (read == LineRead::line ? 1 : 0));
      // A trailing CR is dropped, so lines ended by CR LF parse like lines ended by LF.
      if (!text.empty() && text.back() == '\r') text.pop_back();
      // The first three lines are known by position alone: an empty first line is an empty
      // description, and an empty second or third line is an error.
      if (number == 1) {
        importer.description(text);
      } else if (number == 2) {
        importer.cpi(text);
      } else if (number == 3) {
        importer.columns(text);
      } else if (read == LineRead::unterminated) {
        // A last row without its line feed that does not read was cut off as the log was written. (A cut
        // that leaves a row that still reads, "1,2,3,10" of "1,2,3,1025", cannot be told from a whole one.)
        try {
          // An unterminated empty line adds nothing; a cut row that still parses is kept, as the
          // note above says.
          if (!text.empty()) importer.row(text);
        } catch (const ImportError&) {
          err << tool << ": line " << number << ": the log ends mid-line; its last row is left out\n";
        }
      } else if (!text.empty()) {
        importer.row(text);
      }
    }
    if (number < 3) {
      ++number;
      throw ImportError{"the log ends before its column names (line 3)"};
    }
    importer.finish();
  } catch (const ImportError& e) {
    if (progress != nullptr) progress->finish();
    if (number > 3) importer.flush();  // rows before the bad one; nothing for a file that is no log
    out.flush();
    if (e.unreadable) {
      err << tool << ": cannot read " << input_name << ": " << e.text << '\n';
    } else {
      err << tool << ": line " << number << ": " << e.text << '\n';
    }
    return 2;
  }
  if (progress != nullptr) progress->finish();
  out.flush();
  return 0;
}

int import_main(int argc, char** argv) {
  // --help is honoured only as the sole argument; anything else that is not exactly one argument
  // is a usage error.
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fwrite(help_text.data(), 1, help_text.size(), stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs("usage: kestrav-cli import FILE|-  (--help explains)\n", stderr);
    return 2;
  }
  std::ios::sync_with_stdio(false);
  const std::optional<InputFile> input = InputFile::open("import", argv[1]);
  if (!input) return 2;
  Progress progress = input->progress("import");
  return run_import(input->stream(), std::cout, std::cerr, &progress, input->name());
}

}  // namespace kestrav::cli
