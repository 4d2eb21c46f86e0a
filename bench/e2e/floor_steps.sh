#!/usr/bin/env bash
# Where Kestrav's idle cost over the floor comes from: the floor (webkit_floor.c) in its steps towards
# Kestrav's page, each adding one part of what the page does when nothing moves, measured beside Kestrav
# on a virtual display of its own (Xvfb), in the same run:
#   empty         the floor: a bare WebKitGTK window of Kestrav's size, an empty page;
#   frames        + a requestAnimationFrame loop that does nothing;
#   bridge        + every frame (at most 60 a second) a round trip over a script message handler with
#                 reply, an idle snapshot in JSON as the answer;
#   canvas        + a full-window 2D canvas, never drawn on;
#   canvas lean   the same with Kestrav's web view settings;
#   Kestrav       the program with its page, nothing moving.
# For each: CPU of the process and its descendants (WebKit's web and network processes) in percent of one
# core over two 10-second windows (5 to 15 s and 15 to 25 s after the window appears), and resident memory
# 60 s after the start. ROUNDS rounds (default 2), the steps taken in turn in each, so that the load other
# work puts on the machine falls on all of them. Writes build/floor-steps.txt. About 6.5 minutes a round.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-2}

build=build/e2e-figures
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRAV_BUILD_APP=ON -DKESTRAV_BUILD_TESTS=ON \
  -DKESTRAV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target kestrav kestrav-webkit-floor -j 2 >/dev/null
program=$PWD/$build/kestrav
floor=$PWD/$build/bench/e2e/kestrav-webkit-floor


source scripts/lib/xvfb.sh
start_scratch
start_xvfb
source bench/e2e/proc_figures.sh

# Resident memory of each process under PID: "name:MB ..." (the UI process first).
rss_each() {
  local out=()
  for pid in $(descendants "$1"); do
    [[ -r /proc/$pid/status ]] || continue
    out+=("$(awk '/^Name/ { n = $2 } /^VmRSS/ { printf "%s:%d", n, $2 / 1024 }' "/proc/$pid/status")")
  done
  echo "${out[*]}"
}

# step NAME TITLE COMMAND...: one measurement, appended to $work/raw as
# "NAME cpu1 cpu2 rss_MB per-process".
step() {
  local name=$1 title=$2 started pid cpu1 cpu2
  shift 2
  start_window "$name" "$title" "$@"
  cpu1=$(cpu_percent "$pid" 10)
  cpu2=$(cpu_percent "$pid" 10)
  sleep $((started + 60 - $(date +%s)))
  echo "$name ${cpu1%% *} ${cpu2%% *} $(($(rss_kb "$pid") / 1024)) $(rss_each "$pid")" | tee -a "$work/raw"
  stop_window
}

for round in $(seq "$rounds"); do
  echo "round $round of $rounds, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  step empty "Kestrav floor" "$floor" empty
  step frames "Kestrav floor" "$floor" frames
  step bridge "Kestrav floor" "$floor" bridge
  step canvas "Kestrav floor" "$floor" canvas
  step canvas-lean "Kestrav floor" "$floor" canvas lean
  step kestrav "Orvan Kestrav 20260818" "$program"
done

{
  echo
  echo "idle CPU (% of one core, all processes; every 10 s window) and resident memory after 60 s (MB);"
  echo "mean [min-max], $rounds rounds; the change is the mean's against the step above"
  printf '  %-12s %-26s %7s   %-18s %7s\n' step "CPU idle" change "memory" change
  awk '
    { n = $1; if (!(n in seen)) { seen[n] = 1; order[++k] = n }
      for (i = 2; i <= 3; i++) { c[n] += $i; cn[n]++; if (!(n in cmin) || $i < cmin[n]) cmin[n] = $i; if (!(n in cmax) || $i > cmax[n]) cmax[n] = $i }
      m[n] += $4; mn[n]++; if (!(n in mmin) || $4 < mmin[n]) mmin[n] = $4; if (!(n in mmax) || $4 > mmax[n]) mmax[n] = $4 }
    END { for (j = 1; j <= k; j++) { n = order[j]; cm = c[n] / cn[n]; mm = m[n] / mn[n]
        printf "  %-12s %5.1f [%4.1f-%4.1f]           %+7.1f   %4.0f [%d-%d]       %+7.0f\n", n, cm, cmin[n], cmax[n], (j > 1 ? cm - pc : 0), mm, mmin[n], mmax[n], (j > 1 ? mm - pm : 0)
        pc = cm; pm = mm } }' "$work/raw"
  echo
  echo "each measurement (step, CPU window 1, CPU window 2, memory MB, memory per process MB):"
  sed 's/^/  /' "$work/raw"
  echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee build/floor-steps.txt
