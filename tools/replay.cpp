#include "cli_commands.hpp"
namespace kestrav::cli {
int replay_main(int, char**) { return 2; }
}  // namespace kestrav::cli
