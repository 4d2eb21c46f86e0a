#include "cli_process.hpp"

namespace kestrav::cli {

// The dynamic loader finds libraries through the system's paths only; nothing is loaded by name at run time.
void harden_cli_process() noexcept {}

}  // namespace kestrav::cli
