#!/usr/bin/env bash
# Windows program, idempotent: sources of hidapi and brotli from Debian's source packages, hidapi, brotli's
# decoder and GoogleTest cross-built with the MinGW-w64 toolchain into build/third_party/mingw, and a Wine
# prefix with the null graphics driver (no X server needed) in build/wine-prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
third=$root/build/third_party
prefix=$third/mingw
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(($(nproc) < 2 ? $(nproc) : 2))
mkdir -p "$third/src" "$third/build" "$prefix"

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi

# Earlier versions of this script added deb-src entries to the machine's own apt configuration, and could
# write a broken one (an entry whose "Types:" line was not its first lost its URL, and apt then refused
# every run). Take back what they wrote; nothing here touches the machine's apt configuration any more.
for old in /etc/apt/sources.list.d/kestrav-deb-src.sources /etc/apt/sources.list.d/kestrav-deb-src.list; do
  if [[ -e "$old" ]]; then
    echo "deps(windows): removing $old (written by an earlier version of this script)"
    "${sudo[@]}" rm -f "$old"
  fi
done

source "$root/scripts/lib/apt.sh"
apt_dir=$third/apt

# fetch_source PACKAGE: Debian's source package, unpacked once under build/third_party/src.
fetch_source() {
  fetch_source_package "$1" "$third/src" "$apt_dir"
}

# cross_build NAME SOURCE_DIR [CMAKE ARGS...]: configure, build and install once (stamp file).
cross_build() {
  local name=$1 src=$2
  shift 2
  local stamp=$prefix/.$name.done
  [[ -f "$stamp" ]] && return 0
  echo "deps(windows): building $name for MinGW-w64"
  cmake -S "$src" -B "$third/build/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$third/build/$name" -j "$jobs" >/dev/null
  cmake --install "$third/build/$name" >/dev/null
  touch "$stamp"
}

hidapi_src=$(fetch_source hidapi) || exit 1
cross_build hidapi "$hidapi_src" -DHIDAPI_WITH_TESTS=OFF -DHIDAPI_BUILD_HIDTEST=OFF

brotli_src=$(fetch_source brotli) || exit 1
cross_build brotli "$brotli_src" -DBROTLI_DISABLE_TESTS=ON
# brotli 1.0.9 installs DLLs with import libraries next to its static libraries, and its decoder's
# pkg-config file names only -lbrotlidec. Keep the static libraries under the plain names, so that -static
# links them into the executable, and name the common library the decoder needs.
for lib in brotlicommon brotlidec brotlienc; do
  if [[ -f "$prefix/lib/lib$lib-static.a" ]]; then
    cp -f "$prefix/lib/lib$lib-static.a" "$prefix/lib/lib$lib.a"
  fi
  rm -f "$prefix/lib/lib$lib.dll.a" "$prefix/bin/lib$lib.dll"
done
sed -i '/^Libs:/{/-lbrotlicommon/!s/-lbrotlidec$/-lbrotlidec -lbrotlicommon/}' "$prefix/lib/pkgconfig/libbrotlidec.pc"

cross_build googletest /usr/src/googletest -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON

# Wine prefix: created once, graphics through the null driver so that no display is needed.
export WINEPREFIX=$root/build/wine-prefix
export WINEDEBUG=-all
if [[ ! -f "$WINEPREFIX/.kestrav-ready" ]]; then
  echo "deps(windows): creating the Wine prefix"
  wineserver -k >/dev/null 2>&1 || true
  WINEDLLOVERRIDES="mscoree,mshtml=" /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.kestrav-ready"
fi
