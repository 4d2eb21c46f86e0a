/*
 * Records the session's operations to a file through a fixed ring of Entry slots. Callers queue
 * operations with noexcept methods (moved, button, wheel, report, and so on), each stamped with a
 * t that never decreases. A writer thread started by start_session_writer drains the ring with
 * write_pending, which turns entries into session lines, adds waiting device lines and writes the
 * text in chunks. When the ring is full, operations are counted and later written as one lost
 * line, just before the next operation that fits. A failed write cuts the file back to its last
 * whole line and stops further writing while capture goes on. finish writes the rest and closes
 * the file, and incomplete tells why a recording is partial.
 */
#include "lib/session_recorder.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

#include "util/output_file.hpp"

namespace kestrav {
namespace {

using std::chrono::microseconds;

// Text is handed to the file in pieces of about this size.
constexpr std::size_t write_chunk = 64 * 1024;

// A header field: left out when the host never said it.
void set_field(std::optional<std::string>& field, std::string_view text) {
  // An empty text resets the field, so the header leaves it out.
  if (text.empty()) {
    field.reset();
  } else {
    field = std::string(text);
  }
}

void append_two_digits(std::string& out, unsigned value) {
  // The % 10 keeps only the last two digits of values above 99.
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

TimePoint whole_microseconds(const CaptureState& store, TimePoint now) noexcept {
  // Times at or before the store's start give the start itself. Later times are truncated to whole
  // µs after it, so start + 1234.7 µs gives start + 1234 µs.
  if (now <= store.started()) return store.started();
  return store.started() + std::chrono::floor<microseconds>(now - store.started());
}

std::string utc_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds toward the past, so times before the epoch still give correct fields.
  const auto millis = floor<milliseconds>(time);
  const auto day = floor<days>(millis);
  const year_month_day date{day};
  const hh_mm_ss clock{millis - day};
  // The year is not padded.
  std::string out = std::to_string(static_cast<int>(date.year()));
  out += '-';
  append_two_digits(out, static_cast<unsigned>(date.month()));
  out += '-';
  append_two_digits(out, static_cast<unsigned>(date.day()));
  out += 'T';
  append_two_digits(out, static_cast<unsigned>(clock.hours().count()));
  out += ':';
  append_two_digits(out, static_cast<unsigned>(clock.minutes().count()));
  out += ':';
  append_two_digits(out, static_cast<unsigned>(clock.seconds().count()));
  out += '.';
  const auto ms = static_cast<unsigned>(clock.subseconds().count());
  // Hundreds digit first, then the last two, so 56 ms is written as "056".
  out += static_cast<char>('0' + ms / 100);
  append_two_digits(out, ms);
  out += 'Z';
  return out;
}

Result<std::shared_ptr<SessionRecorder>> SessionRecorder::open(const std::string& path, bool replace,
                                                               TimePoint store_started, Clock clock,
                                                               ErrorLine error_line, std::size_t capacity) {
  Result<UniqueFile> file = create_output_file(path, replace);
  if (!file) {
    std::string error = "cannot record to " + path + ": " + file.error();
    // The hint is added only when the error text is exactly "it exists already".
    if (file.error() == "it exists already") error += " (--force replaces it)";
    return Error{std::move(error)};
  }
  // The capacity is at least 2, because push writes a lost count only together with the operation
  // that follows it.
  return std::shared_ptr<SessionRecorder>(new SessionRecorder(path, std::move(file).value(), store_started,
                                                              std::move(clock), std::move(error_line),
                                                              std::max<std::size_t>(capacity, 2)));
}

SessionRecorder::SessionRecorder(std::string path, UniqueFile file, TimePoint store_started, Clock clock,
                                 ErrorLine error_line, std::size_t capacity)
    : m_path(std::move(path)),
      m_file(std::move(file)),
      m_store_started(store_started),
      m_clock(std::move(clock)),
      m_error_line(std::move(error_line)),
      m_ring(capacity) {
  // Flushing happens only once the text reaches write_chunk, so the extra room holds the line that
  // crosses it without reallocating.
  m_text.reserve(write_chunk + 512);
}

SessionRecorder::~SessionRecorder() {
  // finish returns at once if the file is already closed, so an earlier finish makes this a no-op.
  finish();
}

void SessionRecorder::set_version(std::string_view version) {
  set_field(m_header.version, version);
}

void SessionRecorder::set_capture(const CaptureChoice& choice) {
  set_field(m_header.platform, choice.platform);
  set_field(m_header.capture, choice.backend);
  set_field(m_header.clock, choice.clock);
  m_header.time_source = session::time_source_named(choice.time_source);
}

void SessionRecorder::set_started(std::chrono::system_clock::time_point started) {
  set_field(m_header.started, utc_timestamp(started));
}

void SessionRecorder::note_reading(const ReadingContext& context) noexcept {
  // Applies only to the next reading_taken, which clears it.
  m_next_reading = context;
}

// The line's t: the operation's own time, or the clock's for one without; never before the previous line's.
std::uint64_t SessionRecorder::line_time(std::optional<std::uint64_t> own) noexcept {
  std::uint64_t t = 0;
  if (own) {
    t = *own;
  } else {
    const TimePoint now = m_clock();
    if (now > m_store_started) {
      t = static_cast<std::uint64_t>(std::chrono::duration_cast<microseconds>(now - m_store_started).count());
    }
  }
  // Example: after a line at t 500, an operation whose own time is 480 gets t 500 and keeps 480 as
  // its own time, which line_of writes as "at".
  m_last_t = std::max(m_last_t, t);
  return m_last_t;
}

void SessionRecorder::push(const Entry& entry) noexcept {
  const std::uint64_t written = m_written.load(std::memory_order_relaxed);
  // written and read only increase, so their difference is the number of queued entries, and room
  // is the number of free slots.
  std::uint64_t room = m_ring.size() - (written - m_read.load(std::memory_order_acquire));
  std::uint64_t next = written;
  if (m_lost > 0) {
    // The count goes first, and only together with the operation that follows it.
    if (room < 2) {
      ++m_lost;
      return;
    }
    Entry& lost = m_ring[next++ % m_ring.size()];
    lost = Entry{};
    lost.op = Op::lost;
    lost.t = entry.t;
    // The lost line takes the operation's t, so t still never decreases.
    lost.own = std::exchange(m_lost, 0);
    --room;
  }
  if (room == 0) {
    ++m_lost;
    return;
  }
  m_ring[next++ % m_ring.size()] = entry;
  // One release store publishes the lost entry and its operation together, so the writer never
  // sees one without the other.
  m_written.store(next, std::memory_order_release);
}

SessionRecorder::Entry SessionRecorder::entry(Op op, std::optional<std::uint64_t> own) noexcept {
  Entry e;
  e.op = op;
  e.t = line_time(own);
  // 0 means no own time; line_of compares own with t to decide whether to write "at".
  e.own = own.value_or(0);
  return e;
}

void SessionRecorder::moved(std::int32_t x, std::int32_t y) noexcept {
  Entry e = entry(Op::move, std::nullopt);
  e.x = x;
  e.y = y;
  push(e);
}

void SessionRecorder::button(MouseButton button, bool pressed, std::uint64_t at_us) noexcept {
  Entry e = entry(pressed ? Op::press : Op::release, at_us);
  e.button = button;
  push(e);
}

void SessionRecorder::wheel(std::int16_t data, bool horizontal, std::uint64_t at_us) noexcept {
  Entry e = entry(Op::wheel, at_us);
  e.x = data;
  e.flag = horizontal;
  push(e);
}

void SessionRecorder::report(std::uint64_t at_us, const MotionCounts* counts) noexcept {
  Entry e = entry(Op::report, at_us);
  if (counts != nullptr) {
    e.flag = true;
    e.x = counts->dx;
    e.y = counts->dy;
  }
  push(e);
}

void SessionRecorder::cleared() noexcept {
  push(entry(Op::clear, std::nullopt));
}

void SessionRecorder::enabled_set(bool enabled, std::uint64_t at_us) noexcept {
  Entry e = entry(Op::set_enabled, at_us);
  e.flag = enabled;
  push(e);
}

void SessionRecorder::reading_taken(std::uint64_t at_us, CoordinateSpace space) noexcept {
  Entry e = entry(Op::reading, at_us);
  e.sensor = space == CoordinateSpace::sensor;
  if (m_next_reading) {
    e.has_context = true;
    e.x = m_next_reading->window_x;
    e.y = m_next_reading->window_y;
    e.scale_factor = m_next_reading->scale_factor;
    // -1 marks an unknown DPI; line_of writes it as a null dpi.
    e.dpi = m_next_reading->dpi ? *m_next_reading->dpi : -1;
    e.flag = m_next_reading->dpi_connected;
    m_next_reading.reset();
  }
  push(e);
}

void SessionRecorder::dropped(std::uint64_t count) noexcept {
  Entry e = entry(Op::dropped, std::nullopt);
  e.own = count;
  push(e);
}

// The queued operation as a line of the session format.
session::Entry SessionRecorder::line_of(const Entry& e) {
  // The operation's own time, where it is not the line's.
  const std::optional<std::uint64_t> at = e.own == e.t ? std::nullopt : std::optional(e.own);
  switch (e.op) {
    case Op::move:
      return {e.t, session::Move{e.x, e.y}};
    case Op::press:
    case Op::release:
      return {e.t, session::Button{e.button, e.op == Op::press, at}};
    case Op::wheel:
      return {e.t, session::Wheel{static_cast<std::int16_t>(e.x), e.flag, at}};
    case Op::report:
      if (!e.flag) return {e.t, session::Report{at, std::nullopt, std::nullopt}};
      return {e.t, session::Report{at, e.x, e.y}};
    case Op::clear:
      return {e.t, session::Clear{}};
    case Op::set_enabled:
      return {e.t, session::SetEnabled{at, e.flag}};
    case Op::reading: {
      session::Reading reading;
      reading.at = at;
      if (e.has_context) {
        reading.window_x = e.x;
        reading.window_y = e.y;
        reading.scale_factor = e.scale_factor;
        reading.dpi.emplace();  // null: no DPI known
        if (e.dpi >= 0) *reading.dpi = static_cast<std::uint16_t>(e.dpi);
        reading.dpi_connected = e.flag;
      }
      // Physical is the default, left out.
      if (e.sensor) reading.coordinate_space = CoordinateSpace::sensor;
      return {e.t, reading};
    }
    case Op::dropped:
      return {e.t, session::Dropped{e.own}};
    case Op::lost:
      break;
  }
  // Op::lost, and any value outside the cases, ends here as a Lost line.
  return {e.t, session::Lost{e.own}};
}

void SessionRecorder::fail(int error_number) {
  // Only the first failure is kept and reported.
  if (m_failed) return;
  m_failed = true;
  m_failure = std::strerror(error_number);
  if (m_error_line) m_error_line("recording to " + m_path + " failed: " + m_failure + "; capture goes on");
}

void SessionRecorder::flush_text() {
  if (!m_failed && m_file && !m_text.empty()) {
    // Cleared so that a write that fails without setting errno is reported as EIO.
    errno = 0;
    // The stream is unbuffered: what fwrite says it wrote is in the file.
    const std::size_t written = std::fwrite(m_text.data(), 1, m_text.size(), m_file.get());
    if (written == m_text.size()) {
      m_committed += written;
    } else {
      const int error_number = errno ? errno : EIO;
      // A line cut by the failed write would end the file mid-line: the file goes back to the end of its
      // last whole line (the text holds whole lines only).
      const std::size_t last_line_feed = std::string_view(m_text.data(), written).rfind('\n');
      // Example: text "ab\ncd\nef\n" of which 5 bytes were written ("ab\ncd") has its last line
      // feed at 2, so 3 bytes are committed and the file is cut there.
      m_committed += last_line_feed == std::string_view::npos ? 0 : last_line_feed + 1;
      const bool cut = cut_output_file(m_file.get(), m_committed);
      fail(error_number);
      if (!cut && m_error_line)
        m_error_line("cannot cut " + m_path + " back to its last whole line: " + std::strerror(errno));
    }
  }
  // Cleared even after a failure, so text never piles up once writing has stopped.
  m_text.clear();
}

void SessionRecorder::append(const Entry& entry) {
  // Lost counts are tallied even after a failure, so incomplete can still report them.
  if (entry.op == Op::lost) m_lost_recorded += entry.own;
  m_written_t = std::max(m_written_t, entry.t);
  if (!m_failed) session::append_session_line(m_text, line_of(entry));
}

void SessionRecorder::note_device(const session::Device& device) {
  // Devices beyond 64 waiting are dropped without a line.
  constexpr std::size_t max_waiting = 64;
  const std::lock_guard lock(m_devices_mutex);
  if (m_devices.size() < max_waiting) m_devices.push_back(device);
}

void SessionRecorder::write_pending() {
  if (!m_file) return;
  if (!m_header_written) {
    // The header is written once, as the first line, at t 0; set_version, set_capture and
    // set_started must be called before this first write for their fields to appear.
    session::append_session_line(m_text, {0, m_header});
    m_header_written = true;
  }
  const std::uint64_t written = m_written.load(std::memory_order_acquire);
  std::uint64_t read = m_read.load(std::memory_order_relaxed);
  // Slots are addressed by the count modulo the ring size.
  while (read != written) {
    append(m_ring[read % m_ring.size()]);
    // The slot is free once its line is text.
    m_read.store(++read, std::memory_order_release);
    // Flushing in mid-drain keeps the text near one chunk, even for a large backlog.
    if (m_text.size() >= write_chunk) flush_text();
  }
  // The devices met since the last write, at the t of the line before: an operation queued later never has
  // an earlier t than that, so the file's t still never decreases.
  std::vector<session::Device> devices;
  {
    const std::lock_guard lock(m_devices_mutex);
    devices.swap(m_devices);
  }
  for (session::Device& device : devices) {
    if (!m_failed) session::append_session_line(m_text, {m_written_t, std::move(device)});
  }
  flush_text();
  if (!m_failed) {
    errno = 0;
    // fflush errors are reported like write errors.
    if (std::fflush(m_file.get()) != 0) fail(errno ? errno : EIO);
  }
}

void SessionRecorder::finish() {
  if (!m_file) return;
  write_pending();
  // A count left by the last push has no operation after it to carry it, so finish writes it here
  // at the latest t.
  if (m_lost > 0) {
    Entry lost;
    lost.op = Op::lost;
    lost.t = m_last_t;
    lost.own = std::exchange(m_lost, 0);
    append(lost);
    flush_text();
  }
  errno = 0;
  // release empties m_file, so a second finish returns at its first check.
  const bool closed = std::fclose(m_file.release()) == 0;
  if (!closed) fail(errno ? errno : EIO);
  // Set even when the close failed; incomplete then reports the failure.
  m_finished = true;
}

std::optional<std::string> SessionRecorder::incomplete() const {
  // Never finished: the writer did not stop in time and may still be writing (nothing else is read then).
  if (!m_finished) return "the recording " + m_path + " is incomplete: its writer did not stop in time";
  if (m_failed) {
    return "the recording " + m_path + " is incomplete: writing it failed (" + m_failure +
           "); it ends at the last whole line written before";
  }
  // Reached only after a finish without any write failure.
  if (m_lost_recorded > 0) {
    return "the recording " + m_path + " is incomplete: " + std::to_string(m_lost_recorded) +
           (m_lost_recorded == 1 ? " operation was" : " operations were") +
           " lost (the writer fell behind); its \"lost\" lines say where";
  }
  return std::nullopt;
}

Result<std::unique_ptr<Worker>> start_session_writer(std::shared_ptr<SessionRecorder> recorder) {
  struct Signal {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
  };
  // Shared between the writer's loop and the stop function.
  auto signal = std::make_shared<Signal>();
  Result<std::unique_ptr<Worker>> worker = start_worker(
      "session-writer",
      [recorder = std::move(recorder), signal] {
        for (;;) {
          recorder->write_pending();
          std::unique_lock lock(signal->mutex);
          // The predicate is checked before waiting, so a stop set before the wait is not missed;
          // otherwise the loop wakes every writer_interval to drain the ring.
          if (signal->wake.wait_for(lock, SessionRecorder::writer_interval, [&] { return signal->stop; }))
            break;
        }
        // A last drain after stop writes what was queued before it.
        recorder->write_pending();
      },
      [signal] {
        const std::lock_guard lock(signal->mutex);
        signal->stop = true;
        signal->wake.notify_all();
      });
  if (!worker) return Error{"failed to start the session writer: " + worker.error()};
  return worker;
}

}  // namespace kestrav
