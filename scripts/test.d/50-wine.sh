#!/usr/bin/env bash
# Windows program: cross-build the `mingw` preset (kestrav.exe, kestrav-cli.exe, the Wine test programs) and
# run the tests labelled `wine` under Wine with its null graphics driver (no X server).
set -euo pipefail
cd "$(dirname "$0")/../.."
export WINEPREFIX=$PWD/build/wine-prefix
export WINEDEBUG=-all
wine64=/usr/lib/wine/wine64
export WINELOADER=$wine64

# NOTE: a wineserver started by the first test inherits ctest's output pipes and keeps them open, and ctest
# then waits for it forever. Start it first, detached from our stdio, and warm the prefix up with one program.
wineserver -p </dev/null >/dev/null 2>&1 || true  # exits 2 when one is already running
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
"$wine64" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true

cmake --preset mingw >/dev/null
cmake --build --preset mingw -j 2
# The recording test replays the Windows program's recording with the kestrav-cli of this machine.
cmake --preset dev >/dev/null
cmake --build --preset dev -j 2 --target kestrav-cli
# The first program that opens a window starts Wine's desktop process (explorer.exe), which would inherit
# ctest's pipes as well: open one here, detached.
"$wine64" build/mingw/tests/wine/kestrav_wine_unit_tests.exe --gtest_filter='RegisterRawMouse.*' \
  </dev/null >/dev/null 2>&1 || true
ctest --preset mingw --timeout 300
