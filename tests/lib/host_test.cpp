#include "lib/host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "hid_dpi/dpi_state.hpp"
#include "raw_input/capture_state.hpp"
#include "raw_input/null_capture.hpp"
#include "raw_input/pointer_input.hpp"
#include "shell/null_shell.hpp"

namespace kestrav {
namespace {

using std::chrono::milliseconds;

// A store with something in it: a pending point and a press.
void fill(CaptureState& capture) {
  capture.press_button(MouseButton::left, capture.started());
  capture.record_movement(10, 20);
}

TEST(MainWindowEvent, CloseRequestStopsRecordingAndTheMonitor) {
  const TimePoint start{};
  CaptureState capture(start);
  DpiState dpi;
  fill(capture);

  on_main_window_event({shell::WindowEventKind::close_requested}, capture, dpi, start + milliseconds(5));

  EXPECT_FALSE(capture.capture_enabled());
  EXPECT_TRUE(dpi.stop_requested.load());
  const CaptureReading reading = capture.take_reading(start + milliseconds(10));
  EXPECT_TRUE(reading.points.empty());
  EXPECT_EQ(reading.metrics.button_counts.left_down, 0U);
  EXPECT_FALSE(reading.active);
  // Recording stays off: movement after the close adds no point.
  capture.record_movement(30, 40);
  EXPECT_TRUE(capture.take_reading(start + milliseconds(20)).points.empty());
}

TEST(MainWindowEvent, OtherEventsChangeNothing) {
  const shell::WindowEventKind kinds[] = {shell::WindowEventKind::destroyed, shell::WindowEventKind::moved,
                                          shell::WindowEventKind::resized,
                                          shell::WindowEventKind::focus_changed};
  for (const auto kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    const TimePoint start{};
    CaptureState capture(start);
    DpiState dpi;
    fill(capture);
    on_main_window_event({kind}, capture, dpi, start + milliseconds(5));
    EXPECT_TRUE(capture.capture_enabled());
    EXPECT_FALSE(dpi.stop_requested.load());
    const CaptureReading reading = capture.take_reading(start + milliseconds(10));
    EXPECT_EQ(reading.points.size(), 1U);
    EXPECT_EQ(reading.metrics.button_counts.left_down, 1U);
  }
}

// What a fake worker saw when the host stopped it.
struct WorkerRecord {
  bool started = false;
  int stops = 0;
  std::chrono::milliseconds stop_wait{0};
  bool recording_at_stop = true;       // the capture store's switch when stop() was called
  bool monitor_asked_at_stop = false;  // DpiState::stop_requested when stop() was called
};

// A worker without a thread: stop() records the stores' state at that moment and answers `ends`.
class FakeWorker final : public Worker {
 public:
  // `dpi` is read at stop time: the capture worker starts before the host hands out the DpiState, so this
  // refers to the HostRun's slot for it, which outlives the worker.
  FakeWorker(WorkerRecord& record, std::shared_ptr<CaptureState> capture,
             const std::shared_ptr<DpiState>& dpi, bool ends)
      : m_record(record), m_capture(std::move(capture)), m_dpi(dpi), m_ends(ends) {
    m_record.started = true;
  }
  bool stop(std::chrono::milliseconds timeout) noexcept override {
    ++m_record.stops;
    m_record.stop_wait = timeout;
    m_record.recording_at_stop = m_capture->capture_enabled();
    m_record.monitor_asked_at_stop = m_dpi->stop_requested.load();
    return m_ends;
  }

 private:
  WorkerRecord& m_record;
  std::shared_ptr<CaptureState> m_capture;
  const std::shared_ptr<DpiState>& m_dpi;
  bool m_ends;
};

// run_host with the null shell and fake workers; `script` plays the user and the page.
struct HostRun {
  bool null_capture = false;  // the real null capture backend (a thread) instead of a fake worker
  bool capture_fails = false;
  bool monitor_fails = false;
  bool capture_ends = true;
  bool monitor_ends = true;
  shell::NullShellScript script;
  std::vector<std::string> args;  // after the program name

  WorkerRecord capture;
  std::shared_ptr<CaptureState> given_store;      // the store start_capture was given
  std::optional<CaptureBackend> capture_backend;  // what start_capture was asked for
  bool capture_notice = false;                    // start_capture writes a notice line
  WorkerRecord monitor;
  std::vector<std::string> lines;
  std::string output;  // standard output
  std::vector<std::string> replies;
  bool closed_state_checked = false;

