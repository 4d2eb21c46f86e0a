// Names the calling thread for debuggers and process listings (platform file chosen by CMake).
#pragma once

namespace kestrav {

// `name` has at most 15 characters (the Linux limit).
void set_current_thread_name(const char* name);

}  // namespace kestrav
