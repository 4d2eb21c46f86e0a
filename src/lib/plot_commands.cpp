/*
 * Serves the page's three plot commands. get_plot parses the arguments into plot options and an
 * optional range, copies the capture's report history into the reused PlotBuffers, and cuts it to
 * the range with cut_plot_run. It then renders the cut or answers a refusal, and only a successful
 * render leaves an SVG and its type in the buffers for save_plot. save_plot checks the format (and
 * a PNG's signature), opens a ticket in the shared PlotSaves and hands the bytes to the save
 * dialog's callback, which writes the file and finishes that ticket. get_save_result reads the
 * outcome back and shows a ticket as pending until the callback has finished it.
 */
#include "lib/plot_commands.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

#include "lib/base64.hpp"
#include "lib/commands.hpp"
#include "util/json_writer.hpp"
#include "util/output_file.hpp"

namespace kestrav {
namespace {

// The first 8 bytes of every PNG file: the PNG signature.
constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Longer than any history holds (65 s at 8 kHz, hours at 125 Hz); bounds the µs arithmetic.
constexpr double max_range_s = 86'400.0;

// A positive, finite number from the page; nothing otherwise.
std::optional<double> positive_number(const JsonValue* value) {
  // A null pointer (key absent) and a value that is not a number both give nothing.
  const std::optional<double> number = value != nullptr ? value->as_double() : std::nullopt;
  // Refuses NaN, both infinities, zero and every negative number.
  if (!number || !std::isfinite(*number) || *number <= 0.0) return std::nullopt;
  return number;
}

// The page's width or height (CSS px, maybe fractional), rounded and brought within the renderer's bounds.
std::optional<int> plot_size(const JsonValue* value) {
  const std::optional<double> number = value != nullptr ? value->as_double() : std::nullopt;
  if (!number || !std::isfinite(*number)) return std::nullopt;
  // Rounds before clamping, so 399.6 becomes 400; values outside the bounds are pinned to the
  // nearest bound rather than refused, and only missing or non-finite values are refused.
  const double clamped = std::clamp(std::round(*number), static_cast<double>(plot::min_plot_size),
                                    static_cast<double>(plot::max_plot_size));
  return static_cast<int>(clamped);
}

struct PlotRequest {
  plot::PlotOptions options;
  std::optional<double> range_s;  // nothing: everything since the last clear
};

// Checks the keys in a fixed order (type, style, range_s, average_ms, width and height) and
// refuses at the first bad one with that key's own text; a missing type or style is refused, since
// find gives null and so no parsed value.
Result<PlotRequest> parse_plot_request(const JsonValue& args) {
  const auto refuse = [](std::string_view what) { return Error{invalid_arguments("get_plot", what)}; };
  PlotRequest request;
  const JsonValue* type = args.find("type");
  const std::string* type_name = type != nullptr ? type->as_string() : nullptr;
  const std::optional<plot::PlotType> parsed_type =
      type_name != nullptr ? plot::parse_plot_type(*type_name) : std::nullopt;
  if (!parsed_type) return refuse("type must be one of interval, frequency, xcount, ycount, xycount, "
                                  "xvelocity, yvelocity, xyvelocity, xy");
  request.options.type = *parsed_type;

  const JsonValue* style = args.find("style");
  const std::string* style_name = style != nullptr ? style->as_string() : nullptr;
  const std::optional<plot::PlotStyle> parsed_style =
      style_name != nullptr ? plot::parse_plot_style(*style_name) : std::nullopt;
  if (!parsed_style) return refuse("style must be lines, stems or dots");
  request.options.style = *parsed_style;

  const JsonValue* range = args.find("range_s");
  // An absent or null range_s leaves range_s empty, which cut_plot_run reads as the whole history.
  if (range != nullptr && !range->is_null()) {
    request.range_s = positive_number(range);
    // The upper bound keeps range_s * 1e6 inside int64 when cut_plot_run turns it into µs.
    if (!request.range_s || *request.range_s > max_range_s) {
      return refuse("range_s must be a number of seconds above 0 and up to a day, or null");
    }
  }

  const JsonValue* average = args.find("average_ms");
  if (average != nullptr && !average->is_null()) {
    const std::optional<double> ms = average->as_double();
    if (!ms || !std::isfinite(*ms) || *ms < 0.0) return refuse("average_ms must be a number of ms, 0 for none");
    // Zero leaves options.average_ms as PlotOptions sets it; only a positive value is stored.
    if (*ms > 0.0) request.options.average_ms = *ms;
  }

  const std::optional<int> width = plot_size(args.find("width"));
  const std::optional<int> height = plot_size(args.find("height"));
  // Both are required: plot_size gives nothing for an absent key.
  if (!width || !height) return refuse("width and height must be numbers (CSS px)");
  request.options.width = *width;
  request.options.height = *height;
  return request;
}

plot::PlotMark plot_mark(const HistoryMark& mark) {
  // Indexed by mark.kind's numeric value, so HistoryMark kinds 0, 1 and 2 map to press, release
  // and wheel.
  constexpr auto kinds = std::array{plot::MarkKind::press, plot::MarkKind::release, plot::MarkKind::wheel};
  return {mark.at_us, kinds[static_cast<std::size_t>(mark.kind)], static_cast<std::uint8_t>(mark.button),
          mark.amount};
}

}  // namespace

std::uint64_t cut_plot_run(PlotBuffers& buffers, std::optional<double> range_s) {
  const std::vector<HistoryReport>& all = buffers.history.reports;
  buffers.reports.clear();
  buffers.marks.clear();
  if (all.empty()) return 0;
  // The newest time is found by scanning every report, since times need not increase.
  std::int64_t newest = all.front().at_us;
  for (const HistoryReport& report : all) newest = std::max(newest, report.at_us);
  // Example: newest 10,000,000 µs and range 2.5 s give a cutoff of 7,500,000 µs, and every report
  // or mark at or after it is kept. Without a range, the int64 minimum keeps everything.
  const std::int64_t cutoff = range_s ? newest - static_cast<std::int64_t>(std::llround(*range_s * 1e6))
                                      : std::numeric_limits<std::int64_t>::min();
  // The index of the first kept report in history order; the newest report always passes the
  // cutoff, so a non-empty history always sets it.
  std::size_t first_kept = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const HistoryReport& report = all[i];
    if (report.at_us < cutoff) continue;
    if (first_kept == all.size()) first_kept = i;
    buffers.reports.push_back(report);
  }
  // Marks use the same cutoff and have no upper limit.
  for (const HistoryMark& mark : buffers.history.marks) {
    if (mark.at_us >= cutoff) buffers.marks.push_back(plot_mark(mark));
  }
  // Events dropped after a kept report and before the last one: they fell between reports of the run.
  std::uint64_t dropped = 0;
  for (const auto& [after, count] : buffers.history.drops) {
    // Example: five reports with first_kept 2 count drops recorded after index 2 or 3, but not
    // after 1 (before the run) or after 4 (nothing follows it).
    if (after >= first_kept && after + 1 < all.size()) dropped += count;
  }
  return dropped;
}

