#include "raw_input/null_capture.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace kestrav {
namespace {

struct StopSignal {
  std::mutex mutex;
  std::condition_variable wake;
  bool requested = false;
};

}  // namespace

Result<std::unique_ptr<Worker>> start_null_capture(std::shared_ptr<CaptureState> store) {
  auto signal = std::make_shared<StopSignal>();
  Result<std::unique_ptr<Worker>> worker = start_worker(
      "null-capture",
      [store = std::move(store), signal]() mutable {
        {
          std::unique_lock lock(signal->mutex);
          signal->wake.wait(lock, [&] { return signal->requested; });
        }
        store.reset();  // released before the thread reports its end, as a real backend's thread does
      },
      [signal] {
        const std::lock_guard lock(signal->mutex);
        signal->requested = true;
        signal->wake.notify_all();
      });
  if (!worker) return Error{"failed to spawn capture thread: " + worker.error()};
  return worker;
}

}  // namespace kestrav
