/*
 * Gives the calling thread a name for debuggers through pthread_setname_np.
 */
#include <pthread.h>

#include "thread_name.hpp"

namespace kestrav {

void set_current_thread_name(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

}  // namespace kestrav
