# Sourced by the set-up scripts: apt-get that waits for another apt or dpkg instead of failing.
#
# apt_get ARGS...: apt-get as root (sudo when needed), non-interactive. The dpkg frontend lock is waited for
# by apt itself (DPkg::Lock::Timeout); the package lists' lock of `update` is not covered by that on every
# apt version, so a run that failed on a lock is tried again until the same bound has passed.
apt_lock_wait_seconds=${KESTRAV_APT_LOCK_WAIT:-600}

apt_get() {
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  local deadline=$((SECONDS + apt_lock_wait_seconds))
  local log
  log=$(mktemp)
  while true; do
    if DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$apt_lock_wait_seconds" \
      "$@" 2>"$log"; then
      cat "$log" >&2
      rm -f "$log"
      return 0
    fi
    if grep -q 'Could not get lock\|Unable to acquire the dpkg frontend lock\|Unable to lock directory' "$log" &&
      ((SECONDS < deadline)); then
      echo "deps: another apt or dpkg holds its lock; waiting" >&2
      sleep "${KESTRAV_APT_LOCK_RETRY_SECONDS:-5}"
      continue
    fi
    cat "$log" >&2
    rm -f "$log"
    return 1
  done
}

# deb822 stanzas (a .sources file) on standard output: each stanza whose Types include deb, whole and in
# its own order, with "Types: deb-src". Stanzas without deb are left out.
deb822_to_src() {
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       {
         n = split($0, lines, "\n"); is_deb = 0; out = ""
         for (i = 1; i <= n; i++) {
           if (lines[i] ~ /^Types:/) {
             if (lines[i] ~ /[[:space:]]deb([[:space:]]|$)/) is_deb = 1
             lines[i] = "Types: deb-src"
           }
           out = out lines[i] "\n"
         }
         if (is_deb) printf "%s\n", out
       }' "$1"
}

# Source packages come through an apt configuration of our own, never the machine's: a sources list with a
# deb-src entry for each deb entry the machine uses (from APT_ETC, default /etc/apt), and lists, cache and
# state under APT_DIR. Every step is safe to re-run after an interruption.
# private_apt_get APT_DIR ARGS...: apt-get with that configuration.
private_apt_get() {
  local dir=$1
  shift
  apt-get -o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/sources.list.d" \
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" -o "APT::Sandbox::User=root" "$@"
}

# prepare_source_lists APT_DIR: the private sources and their package lists, once (a stamp after a complete
# update; an interrupted one is redone from the start).
prepare_source_lists() {
  local dir=$1 etc=${APT_ETC:-/etc/apt}
  [[ -f "$dir/.lists-ready" ]] && return 0
  rm -rf "$dir"
  mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
  : >"$dir/sources.list"
  local f
  for f in "$etc/sources.list" "$etc"/sources.list.d/*.list; do
    [[ -f "$f" ]] && sed -n 's/^deb[[:space:]]/deb-src /p' "$f" >>"$dir/sources.list"
  done
  for f in "$etc"/sources.list.d/*.sources; do
    [[ -f "$f" ]] && deb822_to_src "$f" >"$dir/sources.list.d/$(basename "$f")"
  done
  echo "deps: reading the source package lists (private apt configuration in $dir)" >&2
  # Explicit returns: callers run this inside $(...), where errexit does not reach.
  private_apt_get "$dir" update -qq || return 1
  touch "$dir/.lists-ready"
}

# fetch_source_package PACKAGE SRC_DIR APT_DIR: prints the directory of PACKAGE's unpacked source under
# SRC_DIR, fetching it once. It is unpacked in a scratch directory and moved into place whole, and a stamp
# marks it done, so an interrupted run leaves nothing that looks finished.
fetch_source_package() {
  local pkg=$1 src=$2 dir=$3
  if [[ ! -f "$src/.$pkg.fetched" ]]; then
    prepare_source_lists "$dir" || return 1
    echo "deps: apt-get source $pkg" >&2
    local scratch=$src/.fetch-$pkg codename
    rm -rf "$scratch" "$src/$pkg"[-_]*
    mkdir -p "$scratch"
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    # The newest version first; the security archive of some mirrors lacks sources, then the release's own.
    (cd "$scratch" && private_apt_get "$dir" source -qq "$pkg" >/dev/null 2>&1) ||
      (cd "$scratch" && rm -rf ./* && private_apt_get "$dir" source -qq "$pkg/$codename" >&2)
    local unpacked=("$scratch/$pkg"-*/)
    [[ -d "${unpacked[0]}" ]] || { echo "deps: apt-get source $pkg unpacked nothing" >&2; return 1; }
    mv "${unpacked[0]%/}" "$src/" || return 1
    rm -rf "$scratch"
    touch "$src/.$pkg.fetched"
  fi
  local dirs=("$src/$pkg"-*/)
  echo "${dirs[0]%/}"
}
