// The page's snapshot call from the message text to the reply text, for a full point queue (8192 points):
// the bridge parses the call once and the command writes its JSON into the reply buffer the window reuses,
// against the text round trip the host used before (the bridge wrote `args` back to text, the command
// table parsed it again, the host copied the command's text into a new string, and the bridge built the
// envelope around it by concatenation). Besides the time, each run counts the bytes memcpy/memmove moved
// and the bytes allocated per call; the copy into the web view's own string, the same for both, is not
// part of either.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "copy_counter.h"
#include "hid_dpi/dpi_state.hpp"
#include "lib/commands.hpp"
#include "shell/bridge.hpp"

namespace {

// Bytes allocated while counting is on (this program only: operator new is replaceable).
bool g_count_allocations = false;
std::uint64_t g_allocated = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (g_count_allocations) g_allocated += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace kestrav {
namespace {

constexpr std::string_view snapshot_call = R"({"id":7,"command":"get_capture_snapshot","args":{}})";
constexpr shell::Origin origin{"kestrav", "app"};
constexpr shell::MessageSource page{"kestrav://app/index.html", true};

class FixedWindow final : public WindowGeometry {
 public:
  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override {
    return std::pair<std::int32_t, std::int32_t>{320, 157};
  }
  Result<double> scale_factor() override { return 1.25; }
};

struct Host {
  TimePoint started = CaptureClock::now();
  AppState state{std::make_shared<CaptureState>(started), std::make_shared<DpiState>()};
  FixedWindow window;
  SnapshotBuffers buffers;

  // A full queue: 8192 points, as after ~1 s at 8 kHz without a poll.
  void fill() {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(CaptureState::max_pending_points); ++i) {
      state.capture->record_movement(812 + i % 1000, 440 - i % 700);
    }
  }
};

// One call the way the host answers it now.
std::string_view parsed_once(Host& host, std::string& reply) {
  const shell::BridgeCall call = [&host](std::string_view command, const JsonValue& args, std::string& out) {
    return route_command(host.state, host.window, command, args, host.started, host.buffers, out);
  };
  return shell::handle_bridge_message(origin, page, snapshot_call, call, reply).reply;
}

// One call the way the host answered it before: kept here as the alternative the figures are measured
// against.
std::string text_round_trip(Host& host) {
  const Result<JsonValue> message = parse_json(snapshot_call);
  const std::int64_t id = *message.value().find("id")->as_int64();
  // The call's `args` ({}) written back to text, and that text parsed again by the command table.
  const std::string args_json = "{}";
  const Result<JsonValue> args = parse_json(args_json);
  benchmark::DoNotOptimize(args.ok());
  if (!get_capture_snapshot(host.state, host.window, host.started, host.buffers).ok()) return {};
  const std::string command_reply(host.buffers.json);  // the host's copy of the command's text
  return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":" + command_reply + "}";
}

template <class Call>
void measure(benchmark::State& state, Host& host, Call&& call) {
  std::uint64_t copied = 0, allocated = 0, reply_bytes = 0, calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    host.fill();
    g_allocated = 0;
    g_count_allocations = true;
    copy_counter_start();
    state.ResumeTiming();
    reply_bytes = call();
    state.PauseTiming();
    copied += copy_counter_stop();
    g_count_allocations = false;
    allocated += g_allocated;
    ++calls;
    state.ResumeTiming();
  }
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
  state.counters["copied_bytes_per_call"] = static_cast<double>(copied) / static_cast<double>(calls);
  state.counters["allocated_bytes_per_call"] = static_cast<double>(allocated) / static_cast<double>(calls);
}

void BM_SnapshotCallParsedOnce(benchmark::State& state) {
  Host host;
  std::string reply;
  // Once before timing: the reply buffer and the spare points reach their size, as after the first polls.
  host.fill();
  (void)parsed_once(host, reply);
  measure(state, host, [&] { return parsed_once(host, reply).size(); });
}

void BM_SnapshotCallTextRoundTrip(benchmark::State& state) {
  Host host;
  host.fill();
  (void)text_round_trip(host);
  measure(state, host, [&] {
    const std::string reply = text_round_trip(host);
    benchmark::DoNotOptimize(reply.data());
    return reply.size();
  });
}

BENCHMARK(BM_SnapshotCallParsedOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCallTextRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrav
