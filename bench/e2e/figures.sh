#!/usr/bin/env bash
# The Linux program's end-to-end figures, on a virtual display of its own (Xvfb):
#   - capture latency: XTest event to the point's arrival in a reading of the store, polled 60 times a
#     second as the page polls (and 1000 times a second, for the capture path alone);
#   - CPU use of the program with its page, idle and under 1000 Hz relative motion (percent of one core,
#     the program's own process and WebKit's web and network processes together);
#   - resident memory after a 60-second run (the same processes).
# Prints the figures and writes them to build/e2e-figures.txt. Takes about two minutes after the build.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/e2e-figures
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRAV_BUILD_APP=ON -DKESTRAV_BUILD_TESTS=ON \
  -DKESTRAV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target kestrav kestrav-xtest-inject kestrav-capture-latency -j 2 >/dev/null
program=$PWD/$build/kestrav
inject=$PWD/$build/tests/display/kestrav-xtest-inject
latency=$PWD/$build/bench/e2e/kestrav-capture-latency

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

source scripts/lib/xvfb.sh
start_xvfb

latency_60=$("$latency" 60 600)
latency_1000=$("$latency" 1000 600)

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
cpu_percent() {  # pid seconds [own]: percent of one core over the next `seconds`
  local pid=$1 seconds=$2 hz before after
  hz=$(getconf CLK_TCK)
  if [[ ${3:-} == own ]]; then before=$(own_ticks "$pid"); else before=$(ticks "$pid"); fi
  sleep "$seconds"
  if [[ ${3:-} == own ]]; then after=$(own_ticks "$pid"); else after=$(ticks "$pid"); fi
  awk -v d=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * d / hz / s }'
}
own_ticks() {
  read -r -a f < <(sed 's/^.*) //' "/proc/$1/stat")
  echo $((f[11] + f[12]))
}

started=$(date +%s)
"$program" 2>"$work/kestrav.log" &
kestrav=$!
pids+=("$kestrav")
timeout 30 xdotool search --sync --name "Orvan Kestrav 20260818" >/dev/null
sleep 5

idle_total=$(cpu_percent "$kestrav" 10)
idle_own=$(cpu_percent "$kestrav" 10 own)

"$inject" move 400 540 motion 1000 12 1 0 motion 1000 12 -1 0 &
pids+=($!)
sleep 2
busy_total=$(cpu_percent "$kestrav" 10)
busy_own=$(cpu_percent "$kestrav" 10 own)
wait "${pids[-1]}" 2>/dev/null || true

sleep $((started + 60 - $(date +%s)))
rss_total=$(rss_kb "$kestrav")
rss_own=$(awk '/^VmRSS/ { print $2 }' "/proc/$kestrav/status")

{
  echo "capture latency, store polled 60/s:   $latency_60"
  echo "capture latency, store polled 1000/s: $latency_1000"
  echo "CPU idle (percent of one core):        program ${idle_own}, with WebKit processes ${idle_total}"
  echo "CPU under 1000 Hz motion:              program ${busy_own}, with WebKit processes ${busy_total}"
  echo "resident memory after 60 s (MB):       program $((rss_own / 1024)), with WebKit processes $((rss_total / 1024))"
  echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee build/e2e-figures.txt
