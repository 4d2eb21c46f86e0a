// A session recording (`kestrav --record FILE`): every operation of the capture store and every reading, in
// the store's own order, written as session lines (session/session_format.hpp), so that
// `kestrav-cli replay FILE` prints exactly the snapshots the page received.
//
// Threads: the store calls the observer entry points under its lock, from the capture thread and the
// command thread; they only fill a slot of a bounded queue (no allocation, no system call, never a wait). The
// writer thread ("session-writer") empties the queue into the file. When the queue is full the operation is
// counted, and a "lost" line with the count goes before the next one that fits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "raw_input/capture_state.hpp"
#include "raw_input/capture_thread.hpp"
#include "session/session_format.hpp"
#include "util/output_file.hpp"
#include "util/result.hpp"
#include "util/worker.hpp"

namespace kestrav {

// What a snapshot takes from outside the store: the window and the DPI monitor's reading.
struct ReadingContext {
  std::int32_t window_x = 0;
  std::int32_t window_y = 0;
  double scale_factor = 1.0;
  std::optional<std::uint16_t> dpi;
  bool dpi_connected = false;
};

// `now` in whole microseconds since the store's start (rounded down). The times a recording holds are whole
// microseconds: a caller that hands the store such times gets the very same rate figures on replay.
TimePoint whole_microseconds(const CaptureState& store, TimePoint now) noexcept;

// "2026-12-17T08:40:00.123Z".
std::string utc_timestamp(std::chrono::system_clock::time_point time);

class SessionRecorder final : public CaptureObserver {
 public:
  using Clock = std::function<TimePoint()>;
  // One line for standard error, given without its line feed.
  using ErrorLine = std::function<void(std::string_view line)>;

  static constexpr std::size_t default_capacity = 16384;  // operations; about 1 MiB
  // How often the writer empties the queue: 16384 operations every 10 ms is far beyond any mouse.
  static constexpr std::chrono::milliseconds writer_interval{10};

  // Creates `path` new (create_output_file: a link is never followed; an existing file only with `replace`,
  // and only a regular one). `store_started` is the store's origin; `clock` is read for the operations that
  // carry no time of their own (moves, buttons, ...). Error: "cannot record to PATH: <why>".
  static Result<std::shared_ptr<SessionRecorder>> open(const std::string& path, bool replace,
                                                       TimePoint store_started, Clock clock,
                                                       ErrorLine error_line,
                                                       std::size_t capacity = default_capacity);
  ~SessionRecorder() override;
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // The header's fields, before the writer starts (the event-loop thread). Fields never set are left out.
  void set_version(std::string_view version);
  void set_capture(const CaptureChoice& choice);
  void set_started(std::chrono::system_clock::time_point started);

  // The command thread, just before take_reading: what the snapshot uses beside the store, for the reading
  // line that take_reading makes next.
  void note_reading(const ReadingContext& context) noexcept;

  // Any thread (the capture thread, as it opens a mouse): a "device" line, written after the operations
  // already queued, at the t of the line before it. At most 64 wait between writes; more are left out.
  void note_device(const session::Device& device);

  // CaptureObserver: under the store's lock.
  void moved(std::int32_t x, std::int32_t y) noexcept override;
  void button(MouseButton button, bool pressed, std::uint64_t at_us) noexcept override;
  void wheel(std::int16_t data, bool horizontal, std::uint64_t at_us) noexcept override;
  void report(std::uint64_t at_us, const MotionCounts* counts) noexcept override;
  void cleared() noexcept override;
  void enabled_set(bool enabled, std::uint64_t at_us) noexcept override;
  void reading_taken(std::uint64_t at_us, CoordinateSpace space) noexcept override;
  void dropped(std::uint64_t count) noexcept override;

  // Writes what the queue holds (the header first, once). The writer thread; or the host when no writer
  // runs. A write error is reported once through `error_line`; the queue is then emptied without writing.
  void write_pending();
  // After the writer has ended (or never started) and the store no longer calls this recorder: writes the
  // rest (and a "lost" line for operations lost at the end), flushes and closes the file. Idempotent.
  void finish();
  // On the thread that calls finish, after it (or instead of it, when the writer was left running): why the
  // file does not hold the whole session (a write failed, operations were lost, the file was never
  // finished), as one line for the user; nothing when it does.
  std::optional<std::string> incomplete() const;

  const std::string& path() const noexcept { return m_path; }

 private:
  enum class Op : std::uint8_t {
    move,
    press,
    release,
    wheel,
    report,
    clear,
    set_enabled,
    reading,
    dropped,
    lost
  };
  // One queued line. `own` is the operation's own time (report, set_enabled, reading) or the count (dropped,
  // lost); `x`, `y` the position, the report's counts, the wheel data (x) or the window position.
  struct Entry {
    std::uint64_t t = 0;
    std::uint64_t own = 0;
    double scale_factor = 1.0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t dpi = -1;  // -1: none
    Op op = Op::move;
    MouseButton button = MouseButton::left;
    bool flag = false;  // horizontal, enabled, counts known, DPI connected
    bool has_context = false;
    bool sensor = false;
  };
  SessionRecorder(std::string path, UniqueFile file, TimePoint store_started, Clock clock,
                  ErrorLine error_line, std::size_t capacity);
  std::uint64_t line_time(std::optional<std::uint64_t> own) noexcept;
  Entry entry(Op op, std::optional<std::uint64_t> own) noexcept;  // t set; `own` kept
  void push(const Entry& entry) noexcept;
  static session::Entry line_of(const Entry& entry);
  void append(const Entry& entry);  // the entry's line into the text, and what it says of losses
  void flush_text();
  void fail(int error_number);

  const std::string m_path;
  UniqueFile m_file;
  const TimePoint m_store_started;
  const Clock m_clock;
  const ErrorLine m_error_line;

  // The queue: a ring written by whoever holds the store's lock, read by the writer. The counters only grow.
  std::vector<Entry> m_ring;
  std::atomic<std::uint64_t> m_written{0};  // entries put in
  std::atomic<std::uint64_t> m_read{0};     // entries taken out
  // Producer side, under the store's lock.
  std::uint64_t m_last_t = 0;
  std::uint64_t m_lost = 0;
  // The command thread's.
  std::optional<ReadingContext> m_next_reading;

  // Writer side.
  session::Header m_header;
  bool m_header_written = false;
  std::uint64_t m_written_t = 0;  // the t of the last line made text (the writer's)
  std::mutex m_devices_mutex;
  std::vector<session::Device> m_devices;  // under m_devices_mutex
  bool m_failed = false;
  bool m_finished = false;
  std::string m_failure;              // the system's text of the write that failed
  std::uint64_t m_committed = 0;      // bytes in the file, all whole lines
  std::uint64_t m_lost_recorded = 0;  // operations the "lost" lines written so far count
  std::string m_text;
};

// Starts the writer thread "session-writer", which empties the recorder's queue every writer_interval until
// stopped, then once more. Error: "failed to start the session writer: " and the system's text.
Result<std::unique_ptr<Worker>> start_session_writer(std::shared_ptr<SessionRecorder> recorder);

}  // namespace kestrav
