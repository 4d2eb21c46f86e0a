#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them; figures go to standard output (see docs/benchmarks.md).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKESTRAV_BUILD_TESTS=OFF -DKESTRAV_BUILD_APP=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" --target kestrav_capture_bench kestrav_snapshot_json_bench \
  kestrav_evdev_bench kestrav_command_path_bench kestrav_plot_bench
build/bench/bench/kestrav_capture_bench
build/bench/bench/kestrav_snapshot_json_bench
build/bench/bench/kestrav_evdev_bench
build/bench/bench/kestrav_command_path_bench
build/bench/bench/kestrav_plot_bench
