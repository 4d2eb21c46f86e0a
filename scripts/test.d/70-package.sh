#!/usr/bin/env bash
# The installable artifacts: scripts/package.sh makes all three (the installer's own test runs under Wine, in
# the wine step's suite). The Debian package is then installed on this machine with apt-get, used from the
# installed files, and removed, which must leave nothing of it behind.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/package.sh

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
version=$(cat build/package-linux/kestrav-version.txt)
deb=$PWD/build/package/kestrav_${version}_$(dpkg --print-architecture).deb
fail() {
  echo "package check: $*" >&2
  exit 1
}

if dpkg-query -W -f='${Status}' kestrav 2>/dev/null | grep -q 'install ok'; then
  fail "a kestrav package is installed on this machine already; remove it first (apt-get remove kestrav)"
fi
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$')
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
removed=0
cleanup() { ((removed)) || "${sudo[@]}" apt-get remove --purge -y -qq kestrav >/dev/null 2>&1 || true; }
trap cleanup EXIT

[[ $(command -v kestrav) == /usr/bin/kestrav ]] || fail "kestrav is not on PATH from /usr/bin"
[[ $(kestrav --version) == "Kestrav $version" ]] || fail "kestrav --version says: $(kestrav --version)"
[[ $(kestrav-cli --version) == "Kestrav $version" ]] || fail "kestrav-cli --version says: $(kestrav-cli --version)"
example=/usr/share/doc/kestrav/examples/session.jsonl
replayed=$(kestrav-cli replay "$example")
[[ "$replayed" == "$(build/package-linux/tools/kestrav-cli replay examples/session.jsonl)" ]] ||
  fail "the installed kestrav-cli replays the bundled example differently from the build's"
[[ -n "$replayed" ]] || fail "the replay of the bundled example printed nothing"
for file in /usr/lib/udev/kestrav-hid-id /usr/lib/udev/kestrav-seat-acl /usr/lib/systemd/system/kestrav-seat-acl.service \
  /usr/lib/udev/rules.d/70-kestrav-hidraw.rules \
  /usr/lib/udev/rules.d/70-kestrav-mouse.rules; do
  [[ -f "$file" ]] || fail "$file is missing"
done
[[ -x /usr/lib/udev/kestrav-hid-id ]] || fail "kestrav-hid-id is not executable"
[[ -x /usr/lib/udev/kestrav-seat-acl ]] || fail "kestrav-seat-acl is not executable"
desktop-file-validate /usr/share/applications/com.orvan.kestrav.desktop || fail "the desktop file is invalid"
appstreamcli validate --no-net --no-color /usr/share/metainfo/com.orvan.kestrav.metainfo.xml >/dev/null ||
  fail "the AppStream file is invalid"
echo "package check: installed; both programs answer $version; the bundled example replays; udev files in place"

"${sudo[@]}" apt-get remove --purge -y -qq kestrav >/dev/null
removed=1
if dpkg-query -W -f='${Status}' kestrav 2>/dev/null | grep -q 'install ok'; then fail "kestrav is still installed"; fi
left=()
while read -r file; do
  [[ -e "$file" ]] && left+=("$file")
done <<<"$files"
# The package's own folder too (dpkg lists files; the folder goes when empty).
[[ -e /usr/share/doc/kestrav ]] && left+=(/usr/share/doc/kestrav)
((${#left[@]} == 0)) || fail "removal left: ${left[*]}"
echo "package check: removed, nothing left behind ($(wc -l <<<"$files") files checked)"
