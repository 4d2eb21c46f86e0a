// A session recorded from the Windows capture thread with injected input (SendInput, through the injector
// process), while a command thread takes snapshots as the page does. Writes the recording and the
// snapshots, one a line; record_session_check.cmake replays the recording with the kestrav-cli built for
// this machine and compares.
// Usage: kestrav_record_session RECORDING SNAPSHOTS. Exit code 0 when both were written.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "injection_plan.hpp"
#include "lib/commands.hpp"
#include "lib/session_recorder.hpp"
#include "raw_input/capture_thread.hpp"

namespace {

using namespace kestrav;

class FixedWindow final : public WindowGeometry {
 public:
  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override { return std::pair{120, 80}; }
  Result<double> scale_factor() override { return 1.25; }
};

int fail(const std::string& what) {
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: kestrav_record_session RECORDING SNAPSHOTS\n", stderr);
    return 2;
  }
  SetCursorPos(400, 300);
  auto store = std::make_shared<CaptureState>(CaptureClock::now());
  auto opened = SessionRecorder::open(
      argv[1], store->started(), CaptureClock::now,
      [](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); });
  if (!opened) return fail(opened.error());
  std::shared_ptr<SessionRecorder> recorder = std::move(opened).value();
  recorder->set_version("test");
  recorder->set_started(std::chrono::system_clock::now());
  store->set_observer(recorder.get());

  CaptureOptions options;
  options.chosen = [&recorder](const CaptureChoice& choice) { recorder->set_capture(choice); };
  auto capture = start_capture(store, options);
  if (!capture) return fail(capture.error());
  auto writer = start_session_writer(recorder);
  if (!writer) return fail(writer.error());
  // The hook and raw input are registered on the capture thread once it runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // The page's side: a snapshot every 5 ms, the capture switched on first as the page does.
  std::atomic<bool> stop{false};
  std::vector<std::string> snapshots;
  std::thread page([&] {
    AppState app{store, std::make_shared<DpiState>(), recorder};
    app.dpi->set({1600, true});
    FixedWindow window;
    SnapshotBuffers buffers;
    const auto now = [&store] { return whole_microseconds(*store, CaptureClock::now()); };
    route_command(app, window, "set_capture_enabled", R"({"enabled":true})", now(), buffers);
    while (!stop.load()) {
      const CommandResult result = route_command(app, window, "get_capture_snapshot", "{}", now(), buffers);
      if (result.ok) snapshots.emplace_back(result.json);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  int status = 0;
  for (const char* plan : {"buttons", "moves-1000", "wheels", "moves-2000"}) {
    if (wine_test::run_injector(plan) != 0) status = fail(std::string("the injector failed on ") + plan);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  page.join();

  if (!capture.value()->stop(std::chrono::seconds(2))) return fail("the capture thread did not stop");
  if (!writer.value()->stop(std::chrono::seconds(2))) return fail("the session writer did not stop");
  store->set_observer(nullptr);
  recorder->finish();

  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return fail(std::string("cannot write ") + argv[2]);
  for (const std::string& line : snapshots) std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
  std::printf("%zu snapshots\n", snapshots.size());
  return status;
}
