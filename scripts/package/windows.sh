#!/usr/bin/env bash
# The Windows packages: cross-builds the `mingw` preset's kestrav_zip and kestrav_installer targets
# (kestrav-X.Y.Z-win64.zip and kestrav-X.Y.Z-setup.exe, made in build/mingw/package) and copies both into
# build/package, printing their paths and sizes. Needs what scripts/deps.sh installs (MinGW-w64, NSIS, the
# cross-built libraries).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

cmake --preset mingw >/dev/null
cmake --build --preset mingw -j 2 --target kestrav_zip kestrav_installer

# The project's version, as the build wrote it (from project(... VERSION ...) in the top CMakeLists).
version=$(cat build/mingw/kestrav-version.txt)
mkdir -p build/package
for artifact in "kestrav-$version-win64.zip" "kestrav-$version-setup.exe"; do
  if [[ ! -f "build/mingw/package/$artifact" ]]; then
    echo "package(windows): the build made no build/mingw/package/$artifact" >&2
    exit 1
  fi
  cp -f "build/mingw/package/$artifact" "build/package/$artifact"
  size=$(stat -c %s "build/package/$artifact")
  printf '%s  %d bytes (%s)\n' "$root/build/package/$artifact" "$size" "$(numfmt --to=iec-i --suffix=B "$size")"
done
