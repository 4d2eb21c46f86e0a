#!/usr/bin/env bash
# Builds Kestrav and starts it. On a desktop the window opens as usual. With no display, the program is
# shown anyway: a virtual display (Xvfb) is started, the program runs there with a short synthetic input
# demonstration, and a screenshot of the window is saved; the script prints where.
#
#   scripts/run.sh [program arguments...]
#   KESTRAV_SCREENSHOT=/path/shot.png scripts/run.sh     (headless: where to save the screenshot)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
# An optimised build of the program alone, in a folder of its own.
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=Release -DKESTRAV_BUILD_APP=ON -DKESTRAV_BUILD_TESTS=OFF \
  -DKESTRAV_BUILD_BENCH=OFF >/dev/null
cmake --build build/run --target kestrav -j "$(nproc)"
program=$PWD/build/run/kestrav

if [[ -n "${DISPLAY:-}" ]] && xdotool getdisplaygeometry >/dev/null 2>&1; then
  exec "$program" "$@"
fi

echo "No display is available (DISPLAY is unset or cannot be opened)."
echo "Showing Kestrav on a virtual display (Xvfb) with a short synthetic input demonstration instead."

screenshot=${KESTRAV_SCREENSHOT:-$PWD/build/kestrav-headless.png}

source scripts/lib/xvfb.sh
start_scratch
start_xvfb
"$program" "$@" 2>"$work/kestrav.log" &
kestrav_pid=$!
pids+=("$kestrav_pid")
if ! timeout 30 xdotool search --sync --name "Orvan Kestrav 20260818" >/dev/null; then
  echo "The window did not appear:"; cat "$work/kestrav.log"; exit 1
fi
sleep 2  # the page loads and starts polling

# The demonstration, in screen coordinates of the centred 1280 x 760 window: a stroke with the right
# button, clicks and wheel notches, then a circle drawn with the left button in small relative steps (which
# also feed the rate readout) while the screenshot is taken.
xdotool mousemove 1100 380 mousedown 3
for _ in $(seq 40); do xdotool mousemove_relative -- 5 6 sleep 0.005; done
xdotool mouseup 3
xdotool click 2 click 8 click 9 click 4 click 4 click 4 click 5 click 7 click 7

cx=860 cy=520 r=150
steps=$(awk -v cx=$cx -v cy=$cy -v r=$r 'BEGIN {
  px = cx + r; py = cy
  for (s = 1; s <= 360; s++) {
    a = s * 3.14159265 / 180; x = int(cx + r * cos(a) + 0.5); y = int(cy + r * sin(a) + 0.5)
    printf "mousemove_relative -- %d %d sleep 0.01 ", x - px, y - py; px = x; py = y
  }
}')
xdotool mousemove $((cx + r)) $cy mousedown 1
# shellcheck disable=SC2086
(xdotool $steps mouseup 1) &
circle=$!
pids+=("$circle")
sleep 2.5

mkdir -p "$(dirname "$screenshot")"
window=$(xdotool search --name "Orvan Kestrav 20260818" | head -n1)
import -window "$window" "$screenshot"
wait "$circle" 2>/dev/null || true
kill "$kestrav_pid" 2>/dev/null || true
echo "Screenshot of the Kestrav window saved to: $screenshot"
