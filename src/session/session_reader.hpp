// The one reader of session files: lines come in through read_line (line_reader.hpp, 1 MiB cap), each is
// parsed by parse_session_line, checked for its place in the file (a header only first and at t 0; t never
// decreasing) and handed to a sink, one method per operation. Replay's sink drives a capture store; analyze
// and export read through the store view (store_view.hpp).
//
// A recording whose writer was stopped mid-line (a full disk, a kill) ends in a line cut off: it has no line
// feed and is not whole JSON. Every line the recorder writes is one JSON object, closed by its '}' just
// before the line feed, and no part of one short of that '}' is JSON; so such a last line is left out, the
// sink hears of it (cut_off) and the reading ends well. A last line that is whole JSON but wrong, or any bad
// line before the last, is an error as ever.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "session/session_format.hpp"
#include "util/result.hpp"

namespace kestrav::session {

// Where an operation stands: its line's number in the file (from 1) and the line's t.
struct Place {
  std::uint64_t line = 0;
  std::uint64_t t = 0;

  // The operation's own time: its "at" where it has one, else the line's t.
  std::uint64_t own_time(const std::optional<std::uint64_t>& at) const noexcept { return at.value_or(t); }
};

// What a file says, in file order. A sink that cannot take an operation returns an error, which stops the
// reading at that line; the defaults take everything and do nothing.
class OperationSink {
 public:
  virtual ~OperationSink() = default;
  virtual Status header(const Place&, const Header&) { return {}; }
  virtual Status description(std::string_view /*text*/) { return {}; }
  virtual Status move(const Place&, const Move&) { return {}; }
  virtual Status button(const Place&, const Button&) { return {}; }
  virtual Status wheel(const Place&, const Wheel&) { return {}; }
  virtual Status report(const Place&, const Report&) { return {}; }
  virtual Status hook(const Place&, const Hook&) { return {}; }
  virtual Status raw(const Place&, const Raw&) { return {}; }
  virtual Status clear(const Place&) { return {}; }
  virtual Status set_enabled(const Place&, const SetEnabled&) { return {}; }
  virtual Status reading(const Place&, const Reading&) { return {}; }
  virtual Status dropped(const Place&, const Dropped&) { return {}; }
  virtual Status lost(const Place&, const Lost&) { return {}; }
  virtual Status device(const Place&, const Device&) { return {}; }
  // The file's last line, `line`, was cut off as it was written and is left out; the reading ends after it.
  virtual void cut_off(std::uint64_t /*line*/) {}
};

// What the tools write after "TOOL: " of a cut-off last line: "line N: the recording ends mid-line; its last
// line is left out".
std::string cut_off_text(std::uint64_t line);

struct SessionError {
  std::uint64_t line = 0;
  std::string text;         // what is wrong with the line; when `unreadable`, the system's reason
  bool unreadable = false;  // the input could not be read (a directory, EIO), in line `line`
};

// The error as the tools write it after "TOOL: ": "line N: <text>", or "cannot read INPUT: <reason>".
std::string error_text(const SessionError& error, std::string_view input_name);

class SessionReader {
 public:
  explicit SessionReader(OperationSink& sink) : m_sink(sink) {}

  // Takes the file's line `number` (without its line feed). The error says what is wrong with it.
  Status line(std::string_view text, std::uint64_t number);

  // Reads `in` to its end or to its first bad line, a line longer than max_line_bytes or a read error. A
  // last line cut off is left out and told to the sink. `line_read`, when given, hears of every line read,
  // with its byte count (line feed included).
  std::optional<SessionError> read(std::istream& in,
                                   const std::function<void(std::uint64_t bytes)>& line_read = {});

 private:
  Status check_place(const Entry& entry);

  OperationSink& m_sink;
  std::uint64_t m_last_t = 0;
  bool m_seen_entry = false;
};

}  // namespace kestrav::session
