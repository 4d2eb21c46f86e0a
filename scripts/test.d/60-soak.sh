#!/usr/bin/env bash
# A one-minute soak of the release program under Xvfb (bench/soak.sh): every injected move, click and
# notch counted once, memory steady, nothing unexpected on standard error, a clean shutdown.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec bash bench/soak.sh "${KESTRAV_SOAK_MINUTES:-1}"
