#!/usr/bin/env bash
# npm for the page's tests. The machines' Node.js packages bring npm with them; a Debian nodejs does not, and
# then Debian's npm package is the one to add. Installing that beside a Node.js that has npm would conflict.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/apt.sh
if ! command -v npm >/dev/null 2>&1; then
  echo "deps: installing npm"
  apt_get install -y -qq --no-install-recommends npm >/dev/null
fi
