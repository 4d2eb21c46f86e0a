// The capture thread "raw-input-capture": the platform's pointer sources feeding the one CaptureState
// through the neutral pointer interface (pointer_input.hpp). Implemented once per platform
// (win32_capture_thread.cpp; linux_capture_thread.cpp over the X and evdev sources); null_capture.hpp is
// the backend without a source.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <optional>
#include <string_view>

#include "raw_input/capture_state.hpp"
#include "util/result.hpp"
#include "util/worker.hpp"

namespace kestrav {

// The store the hook procedure reaches; null until start_capture stores it, never cleared.
extern std::atomic<CaptureState*> hook_capture_state;

// Where the pointer is read from, chosen at start (--capture). Linux: `evdev` reads the mouse nodes with the
// kernel's stamps (positions still from X under X11), `x11` reads the X server only, `automatic` takes evdev
// when a mouse node is readable and X11 otherwise. Windows has one backend, raw input with the hook, which
// `automatic` selects.
enum class CaptureBackend : std::uint8_t { automatic, evdev, x11 };

// The backend a --capture value names ("auto", "evdev", "x11"); nothing for any other text.
inline std::optional<CaptureBackend> parse_capture_backend(std::string_view text) noexcept {
  if (text == "auto") return CaptureBackend::automatic;
  if (text == "evdev") return CaptureBackend::evdev;
  if (text == "x11") return CaptureBackend::x11;
  return std::nullopt;
}

// What start_capture chose, in the words of a session recording's header.
struct CaptureChoice {
  std::string_view platform;     // "linux", "windows"
  std::string_view backend;      // "evdev", "x11", "raw_input"
  std::string_view clock;        // the clock of the report times: "monotonic", "realtime", "qpc"
  std::string_view time_source;  // "device" (the kernel's stamps), "delivery" (stamped on arrival)
};

struct CaptureOptions {
  CaptureBackend backend = CaptureBackend::automatic;
  // One line for standard error (given without its line feed): why the backend is not the best one this
  // machine could have, and what fixes it. Written from the calling thread during start_capture. May be
  // empty.
  std::function<void(std::string_view line)> notice;
  // Told once what was chosen, on the calling thread, before the capture thread starts. May be empty.
  std::function<void(const CaptureChoice& choice)> chosen = nullptr;
  // Told of each mouse the capture opens, by its path, on the capture thread (Linux's evdev nodes; Windows
  // reads every mouse without opening one). May be empty.
  std::function<void(const std::string& path)> device_opened = nullptr;
};

// Stores the hook pointer, chooses the sources (options), then starts the thread. The thread ends by itself
// when the platform's capture cannot be set up at all (the store then stays empty); its Worker's stop() wakes
// it from its wait (at once on Windows, within one 4 ms wait on Linux), lets it release what it holds and
// joins it. Failures: "failed to spawn capture thread: " and the system's text; a backend this platform does
// not have ("--capture evdev is available on Linux only").
Result<std::unique_ptr<Worker>> start_capture(std::shared_ptr<CaptureState> store,
                                              const CaptureOptions& options = {});

}  // namespace kestrav
