// Whether standard error is a console, for the progress line (the C runtime's _isatty on Windows).
#include <io.h>

#include <cstdio>

#include "progress.hpp"

namespace kestrav::cli {

bool stderr_is_terminal() {
  return _isatty(_fileno(stderr)) != 0;
}

}  // namespace kestrav::cli
