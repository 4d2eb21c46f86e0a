#!/usr/bin/env bash
# Every libFuzzer target, briefly, from its seed corpus (scripts/fuzz.sh; the repository's corpus is only
# read). Longer runs by hand: scripts/fuzz.sh [SECONDS].
set -euo pipefail
cd "$(dirname "$0")/../.."
exec bash scripts/fuzz.sh --scratch "${KESTRAV_FUZZ_SECONDS:-20}"
