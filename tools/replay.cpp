// kestrav-cli replay: drives one capture store from a recorded session and prints what the page would get.
#include "replay.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "cli_commands.hpp"
#include "lib/commands.hpp"
#include "raw_input/windows_mouse_messages.hpp"
#include "session/session_reader.hpp"

namespace kestrav::cli {
namespace {

constexpr std::string_view help_text = R"(usage: kestrav-cli replay [FILE|-]

Drives one capture store from a recorded session and prints, for every "reading", the snapshot JSON the
page would receive, one line each. Reads standard input when FILE is '-' or absent.

The session is JSON Lines: one object per line; blank lines and lines starting with '#' are skipped (a
comment "# description: TEXT", which import writes, is the description export keeps).
Every object has "t", microseconds since the store was created (at t = 0), an integer that never
decreases from one line to the next, and "op", one of:

  {"t":0,"op":"move","x":100,"y":-20}                record_movement (32-bit signed x, y)
  {"t":0,"op":"press","button":"left"}               press_button: left, middle, right, x1 or x2
  {"t":0,"op":"release","button":"x2"}               release_button
  {"t":0,"op":"wheel","data":-240,"horizontal":false} record_wheel (data -32768..32767)
  {"t":0,"op":"report","at":0,"dx":3,"dy":-1}       record_report (one raw movement report) at "at" if
        given, else at t; "dx"/"dy" (optional) are the report's counts and change nothing
  {"t":0,"op":"hook","msg":513,"x":5,"y":6,"mouse_data":0}
        a low-level hook message (WM_* identifier; mouse_data is unsigned 32-bit, default 0)
  {"t":0,"op":"raw","button_flags":1024,"button_data":120,"last_x":1,"last_y":0}
        a raw mouse record (flags and data 0..65535, data read as signed 16-bit)
  {"t":0,"op":"clear"}                               clear
  {"t":0,"op":"set_enabled","enabled":false}         set_enabled, at "at" if given, else at t
  {"t":0,"op":"reading","window_x":0,"window_y":0,"scale_factor":1,"dpi":null,"dpi_connected":false,
   "coordinate_space":"physical"}
        a snapshot at "at" if given, else at t; the window, DPI and coordinate_space fields are optional
        (defaults shown; coordinate_space "sensor" for counts summed where no screen position exists)
  {"t":0,"op":"dropped","count":3}                   the capture backend counted 3 events the system dropped
                                                     (changes nothing here; counts are unsigned 64-bit)
  {"t":0,"op":"lost","count":12}                     the recording lost 12 operations before this line (its
                                                     writer fell behind): a warning on standard error, then
                                                     the replay goes on
  {"t":0,"op":"device","path":"/dev/input/event5","name":"Mouse","vendor_id":1133,"product_id":49277,
   "rules":"linux","link":{"bus":"usb","speed_mbps":12,"usb_version":"2.00","endpoint":"0x81","b_interval":1,
   "interval_us":1000,"scheduled_interval_us":1000,"ceiling_hz":1000}}
        a mouse as capture met it (prints nothing); every field but path is optional, rules is "linux" or
        "windows" (default linux), link is kestrav-cli devices' link member or null, and its three figures
        must follow from its speed and b_interval under those rules

"at" (optional, 0 up to the largest t) is the operation's own time where it differs from the line's t, which
stays in the order the store saw the operations (a device's stamp may come before a line already written).

The first line may be a header, at t 0, which prints nothing (kestrav --record writes one):
  {"t":0,"op":"header","version":"0.1.1","platform":"linux","capture":"evdev","clock":"monotonic",
   "time_source":"device","started":"2026-12-17T08:40:00.123Z"}
every field but t and op is an optional string; time_source is "device" (the device's own stamps) or
"delivery" (stamped on arrival).

kestrav --record FILE writes such a session as it happens; replaying it prints, line for line, the
snapshots the page received.

Any malformed line stops the replay with "replay: line N: <what is wrong>" on standard error and exit
status 2; the snapshots printed before it stay printed. So do a file that cannot be read ("replay: cannot
read FILE: <reason>") and an output that cannot be written ("replay: cannot write the output: <reason>").
A last line cut off as it was written (no line feed at its end, and not whole JSON: a full disk, a killed
recorder) is left out with "replay: line N: the recording ends mid-line; its last line is left out" on
standard error, and the replay ends well.
)";

// A geometry answer fixed by the session line.
class FixedWindow final : public WindowGeometry {
 public:
  FixedWindow(std::int32_t x, std::int32_t y, double scale) : m_x(x), m_y(y), m_scale(scale) {}
  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override { return std::pair{m_x, m_y}; }
  Result<double> scale_factor() override { return m_scale; }

 private:
  std::int32_t m_x, m_y;
  double m_scale;
};

TimePoint time_of(std::uint64_t us) {
  return TimePoint{} + std::chrono::microseconds(us);
}

// The session's operations on one capture store, at their times (the store was created at t = 0); a snapshot
// line to `out` per reading.
class StoreSink final : public session::OperationSink {
 public:
  StoreSink(std::ostream& out, std::ostream& err)
      : m_out(out),
        m_err(err),
        m_state{std::make_shared<CaptureState>(time_of(0)), std::make_shared<DpiState>()} {}

  Status move(const session::Place&, const session::Move& op) override {
    store().record_movement(op.x, op.y);
    return {};
  }
  Status button(const session::Place& place, const session::Button& op) override {
    const TimePoint at = time_of(place.own_time(op.at));
    op.pressed ? store().press_button(op.button, at) : store().release_button(op.button, at);
    return {};
  }
  Status wheel(const session::Place& place, const session::Wheel& op) override {
    const TimePoint at = time_of(place.own_time(op.at));
    op.horizontal ? input_horizontal_wheel(store(), op.data, at) : input_wheel(store(), op.data, at);
    return {};
  }
  Status report(const session::Place& place, const session::Report& op) override {
    store().record_report(time_of(place.own_time(op.at)));
    return {};
  }
  Status hook(const session::Place& place, const session::Hook& op) override {
    apply_hook_message(store(), op.msg, op.x, op.y, op.mouse_data.value_or(0), time_of(place.t));
    return {};
  }
  Status raw(const session::Place& place, const session::Raw& op) override {
    apply_raw_mouse(store(), op.button_flags, op.signed_button_data(), op.last_x, op.last_y,
                    time_of(place.t));
    return {};
  }
  Status clear(const session::Place&) override {
    clear_capture(m_state);
    return {};
  }
  Status set_enabled(const session::Place& place, const session::SetEnabled& op) override {
    set_capture_enabled(m_state, op.enabled, time_of(place.own_time(op.at)));
    return {};
  }
  Status reading(const session::Place& place, const session::Reading& op) override {
    store().set_coordinate_space(op.coordinate_space.value_or(CoordinateSpace::physical));
    m_state.dpi->set({op.dpi.value_or(std::nullopt), op.dpi_connected.value_or(false)});
    FixedWindow window(op.window_x.value_or(0), op.window_y.value_or(0), op.scale_factor.value_or(1.0));
    Status status = get_capture_snapshot(m_state, window, time_of(place.own_time(op.at)), m_buffers);
    if (!status) return status;
    m_out.write(m_buffers.json.data(), static_cast<std::streamsize>(m_buffers.json.size()));
    m_out.put('\n');
    return {};
  }
  void cut_off(std::uint64_t line) override { m_err << "replay: " << session::cut_off_text(line) << '\n'; }
  Status lost(const session::Place& place, const session::Lost& op) override {
    m_err << "replay: line " << place.line << ": " << op.count
          << (op.count == 1 ? " operation was" : " operations were")
          << " lost while recording; the snapshots after it may differ\n";
    return {};
  }

 private:
  CaptureState& store() { return *m_state.capture; }

  std::ostream& m_out;
  std::ostream& m_err;
  AppState m_state;
  SnapshotBuffers m_buffers;
};

}  // namespace

struct ReplaySession::Impl {
  Impl(std::ostream& out, std::ostream& err) : sink(out, err), reader(sink) {}
  StoreSink sink;
  session::SessionReader reader;
};

ReplaySession::ReplaySession(std::ostream& out, std::ostream& err)
    : m_impl(std::make_unique<Impl>(out, err)), m_out(out), m_err(err) {}
ReplaySession::~ReplaySession() = default;

bool ReplaySession::line(std::string_view text, std::uint64_t number) {
  const Status status = m_impl->reader.line(text, number);
  return status ? true : fail(number, status.error());
}

bool ReplaySession::fail(std::uint64_t number, std::string_view what) {
  m_out.flush();
  m_err << "replay: line " << number << ": " << what << '\n';
  return false;
}

bool ReplaySession::read(std::istream& in, std::string_view input_name) {
  const std::optional<session::SessionError> error = m_impl->reader.read(in);
  if (!error) return true;
  m_out.flush();
  m_err << "replay: " << session::error_text(*error, input_name) << '\n';
  return false;
}

int run_replay(std::istream& in, std::ostream& out, std::ostream& err, std::string_view input_name) {
  ReplaySession session(out, err);
  if (!session.read(in, input_name)) return 2;
  out.flush();
  return 0;
}

int replay_main(int argc, char** argv) {
  if (argc > 2) {
    std::fputs("usage: kestrav-cli replay [FILE|-]  (--help explains the format)\n", stderr);
    return 2;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fwrite(help_text.data(), 1, help_text.size(), stdout);
    return 0;
  }
  std::ios::sync_with_stdio(false);
  if (argc < 2 || std::strcmp(argv[1], "-") == 0) {
    return run_replay(std::cin, std::cout, std::cerr, "standard input");
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "replay: cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  return run_replay(file, std::cout, std::cerr, argv[1]);
}

}  // namespace kestrav::cli
