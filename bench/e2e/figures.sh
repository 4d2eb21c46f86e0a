#!/usr/bin/env bash
# The Linux program's end-to-end figures, on a virtual display of its own (Xvfb):
#   - capture latency: XTest event to the point's arrival in a reading of the store, polled 60 times a
#     second as the page polls (and 1000 times a second, for the capture path alone);
#   - CPU use of the program with its page, idle and under 1000 Hz relative motion (percent of one core,
#     the program's own process and WebKit's web and network processes together);
#   - resident memory after a 60-second run (the same processes);
#   - the same CPU and memory figures for the floor, a bare WebKitGTK window of the same size with an empty
#     page (webkit_floor.c), and Kestrav's figures as ratios to it.
# Prints the figures and writes them to build/e2e-figures.txt. Takes about three minutes after the build.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/e2e-figures
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRAV_BUILD_APP=ON -DKESTRAV_BUILD_TESTS=ON \
  -DKESTRAV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target kestrav kestrav-xtest-inject kestrav-capture-latency \
  kestrav-webkit-floor -j 2 >/dev/null
program=$PWD/$build/kestrav
inject=$PWD/$build/tests/display/kestrav-xtest-inject
latency=$PWD/$build/bench/e2e/kestrav-capture-latency
floor=$PWD/$build/bench/e2e/kestrav-webkit-floor


source scripts/lib/xvfb.sh
start_scratch
start_xvfb

latency_60=$("$latency" 60 600)
latency_1000=$("$latency" 1000 600)

source bench/e2e/proc_figures.sh

# Pointer motion that stays inside the centred 1280 x 760 window (x 320..1600, y 160..920 on the
# 1920 x 1080 screen) for 13 s (the 2 s settling and the 10 s measured): 1000 relative events a second,
# 500 px right, then back.
motion_args=()
for _ in $(seq 13); do motion_args+=(motion 1000 0.5 1 0 motion 1000 0.5 -1 0); done

# measure NAME PROGRAM TITLE: starts PROGRAM, waits for its window, and sets idle, busy (CPU "total own",
# idle then under 1000 Hz motion) and rss ("total own" kB, 60 s after the start).
measure() {
  local name=$1 program=$2 title=$3 started pid injector
  start_window "$name" "$title" "$program"

  idle=$(cpu_percent "$pid" 10)
  "$inject" move 400 540 "${motion_args[@]}" &
  injector=$!
  pids+=("$injector")
  sleep 2
  busy=$(cpu_percent "$pid" 10)
  wait "$injector" 2>/dev/null || true

  sleep $((started + 60 - $(date +%s)))
  rss="$(rss_kb "$pid") $(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")"
  stop_window
}

measure floor "$floor" "Kestrav floor"
read -r floor_idle_total _ <<<"$idle"
read -r floor_busy_total _ <<<"$busy"
read -r floor_rss_total _ <<<"$rss"
measure kestrav "$program" "Orvan Kestrav 20260818"
read -r idle_total idle_own <<<"$idle"
read -r busy_total busy_own <<<"$busy"
read -r rss_total rss_own <<<"$rss"
ratios=$(awk -v rk="$rss_total" -v rf="$floor_rss_total" -v ik="$idle_total" -v if_="$floor_idle_total" \
  -v bk="$busy_total" -v bf="$floor_busy_total" 'BEGIN {
    printf "memory %.2fx the floor, idle CPU %+.1f points over it, CPU under motion ", rk / rf, ik - if_
    if (bf > 0) printf "%.1fx the floor", bk / bf; else printf "n/a (floor at 0)"
  }')

{
  echo "capture latency, store polled 60/s:   $latency_60"
  echo "capture latency, store polled 1000/s: $latency_1000"
  echo "CPU idle (percent of one core):        program ${idle_own}, with WebKit processes ${idle_total}"
  echo "CPU under 1000 Hz motion:              program ${busy_own}, with WebKit processes ${busy_total}"
  echo "resident memory after 60 s (MB):       program $((rss_own / 1024)), with WebKit processes $((rss_total / 1024))"
  echo
  echo "against the floor (bare WebKitGTK window, empty page; totals with WebKit's processes):"
  printf '  %-30s %10s %10s\n' "" floor Kestrav
  printf '  %-30s %10s %10s\n' "resident memory after 60 s (MB)" $((floor_rss_total / 1024)) $((rss_total / 1024))
  printf '  %-30s %10s %10s\n' "CPU idle (% of one core)" "$floor_idle_total" "$idle_total"
  printf '  %-30s %10s %10s\n' "CPU at 1000 Hz motion (%)" "$floor_busy_total" "$busy_total"
  echo "  $ratios"
  echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee build/e2e-figures.txt
