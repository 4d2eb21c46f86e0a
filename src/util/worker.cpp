#include "util/worker.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "util/thread.hpp"

namespace kestrav {
namespace {

// Shared with the thread, so a thread left running past its stop still has somewhere to say it ended.
struct Completion {
  std::mutex mutex;
  std::condition_variable ended_signal;
  bool ended = false;
};

class ThreadWorker final : public Worker {
 public:
  ThreadWorker(std::thread thread, std::shared_ptr<Completion> completion, std::function<void()> request_stop)
      : m_thread(std::move(thread)),
        m_completion(std::move(completion)),
        m_request_stop(std::move(request_stop)) {}
  ThreadWorker(const ThreadWorker&) = delete;
  ThreadWorker& operator=(const ThreadWorker&) = delete;
  ~ThreadWorker() override {
    // A worker dropped without stop() must not end the process through std::thread's destructor.
    if (m_thread.joinable()) stop(std::chrono::milliseconds{0});
  }

  bool stop(std::chrono::milliseconds timeout) noexcept override {
    if (!m_thread.joinable()) return true;
    if (m_request_stop) m_request_stop();
    bool ended = false;
    {
      std::unique_lock lock(m_completion->mutex);
      ended = m_completion->ended_signal.wait_for(lock, timeout, [&] { return m_completion->ended; });
    }
    if (ended) {
      m_thread.join();
    } else {
      m_thread.detach();
    }
    return ended;
  }

 private:
  std::thread m_thread;
  std::shared_ptr<Completion> m_completion;
  std::function<void()> m_request_stop;
};

}  // namespace

Result<std::unique_ptr<Worker>> start_worker(const char* thread_name, std::function<void()> body,
                                             std::function<void()> request_stop) {
  auto completion = std::make_shared<Completion>();
  std::thread thread;
  try {
    thread = std::thread([name = std::string(thread_name), body = std::move(body), completion] {
      set_current_thread_name(name.c_str());
      body();
      const std::lock_guard lock(completion->mutex);
      completion->ended = true;
      completion->ended_signal.notify_all();
    });
  } catch (const std::system_error& error) {
    return Error{error.code().message()};
  }
  return std::unique_ptr<Worker>(
      std::make_unique<ThreadWorker>(std::move(thread), std::move(completion), std::move(request_stop)));
}

}  // namespace kestrav