namespace {

void append_refusal(std::string& out, std::string_view code, std::string_view text) {
  out += "{\"code\":";
  append_json_string(out, code);
  out += ",\"text\":";
  append_json_string(out, text);
  out += '}';
}

constexpr std::string_view state_name(PlotSaves::State state) {
  switch (state) {
    case PlotSaves::State::pending: return "pending";
    case PlotSaves::State::saved: return "saved";
    case PlotSaves::State::cancelled: return "cancelled";
    case PlotSaves::State::failed: return "failed";
  }
  // Reached only for a value outside the enumerators.
  return "failed";
}

}  // namespace

std::uint64_t PlotSaves::open() {
  // Tickets start at 1 and only increase, so 0 is never handed out.
  const std::uint64_t ticket = m_next++;
  m_outcomes[ticket] = Outcome{};
  while (m_outcomes.size() > kept) m_outcomes.erase(m_outcomes.begin());
  return ticket;
}

void PlotSaves::finish(std::uint64_t ticket, Outcome outcome) {
  const auto found = m_outcomes.find(ticket);
  // A ticket that is unknown or already forgotten is ignored, so a late callback for an erased
  // ticket changes nothing.
  if (found != m_outcomes.end()) found->second = std::move(outcome);
}

std::optional<PlotSaves::Outcome> PlotSaves::find(std::uint64_t ticket) const {
  const auto found = m_outcomes.find(ticket);
  if (found == m_outcomes.end()) return std::nullopt;
  return found->second;
}

