#!/usr/bin/env bash
# Keep-up of the evdev reading path at 8000 reports a second, end to end: `kestrav-cli measure --json`
# reading a mouse mocked by umockdev (the real libudev and libevdev over a pty), whose script replays
# frames of REL_X, REL_Y and SYN_REPORT stamped 125 µs apart (kestrav_evdev_script, 8000 Hz).
#
# Per round: the pace the mock really delivers (kestrav-evdev-arrival on the same script; umockdev sleeps
# whole milliseconds between writes and overshoots) and how often that bare reader found the pty full
# (probe_full: a lost stream had it been libevdev), then the measurement: frames in the script, reports
# counted, SYN_DROPPED, rate_hz (from the stamps), whether the stream was lost, and the CPU time of
# kestrav-cli (user + system, getrusage of the waited child through bash's `times`) less that of a run
# with no input, per second of 8 kHz input. Medians over the rounds at the end; written to
# build/evdev-keepup.txt.
#
# usage: bench/e2e/evdev_keepup.sh [ROUNDS]   (default 5; about 12 s a round after the build)
# environment:
#   INPUT_SECONDS     seconds of 8 kHz stamps in the script (default 3)
#   FRAMES_PER_WRITE  frames per script line, one line per millisecond (default 10: umockdev's 1 ms sleeps
#                     last ~1.15 ms here, so 8 a line fall short of 8000 frames per second of wall time)
#   LEAD_MS           wall time before the first frame (default 800): the script plays from umockdev-run's
#                     start, not from the open, and the pty holds only 4095 bytes
#   PRIORITY          "fifo": the mock and the reader at real-time priority (chrt -f 10, needs root), to tell
#                     the machine's scheduling delays from the cost of the reading
#   STALL_MS          a list (e.g. "4 6 8 12"): after the rounds, one run per value with the reader stopped
#                     (SIGSTOP) that long in the middle of the input, to show how long a stall the mock
#                     survives
#
# NOTE (umockdev 0.17.16): a mocked node is a pty whose line discipline holds 4095 bytes, 56.9 frames of 72
# bytes (7.1 ms at 8 kHz). A reader further behind reads 4095 bytes, not a whole number of 24-byte events;
# libevdev answers -EINVAL and the stream is lost for good (the real kernel would drop events and send
# SYN_DROPPED after 64 events, 2.6 ms). With an -i ioctl file every read() of the node is also a round trip
# to umockdev-run's handler thread over a socket, which costs system time a real node does not.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}
input_seconds=${INPUT_SECONDS:-3}
per_write=${FRAMES_PER_WRITE:-10}
lead_ms=${LEAD_MS:-800}
stalls=${STALL_MS:-}
prio=()
[[ ${PRIORITY:-} != fifo ]] || prio=(chrt -f 10)
rate=8000
frames=$((rate * input_seconds))

build=build/evdev-keepup
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRAV_BUILD_TESTS=ON -DKESTRAV_BUILD_APP=OFF \
  -DKESTRAV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target kestrav-cli kestrav_evdev_script kestrav-evdev-arrival -j 2 >/dev/null
cli=$PWD/$build/tools/kestrav-cli
script_tool=$PWD/$build/tests/device/kestrav_evdev_script
arrival=$PWD/$build/bench/e2e/kestrav-evdev-arrival
fixtures=$PWD/tests/device/fixtures
node=/dev/input/event5

source scripts/lib/xvfb.sh  # start_scratch only: no display is needed here
start_scratch

# The generator's one-frame-per-line script, regrouped: FRAMES_PER_WRITE frames per line, 1 ms apart, the
# first line after the lead. LC_ALL=C: the lines are bytes, not text.
paced() {
  LC_ALL=C awk -v k="$per_write" -v lead="$lead_ms" '
    function emit() { printf "r %d %s\n", (lines++ == 0 ? lead : 1), buf; buf = ""; n = 0 }
    { p = index(substr($0, 3), " "); buf = buf substr($0, 3 + p); if (++n == k) emit() }
    END { if (n) emit() }'
}
"$script_tool" "$rate" "$frames" | paced >"$work/input.script"
"$script_tool" "$rate" 1 | paced >"$work/idle.script"

mock=(-d "$fixtures/046D_C07D_mouse.umockdev" -i "$node=$fixtures/046D_C07D_mouse.ioctl")
# measure's window: the lead, the input at anything down to 2/3 of the pace, and a second to spare.
window=$(awk -v l="$lead_ms" -v s="$input_seconds" 'BEGIN { printf "%.1f", l / 1000 + 1.5 * s + 1 }')
limit=$(awk -v w="$window" 'BEGIN { printf "%d", w + 6 }')

