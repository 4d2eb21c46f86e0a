// Entry points of the tools of kestrav-cli; each takes its own argv with argv[0] the tool's name.
#pragma once

namespace kestrav::cli {

int replay_main(int argc, char** argv);

// Whole recordings: timing figures, MouseTester's log and a plain CSV (analyze.cpp, export.cpp, import.cpp).
int analyze_main(int argc, char** argv);
int export_main(int argc, char** argv);
int import_main(int argc, char** argv);
// CPI over a known distance (cpi.cpp).
int cpi_main(int argc, char** argv);
// A recording as an SVG plot (plot.cpp).
int plot_main(int argc, char** argv);

// HID tools (cli_hid.cpp).
int dpi_decode_main(int argc, char** argv);
int descriptor_main(int argc, char** argv);
int device_ids_main(int argc, char** argv);
int hid_list_main(int argc, char** argv);
int dpi_monitor_main(int argc, char** argv);

// Mouse nodes and their report intervals (linux_cli_evdev.cpp; win32_cli_evdev.cpp says "not available").
int devices_main(int argc, char** argv);
int measure_main(int argc, char** argv);

}  // namespace kestrav::cli
