#!/usr/bin/env bash
# Builds the Debian package build/package/kestrav_X.Y.Z_<arch>.deb from a release build's `cmake --install`
# layout under /usr: dependencies computed from the binaries by dpkg-shlibdeps, the udev maintainer scripts,
# the copyright file and changelog, stripped binaries; then lintian reads it (an error fails the build).
#
#   scripts/package/deb.sh            (scripts/package.sh runs it; deps.sh has installed what it needs)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build/package-linux
out=$root/build/package
mkdir -p "$out"

# Debian's hardening flags (fortified functions, full RELRO with immediate binding, PIE, stack protector).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRAV_BUILD_APP=ON -DKESTRAV_BUILD_TESTS=OFF \
  -DKESTRAV_BUILD_BENCH=OFF \
  "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null
# The log keeps the compiler's output (GCC 12 warns falsely at -O2 in libstdc++'s inlined string code).
if ! cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1; then
  tail -50 "$build/build.log" >&2
  exit 1
fi
version=$(cat "$build/kestrav-version.txt")
arch=$(dpkg --print-architecture)
homepage=$(sed -n 's/^KESTRAV_HOMEPAGE:STRING=//p' "$build/CMakeCache.txt")
release_date=$(sed -n 's/^set(KESTRAV_RELEASE_DATE \([0-9-]*\))$/\1/p' CMakeLists.txt)

stage=$build/deb-root
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
doc=$stage/usr/share/doc/kestrav

# Debian keeps the licence in the copyright file; the README stays.
rm -f "$doc/LICENSE"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: kestrav"
  echo "Upstream-Contact: the Kestrav authors"
  echo
  echo "Files: *"
  echo "Copyright: 2026 the Kestrav authors"
  echo "License: Expat"
  echo
  echo "License: Expat"
  sed -n '/^Permission is hereby granted/,$p' LICENSE | sed -e 's/^$/./' -e 's/^/ /'
} >"$doc/copyright"
changelog=$build/changelog
{
  echo "kestrav ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- the Kestrav authors <kestrav@orvan.com>  $(date -R -u -d "$release_date 12:00")"
} >"$changelog"
gzip -9n -c "$changelog" >"$doc/changelog.gz"
gzip -9n "$doc/README.md" "$stage"/usr/share/man/man1/*.1

# Stripped as Debian ships binaries (the symbols stay in the build folder).
for binary in "$stage/usr/bin/kestrav" "$stage/usr/bin/kestrav-cli" "$stage/usr/lib/udev/kestrav-hid-id" \
  "$stage/usr/lib/udev/kestrav-seat-acl"; do
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$binary"
done

# dpkg-shlibdeps reads the package's name from debian/control in the folder it runs in.
shlib=$build/shlibdeps
rm -rf "$shlib" && mkdir -p "$shlib/debian"
printf 'Source: kestrav\n\nPackage: kestrav\nArchitecture: any\n' >"$shlib/debian/control"
depends=$(cd "$shlib" && dpkg-shlibdeps -O "$stage/usr/bin/kestrav" "$stage/usr/bin/kestrav-cli" \
  "$stage/usr/lib/udev/kestrav-hid-id" "$stage/usr/lib/udev/kestrav-seat-acl" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[[ -n "$depends" ]] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$stage/DEBIAN"
installed_size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@INSTALLED_SIZE@|$installed_size|" \
  -e "s|@DEPENDS@|$depends|" -e "s|@HOMEPAGE@|$homepage|" packaging/linux/debian/control.in >"$stage/DEBIAN/control"
install -m 755 packaging/linux/debian/postinst packaging/linux/debian/prerm packaging/linux/debian/postrm \
  "$stage/DEBIAN/"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
find "$stage" -type d -exec chmod 755 {} +

deb=$out/kestrav_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "package: $deb ($(du -h "$deb" | cut -f1))"

# lintian as root needs to be told that is intended; its exit status is non-zero on errors only.
lintian_args=(--fail-on error --display-info)
[[ $(id -u) -eq 0 ]] && lintian_args+=(--allow-root)
lintian "${lintian_args[@]}" "$deb" | tee "$out/lintian.txt"
echo "package: lintian passed (warnings and notes, if any, are above and in $out/lintian.txt)"
