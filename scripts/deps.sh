#!/usr/bin/env bash
# Installs what the build and the tests need and is not on the machine yet: the Debian packages listed in
# scripts/packages/*.txt (one name per line, '#' starts a comment) and the npm packages of package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/apt.sh

want=()
for list in scripts/packages/*.txt; do
  while read -r pkg _; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    want+=("$pkg")
  done <"$list"
done

missing=()
for pkg in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  echo "deps: installing ${#missing[@]} Debian packages: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Further set-up steps of single areas (a source package, a Wine prefix, ...), each idempotent.
for step in scripts/deps.d/*.sh; do
  [[ -e "$step" ]] || continue
  bash "$step"
done

if [[ -f package-lock.json ]]; then
  if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then
    echo "deps: npm ci"
    # No package here needs its install scripts (playwright-core drives the machine's Chromium): none run.
    npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  fi
fi
