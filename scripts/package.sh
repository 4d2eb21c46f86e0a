#!/usr/bin/env bash
# Makes Kestrav's installable artifacts in build/package/, installing what is missing first:
#   kestrav_X.Y.Z_<arch>.deb      the Debian package (scripts/package/deb.sh)
#   kestrav-X.Y.Z-win64.zip       the portable Windows program   (scripts/package/windows.sh)
#   kestrav-X.Y.Z-setup.exe       the Windows installer          (scripts/package/windows.sh)
# The version is the CMake project's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/package/deb.sh
bash scripts/package/windows.sh
echo "package: artifacts in build/package:"
ls -l build/package | grep -E '\.(deb|zip|exe)$'
