/*
 * Turns a session's text into calls on an OperationSink. read pulls one line at a time through
 * read_line and hands it to line. line parses the line, sends a description straight on, accepts
 * any other non-entry line without a call, checks an entry's place and visits its operation with
 * Dispatch. m_last_t and m_seen_entry carry over from line to line, so lines must be given once
 * each and in file order. The first failure ends the reading at that line. The one exception is a
 * cut-off last line: the sink is told of it and the reading ends without an error.
 */
#include "session/session_reader.hpp"

#include <istream>
#include <utility>
#include <variant>

#include "session/line_reader.hpp"
#include "util/json_reader.hpp"

namespace kestrav::session {
namespace {

// The one switch over the operations: each to its sink method.
struct Dispatch {
  // Held by reference: a Dispatch is built for one line inside line() and lives only for that
  // visit.
  OperationSink& sink;
  const Place& place;

  Status operator()(const Header& op) const { return sink.header(place, op); }
  Status operator()(const Move& op) const { return sink.move(place, op); }
  Status operator()(const Button& op) const { return sink.button(place, op); }
  Status operator()(const Wheel& op) const { return sink.wheel(place, op); }
  Status operator()(const Report& op) const { return sink.report(place, op); }
  Status operator()(const Hook& op) const { return sink.hook(place, op); }
  Status operator()(const Raw& op) const { return sink.raw(place, op); }
  // Clear carries no fields, so only the place goes on.
  Status operator()(const Clear&) const { return sink.clear(place); }
  Status operator()(const SetEnabled& op) const { return sink.set_enabled(place, op); }
  Status operator()(const Reading& op) const { return sink.reading(place, op); }
  Status operator()(const Dropped& op) const { return sink.dropped(place, op); }
  Status operator()(const Lost& op) const { return sink.lost(place, op); }
  Status operator()(const Device& op) const { return sink.device(place, op); }
};

// A last line without its line feed that is not even whole JSON: what a writer stopped mid-line leaves.
bool cut_off(std::string_view text) {
  // The carriage return of a CRLF line is dropped first, so a whole object followed only by '\r'
  // still parses and stays an error instead of a cut-off.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  // A writer stopped partway, e.g. `{"t":5,"op":"mo`, leaves text that does not parse, so this
  // returns true.
  return !parse_json(text);
}

}  // namespace

std::string error_text(const SessionError& error, std::string_view input_name) {
  // A read failure names the input, not a line.
  if (error.unreadable) return "cannot read " + std::string(input_name) + ": " + error.text;
  return "line " + std::to_string(error.line) + ": " + error.text;
}

std::string cut_off_text(std::uint64_t line) {
  return "line " + std::to_string(line) + ": the recording ends mid-line; its last line is left out";
}

// The rules of a line's place in the file, in the order replay has always checked them.
Status SessionReader::check_place(const Entry& entry) {
  // Equal times pass, so t 100 after 100 is accepted; 99 after 100 is refused.
  if (entry.t < m_last_t) {
    return Error{"t " + std::to_string(entry.t) + " is before the previous line's " +
                 std::to_string(m_last_t)};
  }
  // std::exchange returns the old flag, so first is true only for the first entry checked.
  // Descriptions return earlier and never set it.
  const bool first = !std::exchange(m_seen_entry, true);
  if (std::holds_alternative<Header>(entry.op)) {
    if (!first) return Error{"a header must be the first line"};
    // The recorder and import have only ever written 0.
    if (entry.t != 0) return Error{"a header's t must be 0"};
  }
  return {};
}

Status SessionReader::line(std::string_view text, std::uint64_t number) {
  Result<Line> parsed = parse_session_line(text);
  if (!parsed) return Error{parsed.error()};
  if (const auto* description = std::get_if<Description>(&parsed.value())) {
    return m_sink.description(description->text);
  }
  const auto* entry = std::get_if<Entry>(&parsed.value());
  // A parsed line that is neither a description nor an entry is accepted and reaches no sink
  // method.
  if (entry == nullptr) return {};
  if (Status placed = check_place(*entry); !placed) return placed;
  const Place place{number, entry->t};
  Status applied = std::visit(Dispatch{m_sink, place}, entry->op);
  // The time advances only when the sink took the operation.
  if (applied) m_last_t = entry->t;
  return applied;
}

std::optional<SessionError> SessionReader::read(std::istream& in,
                                                const std::function<void(std::uint64_t bytes)>& line_read) {
  std::string text;
  // Every line read counts, descriptions included, so numbers match the file's line numbers.
  for (std::uint64_t number = 1;; ++number) {
    const LineRead read = read_line(in, text);
    switch (read) {
      case LineRead::end:
        return std::nullopt;
      case LineRead::too_long:
        return SessionError{number, "line longer than " + std::to_string(max_line_bytes) + " bytes"};
      case LineRead::error:
        // read_line leaves the system's reason in text, which becomes the error with unreadable
        // set.
        return SessionError{number, text, true};
      case LineRead::line:
      case LineRead::unterminated:
        break;
    }
    // The line feed counts only when present: "abc\n" reports 4 bytes, an unterminated "abc"
    // reports 3. This runs before parsing, so a bad line is still counted.
    if (line_read) line_read(text.size() + (read == LineRead::line ? 1 : 0));
    if (Status status = line(text, number); !status) {
      // Only a failing unterminated line that does not parse is forgiven. An unterminated line
      // that is whole JSON either succeeds normally or fails as an error.
      if (read == LineRead::unterminated && cut_off(text)) {
        m_sink.cut_off(number);
        return std::nullopt;
      }
      return SessionError{number, status.error()};
    }
  }
}

}  // namespace kestrav::session
