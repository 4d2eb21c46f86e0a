#include "lib/session_recorder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/commands.hpp"
#include "raw_input/pointer_input.hpp"

namespace kestrav {
namespace {

using std::chrono::microseconds;

const TimePoint origin{};

// A clock the test moves by hand.
struct FakeClock {
  TimePoint now = origin;
  SessionRecorder::Clock clock() {
    return [this] { return now; };
  }
};

class FixedWindow final : public WindowGeometry {
 public:
  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override { return std::pair{-8, 30}; }
  Result<double> scale_factor() override { return 1.25; }
};

std::filesystem::path temp_file(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         (name + "-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".jsonl");
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Recording {
  FakeClock clock;
  std::vector<std::string> errors;
  std::filesystem::path path;
  std::shared_ptr<SessionRecorder> recorder;

  explicit Recording(const std::string& name, std::size_t capacity = SessionRecorder::default_capacity)
      : path(temp_file(name)) {
    auto opened = SessionRecorder::open(
        path.string(), true, origin, clock.clock(),
        [this](std::string_view line) { errors.emplace_back(line); }, capacity);
    EXPECT_TRUE(opened.ok()) << opened.error();
    if (opened) recorder = std::move(opened).value();
  }
  ~Recording() { std::filesystem::remove(path); }

  // Every line after the header.
  std::vector<std::string> body() {
    recorder->finish();
    std::vector<std::string> lines = lines_of(path);
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }
};

// Each operation reaches the file as the store applied it, in its order, with the line time from the clock
// for operations without one and "at" only where an operation's own time differs from its line's.
TEST(SessionRecorder, WritesEveryStoreOperationInTheStoresOrder) {
  Recording rec("kestrav-rec-order");
  CaptureState store(origin);
  store.set_observer(rec.recorder.get());
  AppState app{std::shared_ptr<CaptureState>(&store, [](CaptureState*) {}), std::make_shared<DpiState>(),
               rec.recorder};
  app.dpi->set({800, true});
  FixedWindow window;
  SnapshotBuffers buffers;

  rec.clock.now = origin + microseconds(100);
  input_position(store, 10, 20);
  input_button(store, MouseButton::x2, ButtonAction::press, origin + microseconds(100));
  rec.clock.now = origin + microseconds(150);
  input_motion(store, 3, -1, origin + microseconds(140));  // a stamp before the previous line: at
  input_motion(store, 0, 0, origin + microseconds(150));   // moved nowhere: no report at all
  input_report(store, origin + microseconds(160));         // no counts (X11)
  input_wheel(store, -240, origin + microseconds(160));
  input_horizontal_wheel(store, 120, origin + microseconds(160));
  // Stamped before the previous line: its own time goes into "at".
  input_button(store, MouseButton::x2, ButtonAction::release, origin + microseconds(155));
  ASSERT_TRUE(get_capture_snapshot(app, window, origin + microseconds(170), buffers));
  rec.clock.now = origin + microseconds(400);
  clear_capture(app);
  set_capture_enabled(app, false, origin + microseconds(300));  // read before a later operation: at
  input_position(store, 1, 1);                                  // refused while off: not recorded
  input_report(store, origin + microseconds(410));              // likewise
  store.set_coordinate_space(CoordinateSpace::sensor);
  store.take_reading(origin + microseconds(420));  // no context noted: the store's part only
  store.set_observer(nullptr);
  input_position(store, 2, 2);  // detached

  const std::vector<std::string> expected = {
      R"({"t":100,"op":"move","x":10,"y":20})",
      R"({"t":100,"op":"press","button":"x2"})",
      R"({"t":140,"op":"report","dx":3,"dy":-1})",
      R"({"t":160,"op":"report"})",
      R"({"t":160,"op":"wheel","data":-240,"horizontal":false})",
      R"({"t":160,"op":"wheel","data":120,"horizontal":true})",
      R"({"t":160,"op":"release","button":"x2","at":155})",
      R"({"t":170,"op":"reading","window_x":-8,"window_y":30,"scale_factor":1.25,"dpi":800,"dpi_connected":true})",
      R"({"t":400,"op":"clear"})",
      R"({"t":400,"op":"set_enabled","at":300,"enabled":false})",
      R"({"t":420,"op":"reading","coordinate_space":"sensor"})",
  };
  EXPECT_EQ(rec.body(), expected);
  EXPECT_TRUE(rec.errors.empty());
}

TEST(SessionRecorder, AReportStampedBeforeThePreviousLineKeepsItsOwnTimeInAt) {
  Recording rec("kestrav-rec-at");
  CaptureState store(origin);
  store.set_observer(rec.recorder.get());
  rec.clock.now = origin + microseconds(500);
  input_position(store, 0, 0);
  input_motion(store, 1, 0, origin + microseconds(480));
  input_motion(store, 1, 0, origin + microseconds(520));
  rec.recorder->dropped(3);
  const std::vector<std::string> expected = {
      R"({"t":500,"op":"move","x":0,"y":0})",
      R"({"t":500,"op":"report","at":480,"dx":1,"dy":0})",
      R"({"t":520,"op":"report","dx":1,"dy":0})",
      R"({"t":520,"op":"dropped","count":3})",
  };
  EXPECT_EQ(rec.body(), expected);
}

// A mouse the capture opens is noted from its own thread: its line follows what was queued before, at the
// t of the line before it, so the file's t never decreases; a report stamped earlier still comes after it.
TEST(SessionRecorder, ADeviceLineFollowsTheQueuedOperationsAtTheirTime) {
  Recording rec("kestrav-rec-device");
  CaptureState store(origin);
  store.set_observer(rec.recorder.get());
  rec.clock.now = origin + microseconds(500);
  input_position(store, 0, 0);
  const session::Device mouse{"/dev/input/event5", "Kestrav test mouse", 1133, 49277,
                              usb_link::HostRules::linux_xhci,
                              std::optional<usb_link::LinkFacts>(usb_link::LinkFacts{
                                  usb_link::LinkKind::usb, {usb_link::UsbSpeed::full, 0x0200, 0x81, 1}})};
  rec.recorder->note_device(mouse);
  rec.recorder->write_pending();
  input_motion(store, 1, 0, origin + microseconds(450));
  rec.recorder->note_device(session::Device{"/dev/input/event6", {}, {}, {}, {}, {}});
  const std::vector<std::string> expected = {
      R"({"t":500,"op":"move","x":0,"y":0})",
      R"({"t":500,"op":"device","path":"/dev/input/event5","name":"Kestrav test mouse","vendor_id":1133,)"
      R"("product_id":49277,"rules":"linux","link":{"bus":"usb","speed_mbps":12,"usb_version":"2.00",)"
      R"("endpoint":"0x81","b_interval":1,"interval_us":1000,"scheduled_interval_us":1000,"ceiling_hz":1000}})",
      R"({"t":500,"op":"report","at":450,"dx":1,"dy":0})",
      R"({"t":500,"op":"device","path":"/dev/input/event6"})",
  };
  EXPECT_EQ(rec.body(), expected);
}

TEST(SessionRecorder, TheHeaderComesFirstWithTheCaptureChoice) {
  Recording rec("kestrav-rec-header");
  rec.recorder->set_version("0.1.1");
  rec.recorder->set_capture({"linux", "evdev", "monotonic", "device"});
  rec.recorder->set_started(std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::hours{8} +
                            std::chrono::minutes{40} + std::chrono::milliseconds{123});
  rec.recorder->moved(1, 2);
  rec.recorder->finish();
  const std::vector<std::string> expected = {
      R"({"t":0,"op":"header","version":"0.1.1","platform":"linux","capture":"evdev","clock":"monotonic",)"
      R"("time_source":"device","started":"2026-12-17T08:40:00.123Z"})",
      R"({"t":0,"op":"move","x":1,"y":2})",
  };
  EXPECT_EQ(lines_of(rec.path), expected);
}

TEST(SessionRecorder, UtcTimestampsHaveMillisecondsAndPaddedFields) {
  using namespace std::chrono;
  struct Case {
    system_clock::time_point time;
    std::string text;
  };
  const Case cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
      {sys_days{year{2026} / 1 / 2} + hours{3} + minutes{4} + seconds{5} + milliseconds{6},
       "2026-01-02T03:04:05.006Z"},
      {sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} + seconds{59} + microseconds{999'999},
       "1999-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utc_timestamp(c.time), c.text);
  }
}

// A full queue never blocks or allocates: the operations that do not fit are counted, and the count goes in
// a "lost" line before the next one that fits, or at the end of the file.
TEST(SessionRecorder, AFullQueueCountsLostOperationsAndSaysSoInTheFile) {
  Recording rec("kestrav-rec-lost", 4);
  CaptureState store(origin);
  store.set_observer(rec.recorder.get());
  for (std::int32_t x = 1; x <= 10; ++x) {
    rec.clock.now = origin + microseconds(x);
    input_position(store, x, 0);
  }
  rec.recorder->write_pending();  // the writer catches up
  rec.clock.now = origin + microseconds(11);
  input_position(store, 11, 0);
  input_position(store, 12, 0);
  input_position(store, 13, 0);
  input_position(store, 14, 0);  // with the lost line ahead of it, 12 to 14 fill the queue: 14 is lost
  store.set_observer(nullptr);

  const std::vector<std::string> expected = {
      R"({"t":1,"op":"move","x":1,"y":0})",   R"({"t":2,"op":"move","x":2,"y":0})",
      R"({"t":3,"op":"move","x":3,"y":0})",   R"({"t":4,"op":"move","x":4,"y":0})",
      R"({"t":11,"op":"lost","count":6})",    R"({"t":11,"op":"move","x":11,"y":0})",
      R"({"t":11,"op":"move","x":12,"y":0})", R"({"t":11,"op":"move","x":13,"y":0})",
      R"({"t":11,"op":"lost","count":1})",
  };
  EXPECT_EQ(rec.body(), expected);
  // The program says so as it ends, and exits with an error.
  EXPECT_EQ(
      rec.recorder->incomplete(),
      "the recording " + rec.path.string() +
          " is incomplete: 7 operations were lost (the writer fell behind); its \"lost\" lines say where");
}

TEST(SessionRecorder, AWholeRecordingIsCompleteOnlyOnceFinished) {
  Recording rec("kestrav-rec-complete");
  CaptureState store(origin);
  store.set_observer(rec.recorder.get());
  input_position(store, 1, 2);
  store.set_observer(nullptr);
  EXPECT_EQ(rec.recorder->incomplete(),
            "the recording " + rec.path.string() + " is incomplete: its writer did not stop in time");
  rec.recorder->finish();
  EXPECT_EQ(rec.recorder->incomplete(), std::nullopt);
}

TEST(SessionRecorder, APathThatCannotBeCreatedFailsTheOpen) {
  const std::string path = (temp_file("kestrav-rec-missing-dir") / "session.jsonl").string();
  auto opened = SessionRecorder::open(path, false, origin, [] { return origin; }, {});
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "cannot record to " + path + ": No such file or directory");
}

TEST(SessionRecorder, WholeMicrosecondsRoundDownFromTheStoresStart) {
  const TimePoint start = origin + std::chrono::nanoseconds(1'234);
  const CaptureState store(start);
  EXPECT_EQ(whole_microseconds(store, start + std::chrono::nanoseconds(5'999)), start + microseconds(5));
  EXPECT_EQ(whole_microseconds(store, start), start);
  EXPECT_EQ(whole_microseconds(store, origin), start) << "before the start: the start";
}

}  // namespace
}  // namespace kestrav
