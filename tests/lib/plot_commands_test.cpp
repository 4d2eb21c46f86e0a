// The page's plot commands: get_plot's arguments, range and refusals; save_plot's checks, its ticket and
// the file it writes once the dialog answers; the base64 the page's PNG comes in. What the renderer draws
// is its own tests' business: here only that the host answers its bytes and saves exactly them.
#include "lib/plot_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "command_host.hpp"
#include "lib/base64.hpp"
#include "util/json_reader.hpp"

namespace kestrav {
namespace {

using test::at_ms;
using test::CommandResult;
using test::Host;

constexpr std::string_view interval_args =
    R"({"type":"interval","range_s":null,"style":"lines","average_ms":0,"width":640,"height":360})";

// A 1×1 PNG's first bytes (signature and the start of IHDR), base64: enough for the host's check.
constexpr std::string_view png_base64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB";

// Checks that the command succeeded and that its reply parses as JSON. Both checks are EXPECT, not
// ASSERT, because gtest's ASSERT only works in void functions. On a failure the helper records it
// and returns a default JsonValue.
JsonValue parsed(const CommandResult& r) {
  EXPECT_TRUE(r.ok) << r.error;
  auto value = parse_json(r.json);
  EXPECT_TRUE(value.ok()) << r.json;
  return value.ok() ? std::move(value).value() : JsonValue{};
}

// Reads in binary mode so the bytes compare exactly with the SVG text or the decoded PNG. A file
// that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reports 1 ms apart from `first_ms`, with counts (1, -1).
void add_reports(CaptureState& store, std::int64_t first_ms, int count) {
  // For example, add_reports(store, 10, 2) records reports at 10 ms and 11 ms.
  for (int i = 0; i < count; ++i) store.record_report(at_ms(first_ms + i), MotionCounts{1, -1});
}

// Malformed arguments fail the whole command (r.ok false). They are not answered with a refusal
// inside a successful reply. Each expected error is only the start of the message, so the details
// after it may change.
TEST(GetPlot, BadArgumentsAreCommandErrors) {
  struct Case {
    const char* name;
    std::string args;
    std::string error;  // its start
  };
  const std::string bad = "invalid arguments for command get_plot: ";
  // The width-or-height case expects a different message from the width-not-a-number case: "width
  // and height" versus "width".
  const Case cases[] = {
      {"no type", R"({"style":"lines","width":640,"height":360})", bad + "type must be"},
      {"an unknown type", R"({"type":"speed","style":"lines","width":640,"height":360})", bad + "type must be"},
      {"an unknown style", R"({"type":"xy","style":"bars","width":640,"height":360})", bad + "style must be"},
      {"a range of 0", R"({"type":"xy","style":"dots","range_s":0,"width":640,"height":360})", bad + "range_s"},
      {"a range past any µs arithmetic", R"({"type":"xy","style":"dots","range_s":1e300,"width":640,"height":360})",
       bad + "range_s"},
      {"a range as text", R"({"type":"xy","style":"dots","range_s":"5","width":640,"height":360})", bad + "range_s"},
      {"a negative average", R"({"type":"xy","style":"dots","average_ms":-8,"width":640,"height":360})",
       bad + "average_ms"},
      {"width not a number", R"({"type":"xy","style":"dots","width":"640","height":360})", bad + "width"},
      {"height missing", R"({"type":"xy","style":"dots","width":640})", bad + "width and height"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Host for each case, so no reports, plot or state carry over between cases.
    Host host;
    const CommandResult r = host.call("get_plot", c.args);
    EXPECT_FALSE(r.ok);
    // rfind with position 0 can only match at index 0, so this tests that r.error starts with the
    // expected text.
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
  }
}

// Nothing to draw is not a command error. The call succeeds, and "refusal" holds a code and a
// non-empty text while "svg" is null. The "reports" and "lost" counts are still filled in.
TEST(GetPlot, RefusesWithACodeWhenThereIsNothingToDraw) {
  struct Case {
    const char* name;
    int reports;
    std::optional<std::uint16_t> dpi;
    std::string type;
    const char* code;  // null: an SVG
  };
  const Case cases[] = {
      {"no reports", 0, std::nullopt, "interval", "no_reports"},
      {"one report has no interval", 1, std::nullopt, "interval", "no_reports"},
      {"two reports", 2, std::nullopt, "interval", nullptr},
      {"velocity without a DPI", 50, std::nullopt, "xvelocity", "no_cpi"},
      {"velocity with the session's DPI", 50, 1600, "xyvelocity", nullptr},
      {"counts need no DPI", 50, std::nullopt, "xycount", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    // The DPI is set only where the case gives one. Velocity plots need it and refuse with no_cpi
    // without it. Count plots are drawn either way.
    if (c.dpi) host.state.dpi->set_dpi(*c.dpi);
    // Reports go 1 ms apart from 10 ms. A single report has no interval to draw, so the interval
    // plot refuses it with no_reports, just as it refuses zero reports.
    add_reports(*host.state.capture, 10, c.reports);
    const JsonValue reply = parsed(host.call(
        "get_plot", R"({"type":")" + c.type + R"(","style":"stems","average_ms":8,"width":640,"height":360})"));
    EXPECT_EQ(reply.find("reports")->as_uint64(), static_cast<std::uint64_t>(c.reports));
    EXPECT_EQ(reply.find("lost")->as_uint64(), 0u);
    if (c.code == nullptr) {
      ASSERT_NE(reply.find("svg")->as_string(), nullptr);
      EXPECT_EQ(reply.find("svg")->as_string()->rfind("<svg", 0), 0u);
      EXPECT_TRUE(reply.find("refusal")->is_null());
    } else {
      EXPECT_TRUE(reply.find("svg")->is_null());
      EXPECT_EQ(*reply.find("refusal")->find("code")->as_string(), c.code);
      EXPECT_FALSE(reply.find("refusal")->find("text")->as_string()->empty());
    }
  }
}

// The range's start is the greatest report time minus range_s, and the start is inclusive.
// Example: newest 9000 ms and 5 s give a start of 4000, so 3999 is cut and 4000 kept. In the
// out-of-order case the start is still 9000 − 5000 = 4000, which cuts only 1000.
TEST(GetPlot, TheRangeCountsBackFromTheNewestReport) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> report_ms;
    std::optional<double> range_s;
    std::vector<std::int64_t> kept_ms;
  };
  const Case cases[] = {
      {"all", {0, 1000, 9000}, std::nullopt, {0, 1000, 9000}},
      {"5 s before the newest, that one included", {0, 3999, 4000, 9000}, 5.0, {4000, 9000}},
      {"the newest alone", {0, 9000}, 5.0, {9000}},
      // Two mice, or a clock that was set: each report by its own time, the order kept.
      {"times that go back", {8000, 1000, 9000, 6000}, 5.0, {8000, 9000, 6000}},
      {"nothing", {}, 5.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState store(at_ms(0));
    for (std::int64_t ms : c.report_ms) store.record_report(at_ms(ms), MotionCounts{2, 3});
    // The press at 3 s and release at 8.5 s make two marks. Any range starting after 3 s keeps
    // only the release.
    store.press_button(MouseButton::left, at_ms(3000));
    store.release_button(MouseButton::left, at_ms(8500));
    PlotBuffers buffers;
    store.copy_history(buffers.history);
    // The value returned is the number of drops among the kept reports; none are added here, so it
    // is 0.
    EXPECT_EQ(cut_plot_run(buffers, c.range_s), 0u);
    std::vector<std::int64_t> kept;
    for (const plot::PlotReport& r : buffers.reports) {
      kept.push_back(r.at_us / 1000);
      EXPECT_EQ(r, (plot::PlotReport{r.at_us, 2, 3, true}));
    }
    EXPECT_EQ(kept, c.kept_ms);
    // Marks from the range's start on.
    const std::size_t marks = !c.range_s ? 2 : c.report_ms.empty() ? 0 : 1;
    if (!c.report_ms.empty()) {
      EXPECT_EQ(buffers.marks.size(), marks);
      // The release's time is 8500 ms, written in microseconds.
      EXPECT_EQ(buffers.marks.back(), (plot::PlotMark{8'500'000, plot::MarkKind::release, 0, 0}));
    }
  }
}

// Drops count only when they fall between kept reports. With 5 s back from 6001 ms, the start is
// 1001 ms: the 7 drops before 6000 are outside and the 2 are inside, giving 2. With no range the
// count is 7 + 2 = 9. The final 3, after the newest report, are counted in neither.
TEST(GetPlot, DropsAmongTheKeptReportsAreCounted) {
  CaptureState store(at_ms(0));
  store.record_report(at_ms(1));
  store.add_dropped(7);  // before the range
  store.record_report(at_ms(6000));
  store.add_dropped(2);  // inside
  store.record_report(at_ms(6001));
  store.add_dropped(3);  // after the newest report: no report after it yet
  PlotBuffers buffers;
  store.copy_history(buffers.history);
  EXPECT_EQ(cut_plot_run(buffers, 5.0), 2u);
  EXPECT_EQ(cut_plot_run(buffers, std::nullopt), 9u);
}

// Every size, including negative, fractional and huge ones, is clamped rather than refused, so
// each case still gets an SVG.
TEST(GetPlot, SizesAreBroughtWithinTheRenderersBounds) {
  struct Case {
    const char* name;
    std::string size;
    bool ok;
  };
  const Case cases[] = {
      {"tiny", R"("width":1,"height":1)", true},
      {"huge", R"("width":100000,"height":1e9)", true},
      {"fractional CSS px", R"("width":640.6,"height":359.4)", true},
      {"negative", R"("width":-5,"height":360)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    // Three reports 1 ms apart give two intervals, enough for the interval plot.
    add_reports(*host.state.capture, 0, 3);
    const JsonValue reply =
        parsed(host.call("get_plot", R"({"type":"interval","style":"lines",)" + c.size + "}"));
    EXPECT_NE(reply.find("svg")->as_string(), nullptr) << "clamped, so drawn";
  }
}

// Each test gets its own Host and a temporary folder named after the test. The folder is emptied
// before the test and removed after it, so one test's files never reach another.
class SavePlot : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed local date keeps the suggested file names predictable.
    host.state.local_date = [] { return std::string("2026-12-17"); };
    dir = std::filesystem::temp_directory_path() /
          ("kestrav-save-plot-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Each call adds 20 more reports to the same store before asking for the plot. It returns the
  // SVG, or an empty string if the plot was refused.
  std::string plot(const char* type = "xycount") {
    add_reports(*host.state.capture, 0, 20);
    const JsonValue reply = parsed(host.call(
        "get_plot", std::string(R"({"type":")") + type + R"(","style":"dots","width":300,"height":200})"));
    return reply.find("svg")->as_string() ? *reply.find("svg")->as_string() : "";
  }
  // Asks for the save's state. This can be done any number of times, before or after the dialog
  // answers.
  JsonValue result(std::uint64_t ticket) {
    return parsed(host.call("get_save_result", R"({"ticket":)" + std::to_string(ticket) + "}"));
  }
  std::uint64_t save(std::string_view args) {
    const JsonValue reply = parsed(host.call("save_plot", args));
    // Yields 0 when the reply has no numeric ticket, so callers can ASSERT_NE(ticket, 0u).
    return reply.find("ticket") ? reply.find("ticket")->as_uint64().value_or(0) : 0;
  }

  Host host;
  std::filesystem::path dir;
};

// A refused save is a command error and opens no dialog. "No plot yet" is not an argument error,
// so its message has no "invalid arguments" prefix. The other cases show the order of checks: the
// format first, then the png_base64 string, its base64 decoding, and finally the PNG signature.
TEST_F(SavePlot, RefusesWhatItCannotSave) {
  struct Case {
    const char* name;
    bool plot_first;
    std::string args;
    std::string error;
  };
  const std::string bad = "invalid arguments for command save_plot: ";
  const Case cases[] = {
      {"no plot yet", false, R"({"format":"svg"})", "save_plot: there is no plot to save yet"},
      {"an unknown format", true, R"({"format":"jpeg"})", bad + "format must be svg or png"},
      {"png without its bytes", true, R"({"format":"png"})", bad + "png_base64 must be a string"},
      {"a data URL, prefix and all", true, R"({"format":"png","png_base64":"data:image/png;base64,iVBORw0K"})",
       bad + "png_base64 is not base64"},
      {"not base64", true, R"({"format":"png","png_base64":"iVBO Rw0K"})", bad + "png_base64 is not base64"},
      {"a JPEG", true, R"({"format":"png","png_base64":"/9j/4AAQSkZJRgABAQ=="})", bad + "png_base64 is not a PNG image"},
      {"shorter than the signature", true, R"({"format":"png","png_base64":"iVBORw=="})",
       bad + "png_base64 is not a PNG image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the buffers drops the last plot, so only cases with plot_first have something to
    // save.
    host.buffers = SnapshotBuffers{};
    host.window.dialogs.clear();
    if (c.plot_first) plot();
    const CommandResult r = host.call("save_plot", c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(host.window.dialogs.empty()) << "no dialog for a refused save";
  }
}

// save_plot answers with a ticket while the dialog is still open, so the state stays "pending"
// until pending_dialog supplies the user's choice. The suggested name is
// kestrav-<type>-<date>.<format>, and the chosen file gets exactly the last plot's SVG or the
// decoded PNG bytes.
TEST_F(SavePlot, TheDialogOpensAfterTheReplyAndTheChosenFileGetsTheBytes) {
  const std::string svg = plot("xycount");
  ASSERT_FALSE(svg.empty());
  struct Case {
    const char* name;
    std::string args;
    std::string suggested;
    std::string bytes;
  };
  // Decoded once here so the PNG case can compare the file with these exact bytes.
  const std::optional<std::vector<std::uint8_t>> png = decode_base64(png_base64);
  const Case cases[] = {
      {"svg: the last plot's bytes", R"({"format":"svg"})", "kestrav-xycount-2026-12-17.svg", svg},
      {"png: the page's drawing", R"({"format":"png","png_base64":")" + std::string(png_base64) + R"("})",
       "kestrav-xycount-2026-12-17.png", std::string(png->begin(), png->end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.window.dialogs.clear();
    const std::uint64_t ticket = save(c.args);
    ASSERT_NE(ticket, 0u);
    ASSERT_EQ(host.window.dialogs.size(), 1u);
    EXPECT_EQ(host.window.dialogs.front().suggested_name, c.suggested);
    EXPECT_EQ(*result(ticket).find("state")->as_string(), "pending");

    const std::filesystem::path path = dir / c.suggested;
    // Answers the open dialog as if the user had picked this path.
    host.window.pending_dialog(std::optional<std::string>(path.string()));
    const JsonValue done = result(ticket);
    EXPECT_EQ(*done.find("state")->as_string(), "saved");
    EXPECT_EQ(*done.find("path")->as_string(), path.string());
    EXPECT_TRUE(done.find("error")->is_null());
    EXPECT_EQ(read_file(path), c.bytes);
  }
}

// An empty optional means the user cancelled, and an Error means the dialog itself failed. Each
// outcome has its own state, and failures carry their message after "the save dialog failed: ".
TEST_F(SavePlot, CancelledFailedAndUnknownTickets) {
  plot("interval");
  const std::uint64_t cancelled = save(R"({"format":"svg"})");
  host.window.pending_dialog(std::optional<std::string>());
  EXPECT_EQ(*result(cancelled).find("state")->as_string(), "cancelled");

  const std::uint64_t no_dialog = save(R"({"format":"svg"})");
  host.window.pending_dialog(Error{"no display"});
  const JsonValue failed = result(no_dialog);
  EXPECT_EQ(*failed.find("state")->as_string(), "failed");
  EXPECT_EQ(*failed.find("error")->as_string(), "the save dialog failed: no display");

  // A folder that does not exist: the write fails, and nothing is left behind.
  const std::uint64_t unwritable = save(R"({"format":"svg"})");
  host.window.pending_dialog(std::optional<std::string>((dir / "missing" / "x.svg").string()));
  EXPECT_EQ(*result(unwritable).find("state")->as_string(), "failed");
  // Polling again still gives the same outcome, and a failed write reports no path.
  EXPECT_TRUE(result(unwritable).find("path")->is_null());

  // A link at the chosen path is never followed (where the system lets a test make one: Wine may not).
  std::error_code no_link;
  // The error_code overload reports failure without throwing, so systems that cannot make links
  // skip this part.
  std::filesystem::create_symlink(dir / "elsewhere.svg", dir / "link.svg", no_link);
  if (!no_link) {
    const std::uint64_t link = save(R"({"format":"svg"})");
    host.window.pending_dialog(std::optional<std::string>((dir / "link.svg").string()));
    EXPECT_EQ(*result(link).find("state")->as_string(), "failed");
    // The link's target never appears, so the write did not go through the link.
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.svg"));
  }

  // The user confirmed the overwrite: an existing file is replaced.
  { std::ofstream(dir / "old.svg") << "an older, longer file than the plot is, by far, by far, by far"; }
  const std::uint64_t replace = save(R"({"format":"svg"})");
  host.window.pending_dialog(std::optional<std::string>((dir / "old.svg").string()));
  EXPECT_EQ(*result(replace).find("state")->as_string(), "saved");
  // The old file is longer than the plot, so equality also shows that it was truncated, not partly
  // overwritten.
  EXPECT_EQ(read_file(dir / "old.svg"), host.buffers.plot.svg);

  // An unknown ticket is an error, as is a ticket given as a string instead of a number.
  const CommandResult unknown = host.call("get_save_result", R"({"ticket":999})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, "get_save_result: no save with ticket 999");
  EXPECT_FALSE(host.call("get_save_result", R"({"ticket":"1"})").ok);
}

// A refused get_plot also clears the last plot: the earlier SVG can no longer be saved.
TEST_F(SavePlot, ARefusedPlotLeavesNothingToSave) {
  plot("interval");
  host.state.capture->clear();
  const JsonValue refused = parsed(host.call("get_plot", interval_args));
  ASSERT_TRUE(refused.find("svg")->is_null());
  const CommandResult r = host.call("save_plot", R"({"format":"svg"})");
  EXPECT_EQ(r.error, "save_plot: there is no plot to save yet");
}

// This window overrides only position and scale, so it has the default save behaviour. The ticket
// is still issued, but it fails at once, with no pending_dialog call.
TEST_F(SavePlot, WithoutADialogTheTicketFailsAtOnce) {
  // A window without a dialog (the default): the ticket is answered, and says why.
  class NoDialog final : public WindowGeometry {
   public:
    Result<std::pair<std::int32_t, std::int32_t>> inner_position() override { return std::pair{0, 0}; }
    Result<double> scale_factor() override { return 1.0; }
  } window;
  plot("interval");
  const auto args = parse_json(R"({"format":"svg"})");
  std::string out;
  // route_command is called directly because the window here is not the Host's. Passing
  // host.buffers lets it find the plot drawn just before, and the reply is written into out.
  ASSERT_TRUE(route_command(host.state, window, "save_plot", args.value(), at_ms(1), host.buffers, out).ok());
  const JsonValue reply = parse_json(out).value();
  // The tickets live in host.state, so polling through host finds a ticket issued through the
  // other window.
  const JsonValue state = result(reply.find("ticket")->as_uint64().value());
  EXPECT_EQ(*state.find("state")->as_string(), "failed");
  EXPECT_EQ(*state.find("error")->as_string(), "the save dialog failed: this window has no save dialog");
}

// An empty date drops both the date and its dash from the name.
TEST(DefaultPlotFileName, TypeDateAndExtension) {
  EXPECT_EQ(default_plot_file_name(plot::PlotType::xyvelocity, "2026-01-02", "png"),
            "kestrav-xyvelocity-2026-01-02.png");
  EXPECT_EQ(default_plot_file_name(plot::PlotType::xy, "", "svg"), "kestrav-xy.svg");
}

// Only the standard alphabet with full padding is accepted. A missing pad, a misplaced pad,
// URL-safe letters, whitespace, NUL or non-zero leftover bits make decoding fail. An empty text
// decodes to no bytes, not to a failure.
TEST(Base64, StandardPaddedAlphabetOnly) {
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"empty", "", std::string()},
      {"RFC 4648 'f'", "Zg==", "f"},
      {"RFC 4648 'fo'", "Zm8=", "fo"},
      {"RFC 4648 'foo'", "Zm9v", "foo"},
      {"RFC 4648 'foobar'", "Zm9vYmFy", "foobar"},
      {"the high bytes", "/+8A", std::string("\xff\xef\x00", 3)},
      {"no padding", "Zg", std::nullopt},
      {"padding in the middle", "Zg==Zm9v", std::nullopt},
      {"three pads", "Z===", std::nullopt},
      {"URL-safe alphabet", "-_8A", std::nullopt},
      {"a line break", "Zm9v\nYmFy", std::nullopt},
      {"a space", "Zm9 ", std::nullopt},
      // Another encoder's text for the same byte, with bits after the byte set: not what a canvas writes.
      {"non-zero padding bits", "Zh==", std::nullopt},
      {"a NUL", std::string_view("Zm9\0", 4), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::vector<std::uint8_t>> decoded = decode_base64(c.text);
    // This is an ASSERT so that *c.bytes is only read when bytes are expected.
    ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
    if (decoded) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
    }
  }
}

}  // namespace
}  // namespace kestrav
