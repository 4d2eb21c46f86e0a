#!/usr/bin/env bash
# The soak (bench/soak/soak.mjs) on the release program: bench/soak.sh [MINUTES] (default 10). Builds what
# it needs in build/soak, runs, prints the figures as JSON on the last line; exit status 1 when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
build=build/soak
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRAV_BUILD_APP=ON -DKESTRAV_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target kestrav kestrav-xtest-inject -j 2 >/dev/null
KESTRAV_BIN=$PWD/$build/kestrav KESTRAV_XTEST_INJECT=$PWD/$build/tests/display/kestrav-xtest-inject \
  node bench/soak/soak.mjs "$minutes"
