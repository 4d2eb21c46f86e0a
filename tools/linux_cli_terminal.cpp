// Whether standard error is a terminal, for the progress line (POSIX).
#include <unistd.h>

#include "progress.hpp"

namespace kestrav::cli {

bool stderr_is_terminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace kestrav::cli
