// What kestrav-cli takes from its process before it does anything else.
#pragma once

namespace kestrav::cli {

// Windows: DLLs load from System32 only, so a hid.dll or cfgmgr32.dll beside the program (hidapi loads both
// by name for hid-list and dpi-monitor) is never loaded, even when it runs as administrator. Linux: nothing.
void harden_cli_process() noexcept;

}  // namespace kestrav::cli
