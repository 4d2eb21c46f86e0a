#!/usr/bin/env bash
# The set-up scripts' apt helpers (scripts/lib/apt.sh) with a stand-in apt-get on PATH: deb-src entries
# keep every field of their stanza, the machine's apt configuration is only read, an interrupted update or
# source fetch is redone on the next run, and a held lock is waited for.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/tests/support/report.sh"
source "$root/scripts/lib/apt.sh"

# The stand-in apt-get: logs its arguments; what it does is read from $work/plan (one line per call:
# "ok", "fail", "lock", or "partial" for a source fetch interrupted after unpacking part of the tree).
mkdir -p "$work/bin"
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_LOG"
step=$(head -n 1 "$FAKE_PLAN"); sed -i 1d "$FAKE_PLAN"
pkg=${@: -1}; pkg=${pkg%%/*}
case "$step" in
  ok) [[ " $* " == *" source "* ]] && mkdir -p "$pkg-1.0/debian" && touch "$pkg-1.0/debian/control"; exit 0 ;;
  partial) mkdir -p "$pkg-1.0"; exit 100 ;;
  lock) echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2; exit 100 ;;
  *) echo "E: Unable to locate package $pkg" >&2; exit 100 ;;
esac
FAKE
chmod +x "$work/bin/apt-get"
export PATH="$work/bin:$PATH" FAKE_LOG="$work/log" FAKE_PLAN="$work/plan" KESTRAV_APT_LOCK_RETRY_SECONDS=0
plan() { printf '%s\n' "$@" >"$work/plan"; : >"$work/log"; }
calls() { wc -l <"$work/log" | tr -d ' '; }

# A stanza whose Types line is not its first keeps its URIs; a deb-src-only stanza is left out.
cat >"$work/mixed.sources" <<'SRC'
URIs: http://mirror.example/debian
Suites: bookworm
Types: deb
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm
Components: main

Types: deb deb-src
URIs: http://mirror.example/extra
Suites: bookworm
Components: contrib
SRC
report "deb822 to deb-src" "$(deb822_to_src "$work/mixed.sources")" "URIs: http://mirror.example/debian
Suites: bookworm
Types: deb-src
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://mirror.example/extra
Suites: bookworm
Components: contrib"

# The private configuration comes from the machine's (here a copy), which is left as it was.
mkdir -p "$work/etc/sources.list.d"
cp "$work/mixed.sources" "$work/etc/sources.list.d/mixed.sources"
echo "deb http://mirror.example/debian bookworm main" >"$work/etc/sources.list"
before=$(cd "$work/etc" && find . -type f -exec md5sum {} + | sort)
export APT_ETC=$work/etc
plan fail
prepare_source_lists "$work/apt" 2>/dev/null
report "an interrupted update leaves no stamp" "$([[ -f $work/apt/.lists-ready ]] && echo stamped || echo none)" "none"
plan ok
prepare_source_lists "$work/apt" 2>/dev/null
report "the next run redoes it" "$([[ -f $work/apt/.lists-ready ]] && echo stamped)" "stamped"
report "private sources list" "$(cat "$work/apt/sources.list")" "deb-src http://mirror.example/debian bookworm main"
report "update used the private configuration" "$(grep -c "Dir::Etc::SourceList=$work/apt/sources.list" "$work/log")" "1"
report "the machine's configuration is unchanged" "$(cd "$work/etc" && find . -type f -exec md5sum {} + | sort)" "$before"

# A source fetch interrupted half-way is not taken for done; the next run fetches it again, whole.
mkdir -p "$work/src"
plan partial fail
got=$(fetch_source_package hidapi "$work/src" "$work/apt" 2>/dev/null)
report "interrupted fetch: status" "$?" "1"
report "interrupted fetch: nothing left that looks done" "$(ls -A "$work/src" | grep -v '^\.fetch-' | tr '\n' ' ')" ""
plan ok
got=$(fetch_source_package hidapi "$work/src" "$work/apt" 2>/dev/null)
report "the next fetch" "$got" "$work/src/hidapi-1.0"
report "the next fetch is whole" "$([[ -f $work/src/hidapi-1.0/debian/control && -f $work/src/.hidapi.fetched ]] && echo whole)" "whole"
plan
got=$(fetch_source_package hidapi "$work/src" "$work/apt" 2>/dev/null)
report "a fetched package is not fetched again" "$got $(calls)" "$work/src/hidapi-1.0 0"

# A held lock is waited for; another failure is not retried.
plan lock lock ok
apt_get update -qq 2>"$work/err"
report "lock: status after two waits" "$? $(calls)" "0 3"
report "lock: says it waits" "$(grep -c 'waiting' "$work/err")" "2"
plan fail ok
apt_get install -y nothing-by-that-name 2>/dev/null
report "other failure: not retried" "$? $(calls)" "1 1"
report "apt waits for dpkg's lock itself" "$(grep -c 'DPkg::Lock::Timeout=600' "$work/log")" "1"

report_summary
