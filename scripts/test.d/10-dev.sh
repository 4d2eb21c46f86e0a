#!/usr/bin/env bash
# Debug build with warnings as errors and standard-library assertions; every ctest label.
set -euo pipefail
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
ctest --preset dev -j "$(nproc)"