std::string default_plot_file_name(plot::PlotType type, std::string_view local_date,
                                   std::string_view extension) {
  std::string name = "kestrav-" + std::string(plot::plot_type_name(type));
  // With an empty date the name is just "kestrav-<type>.<extension>".
  if (!local_date.empty()) name += "-" + std::string(local_date);
  return name + "." + std::string(extension);
}

Status write_plot_file(const std::string& path, std::string_view bytes) {
  Result<UniqueFile> created = create_output_file(path, /*replace=*/true);
  if (!created) return Error{"cannot create " + path + ": " + created.error()};
  UniqueFile file = std::move(created).value();
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // Kept before fclose, which may change errno.
  const int write_errno = errno;
  // Closed here, not by the owner, so that a failed close (the last write of a full disk) is seen.
  const bool closed = std::fclose(file.release()) == 0;
  if (written && closed) return Status::success();
  // If the write succeeded, the failure was the close, so the close's errno is reported; otherwise
  // the write's.
  const int error = written ? errno : write_errno;
  // The path is UTF-8 (the dialog's answer); the narrow C call would read it in the system's code page on
  // Windows.
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(std::u8string(path.begin(), path.end())), ignored);
  return Error{"cannot write " + path + ": " + std::strerror(error)};
}

// {"type", "range_s", "style", "average_ms", "width", "height"}: the plot of the history, or why there is
// none (contract: {"svg", "refusal", "reports", "lost"}).
Status run_get_plot(CommandCall& call) {
  Result<PlotRequest> request = parse_plot_request(call.args);
  if (!request) return Error{request.error()};
  const plot::PlotOptions& options = request.value().options;
  PlotBuffers& buffers = call.buffers.plot;
  // Copies into the reused buffers on every call, so each plot sees the history as it is now.
  call.state.capture->copy_history(buffers.history);
  const std::uint64_t dropped = cut_plot_run(buffers, request.value().range_s);

  plot::PlotInput input;
  input.reports = buffers.reports;
  input.marks = buffers.marks;
  input.time_source = call.state.capture->time_source();
  input.dropped_events = dropped;
  input.lost_reports = buffers.history.lost;
  if (const std::optional<std::uint16_t> dpi = read_dpi_state(*call.state.dpi).dpi) input.session_cpi = *dpi;

  // Cleared first so that a refused or failed plot leaves nothing behind; save_plot then answers
  // that there is no plot to save, instead of saving an older one.
  buffers.svg.clear();
  buffers.type.reset();
  std::string& out = call.out;
  out += "{\"svg\":";
  // Refusals are checked in order: missing CPI for a velocity type, then fewer than 2 reports,
  // then a render error. Each one still returns success with svg null, and "reports" and "lost"
  // always follow. "lost" is the whole copied history's count and is not limited to the range.
  if (plot::needs_cpi(options.type) && !input.session_cpi) {
    out += "null,\"refusal\":";
    append_refusal(out, "no_cpi", "velocity needs the mouse's CPI, and no DPI step was read from it");
  } else if (buffers.reports.size() < 2) {
    out += "null,\"refusal\":";
    append_refusal(out, "no_reports", "fewer than 2 reports in the range");
  } else if (Result<std::string> svg = plot::render_plot(input, options); !svg) {
    out += "null,\"refusal\":";
    append_refusal(out, "error", svg.error());
  } else {
    buffers.svg = std::move(svg).value();
    buffers.type = options.type;
    append_json_string(out, buffers.svg);
    out += ",\"refusal\":null";
  }
  out += ",\"reports\":";
  append_json_integer(out, buffers.reports.size());
  out += ",\"lost\":";
  append_json_integer(out, buffers.history.lost);
  out += '}';
  return Status::success();
}

