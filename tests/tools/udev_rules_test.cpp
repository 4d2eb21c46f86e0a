// The package's udev rules, read by a small reading of udev's rule syntax (udev(7)): every line parses,
// every GOTO has its LABEL, match keys compare and assignment keys assign; and what each rule file does
// for a table of events. udev itself cannot run rules here (umockdev does not run them, and this udevadm
// has no "verify"), so the events are played through that reading: matches with globs, GOTO, ENV, TAG,
// RUN and IMPORT{program} with the program's output given by the case.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One key, operator and value from a rule line. KERNEL=="event*" reads as key KERNEL, op ==, value
// event*. For ENV{ID_INPUT_MOUSE}=="1" the text inside the braces goes to attr.
struct Token {
  std::string key;
  std::string attr;  // the {...} part, if any
  std::string op;
  std::string value;
};
using Line = std::vector<Token>;

// lines holds one Line for each rule line; blank and # lines are left out. errors collects every
// read, parse, key and GOTO fault of the file, so a clean file leaves it empty.
struct Rules {
  std::vector<Line> lines;
  std::vector<std::string> errors;
};

// These keys may take == or !=. ENV, TAG and IMPORT are also in assign_keys, so they pass with
// either kind of operator.
const std::set<std::string> match_keys = {"ACTION", "SUBSYSTEM", "KERNEL", "DEVPATH", "DRIVER", "ATTR", "ATTRS",
                                          "SUBSYSTEMS", "KERNELS", "DRIVERS", "TAGS", "TAG", "TEST", "PROGRAM",
                                          "RESULT", "ENV", "IMPORT"};
const std::set<std::string> assign_keys = {"ENV", "TAG", "RUN", "GOTO", "LABEL", "OWNER", "GROUP", "MODE",
                                           "SYMLINK", "OPTIONS", "IMPORT"};

// Reads the token at or after p and moves p past it. An empty result means either the end of the
// line or text that is no token; read_rules tells the two apart.
std::optional<Token> next_token(const std::string& text, std::size_t& p) {
  while (p < text.size() && (text[p] == ' ' || text[p] == ',' || text[p] == '\t')) ++p;
  if (p == text.size()) return std::nullopt;
  Token t;
  while (p < text.size() && (std::isupper(static_cast<unsigned char>(text[p])) || text[p] == '_')) t.key += text[p++];
  if (p < text.size() && text[p] == '{') {
    const std::size_t close = text.find('}', p);
    if (close == std::string::npos) return std::nullopt;
    t.attr = text.substr(p + 1, close - p - 1);
    p = close + 1;
  }
  // "==" is tried before "=" so that KERNEL=="x" is not read as the operator = followed by ="x".
  for (const char* op : {"==", "!=", "+=", "-=", ":=", "="}) {
    if (text.compare(p, std::char_traits<char>::length(op), op) == 0) {
      t.op = op;
      p += t.op.size();
      break;
    }
  }
  // The value must be double-quoted and ends at the next quote, with no escapes.
  if (t.key.empty() || t.op.empty() || p >= text.size() || text[p] != '"') return std::nullopt;
  const std::size_t end = text.find('"', p + 1);
  if (end == std::string::npos) return std::nullopt;
  t.value = text.substr(p + 1, end - p - 1);
  p = end + 1;
  return t;
}