# run SCRIPT STALL_MS: kestrav-cli measure on the mock playing SCRIPT, stopped once for STALL_MS (0: not)
# half-way through the input. Leaves the JSON in $work/out, standard error in $work/err, bash's `times`
# in $work/times and the stall as taken (ms) in $work/stall; returns umockdev-run's status (124 when
# it had to be ended: it waits for unread data a lost stream leaves behind).
run() {
  local script=$1 stall=$2 at
  at=$(awk -v l="$lead_ms" -v s="$input_seconds" 'BEGIN { printf "%.3f", l / 1000 + s / 2 }')
  : >"$work/stall"
  timeout -k 2 "$limit" "${prio[@]}" umockdev-run "${mock[@]}" -s "$node=$script" -- bash -c '
    "$1" measure --json --seconds "$2" --device "$3" >"$4/out" 2>"$4/err" &
    reader=$!
    if [[ $5 != 0 ]]; then
      # read -t on a pipe we hold both ends of: a sleep without a fork, so the stall is what was asked.
      exec {never}<> <(:)
      read -rt "$6" -u "$never" || true
      t0=$EPOCHREALTIME
      kill -STOP "$reader"
      read -rt "$7" -u "$never" || true
      kill -CONT "$reader"
      t1=$EPOCHREALTIME
      awk -v a="$t0" -v b="$t1" "BEGIN { printf \"%.1f\", (b - a) * 1000 }" >"$4/stall"
    fi
    wait "$reader"
    status=$?
    times >"$4/times"  # not in a pipeline: a subshell would report its own children, none
    exit $status' _ "$cli" "$window" "$node" "$work" "$stall" "$at" "$(awk -v m="$stall" 'BEGIN { print m / 1000 }')"
}

json_field() { grep -o "\"$1\":[0-9]*" "$work/out" | head -1 | cut -d: -f2; }
# user + system of the waited children: the second line of `times`, "0m0.080s 0m0.310s".
cpu_seconds() {
  awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.3f", 60 * (u[1] + s[1]) + u[2] + s[2] }' \
    "$work/times"
}

echo "idle run (one frame) for the fixed cost, then $rounds rounds; load average $(cut -d' ' -f1-3 /proc/loadavg)"
run "$work/idle.script" 0 || true
idle_cpu=$(cpu_seconds)

results=()
notes=()
printf '%-6s %7s %8s %8s %7s %9s %10s %6s %9s %10s\n' round frames reports dropped rate_hz pace_hz probe_full \
  lost cpu_s cpu_per_s | tee "$work/table"
for round in $(seq "$rounds"); do
  read -r _ _ _ _ _ _ _ _ _ probe_full _ _ _ pace < <(timeout -k 2 "$limit" "${prio[@]}" umockdev-run "${mock[@]}" \
    -s "$node=$work/input.script" -- "$arrival" "$node" "$window") || { pace=0; probe_full=?; }
  pace_hz=$(awk -v p="$pace" 'BEGIN { printf "%.0f", p / 3 }')  # 3 events a frame
  status=0
  run "$work/input.script" 0 || status=$?
  reports=$(json_field reports)
  dropped=$(json_field dropped)
  rate_hz=$(json_field rate_hz)
  lost=no
  if grep -q "cannot read" "$work/err" || ((status != 0)); then lost=yes; fi
  cpu=$(cpu_seconds)
  # CPU seconds per second of 8 kHz input (the reports counted): the cost of keeping up, in cores.
  per_s=$(awk -v c="$cpu" -v i="$idle_cpu" -v r="${reports:-0}" -v hz="$rate" \
    'BEGIN { if (r > 0) printf "%.3f", (c - i) / (r / hz); else print "n/a" }')
  printf '%-6s %7s %8s %8s %7s %9s %10s %6s %9s %10s\n' "$round" "$frames" "${reports:-none}" "${dropped:-?}" \
    "${rate_hz:-?}" "$pace_hz" "$probe_full" "$lost" "$cpu" "$per_s" | tee -a "$work/table"
  results+=("$reports $pace_hz $cpu $per_s $lost")
  [[ $lost == no ]] || notes+=("round $round: $(tr '\n' ' ' <"$work/err")(umockdev-run status $status)")
done

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { printf '%s\n' "${results[@]}" | awk -v c="$1" '{ print $c }' | median; }
kept=$(printf '%s\n' "${results[@]}" | awk -v f="$frames" '$1 == f && $5 == "no"' | wc -l)

{
  echo "evdev keep-up under umockdev: $frames frames stamped at $rate Hz, $per_write a write, 1 ms apart${prio[*]:+, under ${prio[*]}}"
  cat "$work/table"
  ((${#notes[@]} == 0)) || printf '%s\n' "${notes[@]}"
  echo "rounds with every frame counted and the stream kept: $kept of $rounds"
  echo "medians: reports $(column_median 1), pace delivered $(column_median 2) frames/s of wall time," \
    "CPU $(column_median 3) s, $(column_median 4) s per second of input (idle run: $idle_cpu s)"
  echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee build/evdev-keepup.txt >/dev/null
tail -n 3 build/evdev-keepup.txt

if [[ -n "$stalls" ]]; then
  echo "reader stopped once half-way (SIGSTOP), $per_write frames a write:" | tee -a build/evdev-keepup.txt
  for stall in $stalls; do
    status=0
    run "$work/input.script" "$stall" || status=$?
    lost=no
    if grep -q "cannot read" "$work/err" || ((status != 0)); then lost=yes; fi
    echo "  stall $(cat "$work/stall") ms: reports $(json_field reports) of $frames, dropped" \
      "$(json_field dropped), stream lost: $lost" | tee -a build/evdev-keepup.txt
  done
fi