  HostExit run() {
    std::shared_ptr<CaptureState> seen_capture;
    HostServices services;
    services.start_capture = [&](std::shared_ptr<CaptureState> store,
                                 const CaptureOptions& options) -> Result<std::unique_ptr<Worker>> {
      seen_capture = store;
      given_store = store;
      capture_backend = options.backend;
      if (capture_notice && options.notice) options.notice("capture notice");
      if (null_capture) return start_null_capture(store);
      if (capture_fails) return Error{"failed to spawn capture thread: no threads today"};
      if (options.chosen) options.chosen({"linux", "x11", "monotonic", "delivery"});
      return std::unique_ptr<Worker>(std::make_unique<FakeWorker>(capture, store, m_dpi, capture_ends));
    };
    services.start_dpi_monitor = [&](std::shared_ptr<DpiState> dpi) -> Result<std::unique_ptr<Worker>> {
      m_dpi = dpi;
      if (monitor_fails) return Error{"failed to start HID DPI monitor: no threads today"};
      return std::unique_ptr<Worker>(
          std::make_unique<FakeWorker>(monitor, seen_capture, m_dpi, monitor_ends));
    };
    services.run_shell = [this](shell::ShellOptions options) {
      return shell::run_null_shell(std::move(options), script);
    };
    services.error_line = [this](std::string_view line) { lines.emplace_back(line); };
    services.output_text = [this](std::string_view text) { output += text; };
    std::vector<std::string> words{"kestrav"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return run_host(static_cast<int>(words.size()), argv.data(), services);
  }

 private:
  std::shared_ptr<DpiState> m_dpi = std::make_shared<DpiState>();
};

// Plays the page's first command, then the user's close button.
void use_then_close(shell::NullShellDriver& driver) {
  EXPECT_EQ(driver.send("main", R"({"id":1,"command":"set_capture_enabled","args":{"enabled":true}})").reply,
            R"({"id":1,"ok":true,"value":null})");
  driver.close("main");
}

TEST(RunHost, ACloseRequestStopsRecordingThenStopsAndJoinsBothWorkersAndExitsZero) {
  HostRun host;
  host.script = use_then_close;
  const HostExit exit = host.run();
  EXPECT_EQ(exit.code, 0);
  EXPECT_FALSE(exit.threads_left_running);
  EXPECT_TRUE(host.lines.empty()) << host.lines.front();
  for (const WorkerRecord* worker : {&host.capture, &host.monitor}) {
    SCOPED_TRACE(worker == &host.capture ? "capture" : "monitor");
    EXPECT_TRUE(worker->started);
    EXPECT_EQ(worker->stops, 1);
    EXPECT_EQ(worker->stop_wait, worker_stop_wait);
    EXPECT_FALSE(worker->recording_at_stop) << "recording is off before any worker is stopped";
    EXPECT_TRUE(worker->monitor_asked_at_stop);
  }
}

TEST(RunHost, FailuresAndStuckWorkersStillEndInOneOrderlyShutdown) {
  struct Case {
    const char* name;
    bool capture_fails = false;
    bool monitor_fails = false;
    bool capture_ends = true;
    bool monitor_ends = true;
    bool runtime_fails = false;
    int code = 0;
    bool left_running = false;
    std::vector<std::string> lines;
    bool capture_started = true;
    bool monitor_started = true;
  };
  const std::vector<Case> cases = {
      {.name = "the capture thread cannot start: the monitor is never started",
       .capture_fails = true,
       .code = 101,
       .lines = {"error while running Kestrav: failed to spawn capture thread: no threads today"},
       .capture_started = false,
       .monitor_started = false},
      {.name = "the monitor cannot start: the capture thread is stopped and joined",
       .monitor_fails = true,
       .code = 101,
       .lines = {"error while running Kestrav: failed to start HID DPI monitor: no threads today"},
       .monitor_started = false},
      {.name = "the runtime fails while running",
       .runtime_fails = true,
       .code = 101,
       .lines = {"error while running Kestrav: the WebView2 runtime went away"}},
      {.name = "the monitor is blocked in a device call",
       .monitor_ends = false,
       .left_running = true,
       .lines =
           {"[HID DPI] monitor did not stop within 2 s (a device call is blocking); exiting without waiting "
            "for it"}},
      {.name = "the capture thread does not end",
       .capture_ends = false,
       .left_running = true,
       .lines = {"capture thread did not stop within 2 s; exiting without waiting for it"}},
      {.name = "neither ends and the runtime failed",
       .capture_ends = false,
       .monitor_ends = false,
       .runtime_fails = true,
       .code = 101,
       .left_running = true,
       .lines =
           {"capture thread did not stop within 2 s; exiting without waiting for it",
            "[HID DPI] monitor did not stop within 2 s (a device call is blocking); exiting without waiting "
            "for it",
            "error while running Kestrav: the WebView2 runtime went away"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun host;
    host.capture_fails = c.capture_fails;
    host.monitor_fails = c.monitor_fails;
    host.capture_ends = c.capture_ends;
    host.monitor_ends = c.monitor_ends;
    host.script = [&c](shell::NullShellDriver& driver) {
      if (c.runtime_fails) {
        driver.fail("the WebView2 runtime went away");
      } else {
        driver.close("main");
      }
    };
    const HostExit exit = host.run();
    EXPECT_EQ(exit.code, c.code);
    EXPECT_EQ(exit.threads_left_running, c.left_running);
    EXPECT_EQ(host.lines, c.lines);
    EXPECT_EQ(host.capture.started, c.capture_started);
    EXPECT_EQ(host.monitor.started, c.monitor_started);
    // Every worker that started was told to stop once, after recording was switched off.
    for (const WorkerRecord* worker : {&host.capture, &host.monitor}) {
      EXPECT_EQ(worker->stops, worker->started ? 1 : 0);
      if (worker->started) {
        EXPECT_FALSE(worker->recording_at_stop);
        EXPECT_TRUE(worker->monitor_asked_at_stop);
      }
    }
  }
}

// The whole program's path with real threads where no device is needed: the null shell plays the page and
// the user, the null capture backend runs its thread, and the close joins it.
TEST(RunHost, RunsWithTheNullShellAndTheNullCaptureBackend) {
  HostRun host;
  host.null_capture = true;
  std::string snapshot;
  host.script = [&snapshot](shell::NullShellDriver& driver) {
    driver.send("main", R"({"id":1,"command":"set_capture_enabled","args":{"enabled":true}})");
    snapshot = driver.send("main", R"({"id":2,"command":"get_capture_snapshot","args":{}})").reply;
    driver.close("main");
  };
  const HostExit exit = host.run();
  EXPECT_EQ(exit.code, 0);
  EXPECT_FALSE(exit.threads_left_running) << "the null capture thread was joined";
  EXPECT_TRUE(host.lines.empty());
  EXPECT_TRUE(snapshot.starts_with(R"({"id":2,"ok":true,"value":{"points":[])")) << snapshot;
  EXPECT_TRUE(snapshot.ends_with(R"("coordinate_space":"physical"}})")) << snapshot;
  EXPECT_EQ(host.monitor.stops, 1);
}

// The backend choice reaches start_capture, whose notice line goes to standard error. A usage error (an
// option or value the program does not know, a missing value) is refused with status 2 before any window
// or thread, naming it (made printable); a recording that cannot be made fails the start (101).
TEST(RunHost, CaptureChoiceReachesTheBackendAndABadOneFailsTheStart) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::optional<CaptureBackend> backend;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{}, 0, CaptureBackend::automatic, {"capture notice"}},
      {{"--capture", "evdev"}, 0, CaptureBackend::evdev, {"capture notice"}},
      {{"--capture=x11", "--automation"}, 0, CaptureBackend::x11, {"capture notice"}},
      {{"--capture", "auto"}, 0, CaptureBackend::automatic, {"capture notice"}},
      {{"--capture", "wayland\x1b[2J"},
       2,
       std::nullopt,
       {"unknown capture backend \"wayland\\u001b[2J\": use --capture auto, evdev or x11"}},
      {{"--capture"}, 2, std::nullopt, {"--capture needs a value: auto, evdev or x11"}},
      {{"--record"}, 2, std::nullopt, {"--record needs a file name"}},
      {{"--record="}, 2, std::nullopt, {"--record needs a file name"}},
      {{"--automation", "--fullscreen"},
       2,
       std::nullopt,
       {"unknown option \"--fullscreen\"; kestrav --help lists the options"}},
      {{"session.jsonl"},
       2,
       std::nullopt,
       {"unknown option \"session.jsonl\"; kestrav --help lists the options"}},
      {{"--force"}, 2, std::nullopt, {"--force goes with --record FILE"}},
      {{"--record", "/nonexistent-kestrav-dir/session.jsonl"},
       101,
       std::nullopt,
       {"cannot record to /nonexistent-kestrav-dir/session.jsonl: No such file or directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args.front() + " ...");
    HostRun host;
    host.args = c.args;
    host.capture_notice = true;
    host.script = [](shell::NullShellDriver& driver) { driver.close("main"); };
    const HostExit exit = host.run();
    EXPECT_EQ(exit.code, c.code);
    EXPECT_EQ(host.capture_backend, c.backend);
    EXPECT_EQ(host.lines, c.lines);
  }
}

TEST(RunHost, VersionAndHelpAnswerBeforeAnythingStarts) {
  for (const char* option : {"--version", "--help"}) {
    SCOPED_TRACE(option);
    HostRun host;
    host.args = {option, "--no-such-option"};
    const HostExit exit = host.run();
    EXPECT_EQ(exit.code, 0);
    EXPECT_FALSE(host.capture.started) << "no thread, no window";
    EXPECT_TRUE(host.lines.empty());
    if (std::string_view(option) == "--version") {
      EXPECT_EQ(host.output, "Kestrav " KESTRAV_VERSION "\n");
    } else {
      for (const char* listed : {"--capture", "--record", "--automation", "--version", "--help"}) {
        EXPECT_NE(host.output.find(listed), std::string::npos) << listed;
      }
    }
  }
}

// The recorded file's lines with every time replaced by T, so that they compare exactly.
std::vector<std::string> recorded_lines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  const std::regex times(R"re("(t|at)":[0-9]+)re");
  const std::regex started(
      R"re("started":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z")re");
  for (std::string line; std::getline(in, line);) {
    line = std::regex_replace(std::regex_replace(line, times, "\"$1\":T"), started, "\"started\":S");
    lines.push_back(line);
  }
  return lines;
}

// --record FILE: a header naming what start_capture chose, then every operation and reading from the first
// command to the shutdown; the file is complete whether the shell closed or the setup failed.
TEST(RunHost, RecordWritesTheSessionOnEveryPathOut) {
  const auto path = std::filesystem::temp_directory_path() / "kestrav-host-record-test.jsonl";
  std::filesystem::remove(path);
  const std::string header =
      R"({"t":T,"op":"header","version":"0.1.1","platform":"linux","capture":"x11","clock":"monotonic",)"
      R"("time_source":"delivery","started":S})";
  {
    HostRun host;
    host.args = {"--record=" + path.string()};
    host.script = [&host](shell::NullShellDriver& driver) {
      driver.send("main", R"({"id":1,"command":"set_capture_enabled","args":{"enabled":true}})");
      input_position(*host.given_store, 5, 6);
      driver.send("main", R"({"id":2,"command":"get_capture_snapshot","args":{}})");
      driver.close("main");
    };
    const HostExit exit = host.run();
    EXPECT_EQ(exit.code, 0);
    EXPECT_TRUE(host.lines.empty());
    const std::vector<std::string> expected = {
        header,
        R"({"t":T,"op":"set_enabled","enabled":true})",
        R"({"t":T,"op":"move","x":5,"y":6})",
        R"({"t":T,"op":"reading","window_x":0,"window_y":0,"scale_factor":1,"dpi":null,"dpi_connected":false})",
        R"({"t":T,"op":"set_enabled","enabled":false})",  // the close request
        R"({"t":T,"op":"set_enabled","enabled":false})",  // the shutdown
    };
    EXPECT_EQ(recorded_lines(path), expected);
  }
  {
    HostRun host;
    host.args = {"--record", path.string(), "--force"};  // the first run's file is replaced
    host.capture_fails = true;
    host.script = [](shell::NullShellDriver& driver) { driver.close("main"); };
    EXPECT_EQ(host.run().code, 101);
    const std::vector<std::string> expected = {R"({"t":T,"op":"header","version":"0.1.1","started":S})",
                                               R"({"t":T,"op":"set_enabled","enabled":false})"};
    EXPECT_EQ(recorded_lines(path), expected) << "no capture choice was made";
  }
  std::filesystem::remove(path);
}

// Found by trying it: --record followed a link at the path and cut its target to nothing, and wrote over any
// existing file. Now an existing file is kept unless --force is given, and a link is never followed.
TEST(RunHost, RecordNeverWritesOverAFileUnaskedNorThroughALink) {
  const auto folder = std::filesystem::temp_directory_path() / "kestrav-host-record-links";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto kept = folder / "kept.txt";
  const auto link = folder / "link.jsonl";
  std::ofstream(kept) << "precious\n";
  std::filesystem::create_symlink(kept, link);
  const auto content = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"--record", kept.string()},
       101,
       {"cannot record to " + kept.string() + ": it exists already (--force replaces it)"}},
      {{"--record", link.string()},
       101,
       {"cannot record to " + link.string() + ": it exists already (--force replaces it)"}},
      {{"--record", link.string(), "--force"}, 101, {"cannot record to " + link.string() + ": it is a link"}},
      {{"--force", "--record", folder.string()},
       101,
       {"cannot record to " + folder.string() + ": Is a directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    HostRun host;
    host.args = c.args;
    host.script = [](shell::NullShellDriver& driver) { driver.close("main"); };
    EXPECT_EQ(host.run().code, c.code);
    EXPECT_EQ(host.lines, c.lines);
    EXPECT_EQ(content(kept), "precious\n");
  }
  // Asked to, it replaces the regular file with the recording.
  HostRun host;
  host.args = {"--force", "--record=" + kept.string()};
  host.script = [](shell::NullShellDriver& driver) { driver.close("main"); };
  EXPECT_EQ(host.run().code, 0);
  EXPECT_EQ(content(kept).rfind(R"({"t":0,"op":"header")", 0), 0U) << content(kept);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrav
