# Sourced by the scripts of bench/e2e: CPU time and resident memory of a process with its descendants
# (WebKit's web and network processes are children of the process that shows the view), from /proc.

# CPU ticks (user + system) of a process and its descendants; resident memory in kB.
descendants() {
  local pid=$1
  echo "$pid"
  for child in $(pgrep -P "$pid" || true); do descendants "$child"; done
}
ticks() {
  local total=0
  for pid in $(descendants "$1"); do
    [[ -r /proc/$pid/stat ]] || continue
    read -r -a f < <(sed 's/^.*) //' "/proc/$pid/stat")
    total=$((total + f[11] + f[12]))
  done
  echo "$total"
}
rss_kb() {
  local total=0
  for pid in $(descendants "$1"); do
    [[ -r /proc/$pid/status ]] || continue
    total=$((total + $(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")))
  done
  echo "$total"
}
own_ticks() {
  read -r -a f < <(sed 's/^.*) //' "/proc/$1/stat")
  echo $((f[11] + f[12]))
}
cpu_percent() {  # pid seconds: "total own", percent of one core over the next `seconds`
  local pid=$1 seconds=$2 hz total_before own_before
  hz=$(getconf CLK_TCK)
  total_before=$(ticks "$pid")
  own_before=$(own_ticks "$pid")
  sleep "$seconds"
  awk -v t=$(($(ticks "$pid") - total_before)) -v o=$(($(own_ticks "$pid") - own_before)) -v hz="$hz" \
    -v s="$seconds" 'BEGIN { printf "%.1f %.1f", 100 * t / hz / s, 100 * o / hz / s }'
}

# start_window NAME TITLE COMMAND...: starts COMMAND (standard error to $work/NAME.log), waits for its
# window and lets it settle for 5 s; sets pid and started (seconds since the epoch).
start_window() {
  local name=$1 title=$2
  shift 2
  started=$(date +%s)
  "$@" 2>"$work/$name.log" &
  pid=$!
  pids+=("$pid")
  timeout 30 xdotool search --sync --name "$title" >/dev/null
  sleep 5
}

# stop_window: ends the process started by start_window and waits for WebKit's processes to leave with it.
stop_window() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  sleep 2  # WebKit's processes leave when their UI process is gone
}