Rules read_rules(const std::string& file) {
  Rules rules;
  std::ifstream in(std::string(KESTRAV_UDEV_RULES_DIR) + "/" + file);
  if (!in) rules.errors.push_back("cannot read " + file);
  std::string text;
  std::set<std::string> labels;
  std::vector<std::string> gotos;
  // number counts every line read, comments and blanks too, so the error locations match the
  // file's own line numbers.
  for (int number = 1; std::getline(in, text); ++number) {
    if (text.empty() || text[0] == '#') continue;
    const std::string where = file + ":" + std::to_string(number) + ": ";
    Line line;
    std::size_t p = 0;
    while (p < text.size()) {
      const std::size_t before = p;
      const std::optional<Token> token = next_token(text, p);
      if (!token) {
        // Only non-separator text left after the last good token is an error; trailing spaces or
        // commas end the line quietly. A line that fails keeps the tokens read before the fault.
        if (text.find_first_not_of(" ,\t", before) != std::string::npos) rules.errors.push_back(where + "cannot parse");
        break;
      }
      const bool compares = token->op == "==" || token->op == "!=";
      // == or != needs a match key and any other operator needs an assign key, so RUN=="x" or
      // KERNEL="x" is reported.
      if (compares ? !match_keys.contains(token->key) : !assign_keys.contains(token->key)) {
        rules.errors.push_back(where + token->key + token->op + " is no udev key and operator");
      }
      if (token->key == "LABEL") labels.insert(token->value);
      if (token->key == "GOTO") gotos.push_back(token->value);
      line.push_back(*token);
    }
    rules.lines.push_back(line);
  }
  // GOTO targets are checked only once the whole file is read, so a GOTO may jump forward to a
  // LABEL further down.
  for (const std::string& target : gotos) {
    if (!labels.contains(target)) rules.errors.push_back(file + ": GOTO " + target + " has no LABEL");
  }
  return rules;
}

struct Event {
  std::map<std::string, std::string> env;  // ACTION, SUBSYSTEM, KERNEL and the properties
  std::string imported;                    // what an IMPORT{program} prints
};

// The effect of the rules on one event. tags is a set, so a tag added twice shows once, while run
// keeps order and repeats. The defaulted == and the << below let EXPECT_EQ compare outcomes and
// print them.
struct Outcome {
  std::set<std::string> tags;
  std::vector<std::string> run;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "tags:";
  for (const std::string& t : o.tags) os << " " << t;
  os << " run:";
  for (const std::string& r : o.run) os << " [" << r << "]";
  return os;
}

