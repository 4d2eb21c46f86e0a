// The one reader: a line's place in its file (the header first at t 0, t never decreasing), the sink's say
// in stopping, and the store view analyze and export read through (hook messages and raw records as the
// store would take them).
#include "session/session_reader.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "session/store_view.hpp"

namespace kestrav::session {
namespace {

// Writes down what reaches it; refuses a reading with a DPI of 13, as a sink that cannot take an operation.
class Notes final : public OperationSink {
 public:
  Status header(const Place& place, const Header&) override { return note(place, "header"); }
  Status description(std::string_view text) override {
    lines.push_back("description " + std::string(text));
    return {};
  }
  Status move(const Place& place, const Move&) override { return note(place, "move"); }
  Status clear(const Place& place) override { return note(place, "clear"); }
  Status device(const Place& place, const Device& op) override { return note(place, "device " + op.path); }
  Status reading(const Place& place, const Reading& op) override {
    if (op.dpi && *op.dpi == 13) return Error{"unlucky DPI"};
    return note(place, "reading");
  }
  void cut_off(std::uint64_t line) override { lines.push_back("cut off " + std::to_string(line)); }

  std::vector<std::string> lines;

 private:
  Status note(const Place& place, const std::string& what) {
    lines.push_back(std::to_string(place.line) + ":" + std::to_string(place.t) + " " + what);
    return {};
  }
};

struct ReadCase {
  const char* name;
  std::string session;
  std::string error;  // "line N: text", or empty
  std::vector<std::string> notes;
};

// Reads `c.session` into Notes: the error and the notes are the expected ones, and every byte is counted.
void expect_read(const ReadCase& c) {
  Notes notes;
  SessionReader reader(notes);
  std::istringstream in(c.session);
  std::uint64_t bytes = 0;
  const std::optional<SessionError> error = reader.read(in, [&bytes](std::uint64_t n) { bytes += n; });
  EXPECT_EQ(error ? "line " + std::to_string(error->line) + ": " + error->text : "", c.error);
  EXPECT_EQ(notes.lines, c.notes);
  if (!error) {
    EXPECT_EQ(bytes, c.session.size()) << "every byte of every line is counted, the last line's too";
  }
}

TEST(SessionReader, EachLineIsCheckedForItsPlaceInTheFile) {
  const std::vector<ReadCase> cases = {
      {"a header first, after comments and a description",
       "# kestrav --record\n# description: d\n{\"t\":0,\"op\":\"header\"}\n{\"t\":0,\"op\":\"clear\"}\n",
       "",
       {"description d", "3:0 header", "4:0 clear"}},
      {"equal times",
       "{\"t\":5,\"op\":\"clear\"}\n\n{\"t\":5,\"op\":\"move\",\"x\":0,\"y\":0}\n",
       "",
       {"1:5 clear", "3:5 move"}},
      {"a header after an operation",
       "{\"t\":0,\"op\":\"clear\"}\n{\"t\":0,\"op\":\"header\"}\n",
       "line 2: a header must be the first line",
       {"1:0 clear"}},
      {"a header after a header",
       "{\"t\":0,\"op\":\"header\"}\n{\"t\":0,\"op\":\"header\"}\n",
       "line 2: a header must be the first line",
       {"1:0 header"}},
      {"a header later than 0", "{\"t\":3,\"op\":\"header\"}\n", "line 1: a header's t must be 0", {}},
      {"t going back",
       "{\"t\":5,\"op\":\"clear\"}\n{\"t\":4,\"op\":\"clear\"}\n",
       "line 2: t 4 is before the previous line's 5",
       {"1:5 clear"}},
      {"a malformed line stops the reading",
       "{\"t\":1,\"op\":\"clear\"}\n{\"t\":2,\"op\":\"fly\"}\n{\"t\":3,\"op\":\"clear\"}\n",
       "line 2: unknown op \"fly\"",
       {"1:1 clear"}},
      {"so does the sink's refusal",
       "{\"t\":1,\"op\":\"reading\",\"dpi\":13}\n{\"t\":2,\"op\":\"reading\"}\n",
       "line 1: unlucky DPI",
       {}},
      {"a line of nothing but its line feed at the end", "{\"t\":1,\"op\":\"clear\"}\n\n", "", {"1:1 clear"}},
      {"a device line where the recorder met a mouse",
       "{\"t\":0,\"op\":\"header\"}\n{\"t\":4,\"op\":\"device\",\"path\":\"/dev/input/event5\",\"link\":null}\n"
       "{\"t\":5,\"op\":\"clear\"}\n",
       "",
       {"1:0 header", "2:4 device /dev/input/event5", "3:5 clear"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_read(c);
  }
}

// A recorder stopped mid-line (a full disk, a kill) leaves a last line without its line feed that is not
// whole JSON: the file is read without it, and the sink hears which line was left out. Any other bad line is
// an error as before. (Found by trying cut-off files: each tool refused the whole recording.)
TEST(SessionReader, ALastLineCutOffIsLeftOut) {
  const std::string first = "{\"t\":1,\"op\":\"clear\"}\n";
  const std::vector<ReadCase> cases = {
      {"cut inside a string", first + "{\"t\":2,\"op\":\"cle", "", {"1:1 clear", "cut off 2"}},
      {"cut after a number", first + "{\"t\":2", "", {"1:1 clear", "cut off 2"}},
      {"cut just before the closing brace",
       first + "{\"t\":2,\"op\":\"clear\"",
       "",
       {"1:1 clear", "cut off 2"}},
      {"cut with its carriage return", first + "{\"t\":2,\r", "", {"1:1 clear", "cut off 2"}},
      {"a whole last line without its line feed is read",
       first + "{\"t\":2,\"op\":\"clear\"}",
       "",
       {"1:1 clear", "2:2 clear"}},
      {"a last line without its line feed that is whole JSON but wrong",
       first + "{\"t\":2,\"op\":\"fly\"}",
       "line 2: unknown op \"fly\"",
       {"1:1 clear"}},
      {"a last line out of place",
       first + "{\"t\":0,\"op\":\"clear\"}",
       "line 2: t 0 is before the previous line's 1",
       {"1:1 clear"}},
      {"a malformed last line with its line feed",
       first + "{\"t\":2,\"op\":\"cle\n",
       "line 2: invalid JSON: unterminated string at offset 16",
       {"1:1 clear"}},
      {"a malformed line before the last",
       "{\"t\":2,\"op\":\"cle\n" + first,
       "line 1: invalid JSON: unterminated string at offset 16",
       {}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_read(c);
  }
}

// A refused line leaves the reader where it was: the next line is held to the last good line's t.
TEST(SessionReader, ARefusedLineDoesNotMoveTheTime) {
  Notes notes;
  SessionReader reader(notes);
  EXPECT_TRUE(reader.line(R"({"t":5,"op":"clear"})", 1));
  EXPECT_FALSE(reader.line(R"({"t":9,"op":"reading","dpi":13})", 2));
  EXPECT_TRUE(reader.line(R"({"t":6,"op":"clear"})", 3));
  EXPECT_EQ(notes.lines, (std::vector<std::string>{"1:5 clear", "3:6 clear"}));
}

// Writes down what the store view hands on.
class Events final : public SessionSink {
 public:
  void header(const Header& header) override {
    lines.push_back(std::string("header ") + (header.time_source ? "with" : "without") + " time source");
  }
  void report(const SessionReport& r) override {
    lines.push_back("report " + std::to_string(r.at_us) + " " + std::to_string(r.dx) + "," +
                    std::to_string(r.dy) + (r.has_counts ? "" : " without counts"));
  }
  void button(std::uint64_t t, MouseButton button, bool pressed) override {
    lines.push_back("button " + std::to_string(t) + " " + std::string(button_name(button)) +
                    (pressed ? " down" : " up"));
  }
  void wheel(std::uint64_t t, std::int16_t data, bool horizontal) override {
    lines.push_back("wheel " + std::to_string(t) + " " + std::to_string(data) +
                    (horizontal ? " horizontal" : ""));
  }
  void dropped(std::uint64_t t, std::uint64_t count, bool lost) override {
    lines.push_back((lost ? "lost " : "dropped ") + std::to_string(t) + " " + std::to_string(count));
  }
  void dpi(std::uint64_t t, std::optional<std::uint16_t> dpi) override {
    lines.push_back("dpi " + std::to_string(t) + " " + (dpi ? std::to_string(*dpi) : "none"));
  }
  void description(std::string_view text) override { lines.push_back("description " + std::string(text)); }

  std::vector<std::string> lines;
};

TEST(StoreView, OperationsAsTheStoreWouldSeeThem) {
  struct Case {
    const char* name;
    std::string session;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"a header and a description",
       "{\"t\":0,\"op\":\"header\",\"time_source\":\"device\"}\n# description: d\n",
       {"header with time source", "description d"}},
      {"press and release lines",
       R"({"t":1,"op":"press","button":"x1"}
{"t":2,"op":"release","button":"x1"}
)",
       {"button 1 x1 down", "button 2 x1 up"}},
      {"hook button messages",
       R"({"t":1,"op":"hook","msg":513,"x":0,"y":0}
{"t":2,"op":"hook","msg":514,"x":0,"y":0}
{"t":3,"op":"hook","msg":516,"x":0,"y":0}
{"t":4,"op":"hook","msg":517,"x":0,"y":0}
{"t":5,"op":"hook","msg":519,"x":0,"y":0}
{"t":6,"op":"hook","msg":520,"x":0,"y":0}
{"t":7,"op":"hook","msg":523,"x":0,"y":0,"mouse_data":65536}
{"t":8,"op":"hook","msg":524,"x":0,"y":0,"mouse_data":131072}
)",
       {"button 1 left down", "button 2 left up", "button 3 right down", "button 4 right up",
        "button 5 middle down", "button 6 middle up", "button 7 x1 down", "button 8 x2 up"}},
      {"hook messages that change no button: a move, a wheel, an X button naming none, an unknown one",
       R"({"t":1,"op":"hook","msg":512,"x":0,"y":0}
{"t":2,"op":"hook","msg":522,"x":0,"y":0,"mouse_data":7864320}
{"t":3,"op":"hook","msg":523,"x":0,"y":0,"mouse_data":196608}
{"t":4,"op":"hook","msg":523,"x":0,"y":0}
{"t":5,"op":"hook","msg":1,"x":0,"y":0}
)",
       {}},
      {"a raw record with both wheels and motion: the wheels first, as signed data",
       R"({"t":9,"op":"raw","button_flags":3072,"button_data":65416,"last_x":1,"last_y":-2})",
       {"wheel 9 -120", "wheel 9 -120 horizontal", "report 9 1,-2"}},
      {"a raw record without motion is no report",
       R"({"t":9,"op":"raw","button_flags":0,"button_data":0,"last_x":0,"last_y":0})",
       {}},
      {"wheel lines", R"({"t":4,"op":"wheel","data":240,"horizontal":false})", {"wheel 4 240"}},
      {"reports at their own time, with or without counts",
       R"({"t":10,"op":"report","at":7,"dx":3}
{"t":11,"op":"report"}
)",
       {"report 7 3,0", "report 11 0,0 without counts"}},
      {"readings: their DPI at their own time",
       R"({"t":10,"op":"reading","at":8,"dpi":1600}
{"t":11,"op":"reading","dpi":null}
{"t":12,"op":"reading"}
)",
       {"dpi 8 1600", "dpi 11 none", "dpi 12 none"}},
      {"dropped and lost",
       R"({"t":3,"op":"dropped","count":2}
{"t":4,"op":"lost","count":5}
)",
       {"dropped 3 2", "lost 4 5"}},
      {"what the store view leaves out",
       R"({"t":1,"op":"move","x":1,"y":1}
{"t":2,"op":"clear"}
{"t":3,"op":"set_enabled","enabled":false}
)",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events events;
    std::istringstream in(c.session);
    const std::optional<SessionError> error = read_session(in, events);
    EXPECT_FALSE(error) << error->text;
    EXPECT_EQ(events.lines, c.events);
  }
}

}  // namespace
}  // namespace kestrav::session
