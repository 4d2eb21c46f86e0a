// Entry points of the tools of kestrav-cli; each takes its own argv with argv[0] the tool's name.
#pragma once

namespace kestrav::cli {

int replay_main(int argc, char** argv);

}  // namespace kestrav::cli

