#include "session/session_reader.hpp"

#include <istream>
#include <utility>
#include <variant>

#include "session/line_reader.hpp"

namespace kestrav::session {
namespace {

// The one switch over the operations: each to its sink method.
struct Dispatch {
  OperationSink& sink;
  const Place& place;

  Status operator()(const Header& op) const { return sink.header(place, op); }
  Status operator()(const Move& op) const { return sink.move(place, op); }
  Status operator()(const Button& op) const { return sink.button(place, op); }
  Status operator()(const Wheel& op) const { return sink.wheel(place, op); }
  Status operator()(const Report& op) const { return sink.report(place, op); }
  Status operator()(const Hook& op) const { return sink.hook(place, op); }
  Status operator()(const Raw& op) const { return sink.raw(place, op); }
  Status operator()(const Clear&) const { return sink.clear(place); }
  Status operator()(const SetEnabled& op) const { return sink.set_enabled(place, op); }
  Status operator()(const Reading& op) const { return sink.reading(place, op); }
  Status operator()(const Dropped& op) const { return sink.dropped(place, op); }
  Status operator()(const Lost& op) const { return sink.lost(place, op); }
};

}  // namespace

// The rules of a line's place in the file, in the order replay has always checked them.
Status SessionReader::check_place(const Entry& entry) {
  if (entry.t < m_last_t) {
    return Error{"t " + std::to_string(entry.t) + " is before the previous line's " +
                 std::to_string(m_last_t)};
  }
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
  if (entry == nullptr) return {};
  if (Status placed = check_place(*entry); !placed) return placed;
  const Place place{number, entry->t};
  Status applied = std::visit(Dispatch{m_sink, place}, entry->op);
  if (applied) m_last_t = entry->t;
  return applied;
}

std::optional<SessionError> SessionReader::read(std::istream& in,
                                                const std::function<void(std::uint64_t bytes)>& line_read) {
  std::string text;
  for (std::uint64_t number = 1;; ++number) {
    switch (read_line(in, text)) {
      case LineRead::end:
        return std::nullopt;
      case LineRead::too_long:
        return SessionError{number, "line longer than " + std::to_string(max_line_bytes) + " bytes"};
      case LineRead::error:
        return SessionError{number, "cannot read the session"};
      case LineRead::line:
        break;
    }
    if (line_read) line_read(text.size() + 1);
    if (Status status = line(text, number); !status) return SessionError{number, status.error()};
  }
}

}  // namespace kestrav::session
