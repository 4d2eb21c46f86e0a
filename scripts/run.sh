#!/usr/bin/env bash
# Builds Kestrav and runs it. Until the desktop window lands, this replays the bundled example session
# through kestrav-cli and prints the snapshots the page would receive.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kestrav-cli
build/release/tools/kestrav-cli replay examples/session.jsonl
