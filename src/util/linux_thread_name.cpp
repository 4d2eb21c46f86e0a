#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "util/thread.hpp"

namespace kestrav {

void set_current_thread_name(const char* name) {
  // NOTE: pthread_setname_np refuses (ERANGE) a name over 15 characters instead of cutting it.
  const std::string cut(name, std::min<std::size_t>(std::strlen(name), 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace kestrav
