// The DPI monitor's shared reading. The monitor is the only writer of `dpi` and `connected`; the host's
// close handler and the monitor's Worker (through request_stop) write `stop_requested`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace kestrav {

struct DpiReading {
  std::optional<std::uint16_t> dpi;  // the last DPI decoded; absent until one is
  bool connected = false;            // at least one vendor interface is open
  friend bool operator==(const DpiReading&, const DpiReading&) = default;
};

class DpiState {
 public:
  DpiReading read() const {
    std::lock_guard lock(m_mutex);
    return m_reading;
  }
  void set_dpi(std::optional<std::uint16_t> dpi) {
    std::lock_guard lock(m_mutex);
    m_reading.dpi = dpi;
  }
  void set_connected(bool connected) {
    std::lock_guard lock(m_mutex);
    m_reading.connected = connected;
  }
  void set(DpiReading reading) {
    std::lock_guard lock(m_mutex);
    m_reading = reading;
  }
  // Sets `connected` under one lock, making `dpi` absent when that changes it (a changed port set shows no
  // DPI until a report arrives).
  void update_connected(bool connected) {
    std::lock_guard lock(m_mutex);
    if (m_reading.connected != connected) m_reading.dpi.reset();
    m_reading.connected = connected;
  }

  // Read without a lock at the start of each monitor pass; no ordering with anything else is needed.
  std::atomic<bool> stop_requested{false};

  // Sets `stop_requested` and runs the wake the monitor registered, so that a wait of the monitor ends at
  // once instead of at its timeout. Any thread; blocks only for a short lock.
  void request_stop() {
    stop_requested.store(true, std::memory_order_relaxed);
    std::function<void()> wake;
    {
      std::lock_guard lock(m_wake_mutex);
      wake = m_wake;
    }
    if (wake) wake();
  }
  // The monitor thread registers how to end its waits (empty: nothing to wake). A stop requested before
  // the registration is seen by the monitor's next stop check, which comes after it.
  void set_stop_wake(std::function<void()> wake) {
    std::lock_guard lock(m_wake_mutex);
    m_wake = std::move(wake);
  }

 private:
  mutable std::mutex m_mutex;
  DpiReading m_reading;
  std::mutex m_wake_mutex;
  std::function<void()> m_wake;
};

inline DpiReading read_dpi_state(const DpiState& state) {
  return state.read();
}

}  // namespace kestrav