// The event is taken by value, so properties set or imported while playing never leak back into
// the test's case.
Outcome play(const Rules& rules, Event event) {
  Outcome out;
  std::string skip_to;
  for (const Line& line : rules.lines) {
    // After a GOTO, every line is skipped up to and including the first one whose first token is
    // LABEL with the target value; that LABEL line itself is not applied.
    if (!skip_to.empty()) {
      if (!line.empty() && line[0].key == "LABEL" && line[0].value == skip_to) skip_to.clear();
      continue;
    }
    // Every compare token of the line must hold. A line with no compare tokens always applies.
    bool matches = true;
    for (const Token& t : line) {
      if (t.op != "==" && t.op != "!=") continue;
      // ENV{name} reads the property named in the braces, and any other match key reads the
      // property of its own name, such as ACTION. A missing property reads as the empty string, so
      // ENV{X}=="1" fails and ENV{X}!="1" holds.
      const std::string& have = event.env[t.key == "ENV" ? t.attr : t.key];
      // Values are glob patterns through fnmatch, so KERNEL=="event*" matches event5 but not
      // mouse0.
      const bool equal = fnmatch(t.value.c_str(), have.c_str(), 0) == 0;
      matches = matches && (equal == (t.op == "=="));
    }
    if (!matches) continue;
    for (const Token& t : line) {
      // IMPORT{program} loads each KEY=VALUE line of the case's imported text into the properties;
      // lines without = are passed over. This line's matching is already done, so only later lines
      // see the imported values.
      if (t.key == "IMPORT" && t.attr == "program") {
        std::istringstream lines(event.imported);
        for (std::string kv; std::getline(lines, kv);) {
          if (const std::size_t eq = kv.find('='); eq != std::string::npos) event.env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
      }
      if (t.op == "==" || t.op == "!=") continue;
      // Assignments change the event copy, so a value set with ENV here is seen by later lines'
      // matches. RUN values are kept as written, with no $ substitution, which is why the expected
      // RUN text still reads $sys$devpath.
      if (t.key == "ENV") event.env[t.attr] = t.value;
      if (t.key == "TAG") out.tags.insert(t.value);
      if (t.key == "RUN") out.run.push_back(t.value);
      // The GOTO takes effect from the next line; the rest of this line's tokens still apply.
      if (t.key == "GOTO") skip_to = t.value;
    }
  }
  return out;
}

// The given properties are stored first, so ACTION, SUBSYSTEM and KERNEL override any property of
// the same name.
Event input_node(const char* action, const char* kernel, std::map<std::string, std::string> properties) {
  Event event;
  event.env = std::move(properties);
  event.env["ACTION"] = action;
  event.env["SUBSYSTEM"] = "input";
  event.env["KERNEL"] = kernel;
  return event;
}

TEST(UdevRules, EveryLineParses) {
  for (const char* file : {"70-kestrav-mouse.rules", "70-kestrav-hidraw.rules"}) {
    SCOPED_TRACE(file);
    const Rules rules = read_rules(file);
    EXPECT_EQ(rules.errors, std::vector<std::string>{});
    // A file holding only comments would pass the first check, so at least one rule line is also
    // required.
    EXPECT_FALSE(rules.lines.empty());
  }
}

// Found: the rule tagged mouse nodes "uaccess", which gives read and write, so the seat's user could inject
// input; and a mouse node with keys but no ID_INPUT_KEYBOARD was granted. The rule now hands every mouse
// node to kestrav-seat-acl, which grants read-only and leaves out nodes with keys (seat_acl_test.cpp).
TEST(UdevRules, MouseNodesGoToTheReadOnlyHelper) {
  const Rules rules = read_rules("70-kestrav-mouse.rules");
  const Outcome helper{{}, {"kestrav-seat-acl $sys$devpath"}};
  struct Case {
    const char* name;
    Event event;
    Outcome expected;
  };
  // helper means no tags and exactly that one RUN entry. {} means the rules must leave the event
  // untouched, as for a remove, a keyboard or the mouse0 node.
  const std::vector<Case> cases = {
      {"a mouse appears", input_node("add", "event5", {{"ID_INPUT_MOUSE", "1"}}), helper},
      {"a mouse changes", input_node("change", "event5", {{"ID_INPUT_MOUSE", "1"}}), helper},
      {"a mouse with keys: the helper takes its entry away",
       input_node("add", "event5", {{"ID_INPUT_MOUSE", "1"}, {"ID_INPUT_KEY", "1"}}), helper},
      {"a keyboard", input_node("add", "event6", {{"ID_INPUT_KEYBOARD", "1"}, {"ID_INPUT_KEY", "1"}}), {}},
      {"a mouse goes", input_node("remove", "event5", {{"ID_INPUT_MOUSE", "1"}}), {}},
      {"the legacy mouse node", input_node("add", "mouse0", {{"ID_INPUT_MOUSE", "1"}}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(play(rules, c.event), c.expected);
  }
}

TEST(UdevRules, HidrawNodesAreTaggedOnlyWhenTheHelperSaysSo) {
  const Rules rules = read_rules("70-kestrav-hidraw.rules");
  // printed is what IMPORT{program} yields when play runs this event; an empty text imports
  // nothing.
  const auto hidraw = [](const char* action, const char* printed) {
    Event event;
    event.env = {{"ACTION", action}, {"SUBSYSTEM", "hidraw"}, {"KERNEL", "hidraw3"}};
    event.imported = printed;
    return event;
  };
  struct Case {
    const char* name;
    Event event;
    Outcome expected;
  };
  // Only an add whose import prints KESTRAV_DPI_TARGET=1 gets the uaccess tag. A remove with the
  // same output and a node of the input subsystem get nothing.
  const std::vector<Case> cases = {
      {"a DPI target", hidraw("add", "KESTRAV_DPI_TARGET=1\n"), {{"uaccess"}, {}}},
      {"anything else", hidraw("add", ""), {}},
      {"a node going", hidraw("remove", "KESTRAV_DPI_TARGET=1\n"), {}},
      {"an input node", input_node("add", "event5", {{"ID_INPUT_MOUSE", "1"}}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(play(rules, c.event), c.expected);
  }
}

}  // namespace
