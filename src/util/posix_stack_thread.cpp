// POSIX threads (also provided by MinGW-w64's posix thread model).
#include <pthread.h>

#include "util/thread.hpp"

namespace kestrav {

namespace {
// The entry function pthread_create needs: it calls the std::function whose address came in as the
// thread argument.
void* thread_body(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
}
}  // namespace

bool run_on_stack_thread(std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return false;
  }
  pthread_t thread{};
  // The body is passed by address and not copied. The address stays valid because the join below
  // returns only after the thread has ended. The attributes are destroyed whether or not creation
  // succeeded.
  const bool created =
      pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
      pthread_create(&thread, &attributes, thread_body, const_cast<std::function<void()>*>(&body)) == 0;
  pthread_attr_destroy(&attributes);
  if (created) {
    pthread_join(thread, nullptr);
  }
  return created;
}

}  // namespace kestrav
