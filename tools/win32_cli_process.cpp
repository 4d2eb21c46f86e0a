#include <windows.h>

#include "cli_process.hpp"

namespace kestrav::cli {

void harden_cli_process() noexcept {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace kestrav::cli