// {"format": "svg"|"png", "png_base64"}: asks for a path after the command returned, then writes the last
// plot (svg) or the page's drawing of it (png) there. Answers {"ticket": n} at once.
Status run_save_plot(CommandCall& call) {
  const JsonValue* format = call.args.find("format");
  const std::string* format_name = format != nullptr ? format->as_string() : nullptr;
  // The format must be exactly "svg" or "png"; any other string, a non-string or an absent key is
  // refused.
  if (format_name == nullptr || (*format_name != "svg" && *format_name != "png")) {
    return Error{invalid_arguments("save_plot", "format must be svg or png")};
  }
  const PlotBuffers& buffers = call.buffers.plot;
  // type is set only by a successful get_plot, so this also refuses after a refused plot.
  if (!buffers.type) return Error{"save_plot: there is no plot to save yet"};
  const bool png = *format_name == "png";
  std::string bytes;
  if (png) {
    const JsonValue* encoded = call.args.find("png_base64");
    const std::string* text = encoded != nullptr ? encoded->as_string() : nullptr;
    if (text == nullptr) return Error{invalid_arguments("save_plot", "png_base64 must be a string")};
    std::optional<std::vector<std::uint8_t>> decoded = decode_base64(*text);
    if (!decoded) return Error{invalid_arguments("save_plot", "png_base64 is not base64")};
    // The size check comes first, so std::equal never reads past the decoded bytes.
    if (decoded->size() < png_signature.size() ||
        !std::equal(png_signature.begin(), png_signature.end(), decoded->begin())) {
      return Error{invalid_arguments("save_plot", "png_base64 is not a PNG image")};
    }
    bytes.assign(decoded->begin(), decoded->end());
  } else {
    // A copy of the last SVG, so a later get_plot cannot change what this save writes.
    bytes = buffers.svg;
  }

  // The callback keeps its own shared_ptr, so the outcome store outlives the command's buffers.
  const std::shared_ptr<PlotSaves> saves = buffers.saves;
  const std::uint64_t ticket = saves->open();
  // local_date may be an empty function; an empty date leaves the date out of the suggested name.
  const std::string date = call.state.local_date ? call.state.local_date() : std::string();
  shell::SaveDialogRequest request{png ? "Save plot as PNG" : "Save plot as SVG",
                                   default_plot_file_name(*buffers.type, date, *format_name),
                                   png ? "PNG image" : "SVG image", *format_name};
  // The callback runs later on the same thread and owns the bytes. A dialog error finishes the
  // ticket as failed, an empty answer as cancelled, and a chosen path is written, ending as saved
  // or failed.
  call.window.choose_save_path(
      std::move(request), [saves, ticket, bytes = std::move(bytes)](shell::SaveDialogResult chosen) {
        if (!chosen) {
          saves->finish(ticket, {PlotSaves::State::failed, {}, "the save dialog failed: " + chosen.error()});
        } else if (!chosen.value()) {
          saves->finish(ticket, {PlotSaves::State::cancelled, {}, {}});
        } else if (Status written = write_plot_file(*chosen.value(), bytes); !written) {
          saves->finish(ticket, {PlotSaves::State::failed, {}, written.error()});
        } else {
          saves->finish(ticket, {PlotSaves::State::saved, *chosen.value(), {}});
        }
      });
  // Answers before the dialog does, so the page polls get_save_result with this ticket until it
  // leaves pending.
  call.out += "{\"ticket\":";
  append_json_integer(call.out, ticket);
  call.out += '}';
  return Status::success();
}

// {"ticket": n}: {"state", "path", "error"}.
Status run_get_save_result(CommandCall& call) {
  const JsonValue* ticket = call.args.find("ticket");
  const std::optional<std::uint64_t> number = ticket != nullptr ? ticket->as_uint64() : std::nullopt;
  // as_uint64 gives nothing for a negative, fractional or non-number value.
  if (!number) return Error{invalid_arguments("get_save_result", "ticket must be a whole number")};
  const std::optional<PlotSaves::Outcome> outcome = call.buffers.plot.saves->find(*number);
  // Also reached for tickets that PlotSaves has already forgotten.
  if (!outcome) return Error{"get_save_result: no save with ticket " + std::to_string(*number)};
  std::string& out = call.out;
  out += "{\"state\":";
  append_json_string(out, state_name(outcome->state));
  out += ",\"path\":";
  // A path appears only when saved and an error only when failed; pending and cancelled give null
  // for both.
  if (outcome->state == PlotSaves::State::saved) {
    append_json_string(out, outcome->path);
  } else {
    out += "null";
  }
  out += ",\"error\":";
  if (outcome->state == PlotSaves::State::failed) {
    append_json_string(out, outcome->error);
  } else {
    out += "null";
  }
  out += '}';
  return Status::success();
}

}  // namespace kestrav
