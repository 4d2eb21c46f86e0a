#!/usr/bin/env bash
# Builds and runs every test: installs what is missing, then runs each step of scripts/test.d in order.
# Any failing step fails the whole run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
for step in scripts/test.d/*.sh; do
  echo "==> ${step##*/}"
  bash "$step"
done
echo "all tests passed"
