#!/usr/bin/env bash
# Takes the README's screenshot, docs/images/kestrav.png, from the real program on a virtual display (Xvfb):
# WebKit's WebDriver starts the program with --automation and switches the page to English, the display
# tests' XTest injector draws a trace and clicks buttons, the statistics panel is opened, and the window is cut
# out of the screen and saved with a reduced palette (the file stays small enough for the README).
#
#   scripts/screenshot.sh [PROGRAM]        (default build/dev/kestrav, built with the dev preset when missing)
#   KESTRAV_SCREENSHOT=/path/shot.png scripts/screenshot.sh    (another file than docs/images/kestrav.png)
#   KESTRAV_XTEST_INJECT=/path/kestrav-xtest-inject ...       (default the dev build's, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."

out=${KESTRAV_SCREENSHOT:-docs/images/kestrav.png}
program=${1:-build/dev/kestrav}
if [[ ! -x "$program" ]]; then
  if [[ $# -gt 0 ]]; then
    echo "screenshot: no program at $program" >&2
    exit 1
  fi
  cmake --preset dev >/dev/null
  cmake --build --preset dev -j 2 --target kestrav
fi
program=$(realpath "$program")
# The tests' XTest injector: motion at a steady rate, unlike a chain of xdotool commands.
inject=${KESTRAV_XTEST_INJECT:-build/dev/tests/display/kestrav-xtest-inject}
if [[ ! -x "$inject" ]]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev -j 2 --target kestrav-xtest-inject
fi
inject=$(realpath "$inject")
for tool in Xvfb xdotool import convert WebKitWebDriver curl; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing; scripts/deps.sh installs it" >&2; exit 1; }
done

source scripts/lib/xvfb.sh
start_scratch
start_xvfb
# A profile of its own: the language and anything else the page stored elsewhere stay out of the picture.
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config

# WebDriver on a free port: a port taken by another program makes the driver exit, and another is tried.
port=
for _ in $(seq 10); do
  candidate=$((40000 + RANDOM % 20000))
  WebKitWebDriver --port="$candidate" >"$work/driver.log" 2>&1 &
  driver=$!
  pids+=("$driver")
  for _ in $(seq 50); do
    if curl -sf "http://127.0.0.1:$candidate/status" >/dev/null; then port=$candidate; break 2; fi
    kill -0 "$driver" 2>/dev/null || break
    sleep 0.1
  done
  kill "$driver" 2>/dev/null || true
done
[[ -n "$port" ]] || { echo "screenshot: WebKitWebDriver did not start:"; cat "$work/driver.log"; exit 1; } >&2

# webdriver METHOD ROUTE [JSON]: the answer's JSON on standard output; wait_s bounds the wait (20 s).
webdriver() {
  curl -sS --max-time "${wait_s:-20}" -X "$1" -H 'Content-Type: application/json' \
    ${3:+--data "$3"} "http://127.0.0.1:$port$2"
}
# page SCRIPT: runs SCRIPT in the page; the answer's JSON on standard output.
page() {
  local script=${1//$'\n'/ }
  script=${script//\\/\\\\}
  webdriver POST "/session/$session/execute/sync" "{\"script\": \"${script//\"/\\\"}\", \"args\": []}"
}

# X11 capture: the XTest input below is what it reads (evdev would read real mice only).
quoted=${program//\\/\\\\}
created=$(wait_s=60 webdriver POST /session "{\"capabilities\": {\"alwaysMatch\": {\"webkitgtk:browserOptions\":
  {\"binary\": \"${quoted//\"/\\\"}\", \"args\": [\"--automation\", \"--capture\", \"x11\"]}}}}") || true
session=$(sed -n 's/.*"sessionId" *: *"\([^"]*\)".*/\1/p' <<<"$created")
[[ -n "$session" ]] || { echo "screenshot: no WebDriver session: $created"; cat "$work/driver.log"; exit 1; } >&2

for _ in $(seq 200); do
  page "return document.documentElement.dataset.ready === 'true';" | grep -q '"value" *: *true' && break
  sleep 0.1
done
page "return document.documentElement.dataset.ready === 'true';" | grep -q '"value" *: *true' ||
  { echo "screenshot: the page did not become ready" >&2; exit 1; }

# The README is in English; the page starts in Chinese, and its language button reads "EN" until switched.
page "const b = document.getElementById('language-toggle'); if (b.textContent.trim() === 'EN') b.click();
      return b.textContent;" >/dev/null

# NOTE: GTK also names its 10 x 10 client-leader window after the program; only the real one is mapped.
window=$(xdotool search --onlyvisible --name '^Orvan Kestrav' | head -n1)
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH and HEIGHT of the window on the screen

# Buttons and wheels for the counters: a click of each of the five buttons, a few notches each way.
"$inject" move $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1 click 3 click 2 click 8 click 9 \
  click 4 click 4 click 4 click 5 click 6 click 7 click 7

page "const b = document.getElementById('stats-toggle'); if (b.getAttribute('aria-expanded') !== 'true') b.click();
      return b.getAttribute('aria-expanded');" >/dev/null

# The trace, in the right two thirds of the canvas (the statistics panel covers the left): a stroke with the
# right button, then a spiral with the left one, at 1000 motion events a second in steps of about 3 px, as a
# mouse moved by hand sends them; these reports are what RATE and the statistics show.
x0=$((X + WIDTH * 45 / 100)) y0=$((Y + HEIGHT * 3 / 10))
cx=$((X + WIDTH * 68 / 100)) cy=$((Y + HEIGHT * 55 / 100))
spiral=$(awk -v cx=$cx -v cy=$cy 'BEGIN {
  px = cx; py = cy
  for (s = 6; s <= 2400; s += 6) {
    a = s * 3.14159265 / 180; r = 8 + s * 0.085
    x = int(cx + r * cos(a) + 0.5); y = int(cy + 0.8 * r * sin(a) + 0.5)
    n = int(sqrt((x - px) ^ 2 + (y - py) ^ 2) / 3 + 1)
    printf "line %d %d %d %d %d 1000 ", px, py, x, y, n; px = x; py = y
  }
}')
# Back and forth with no button held, drawing nothing: at 1000 events a second, as the pointer keeps moving
# between strokes. Before the strokes it fills the statistics' 5 s window with motion (the clicks above leave
# a pause there otherwise); after them it keeps RATE live in the picture.
wiggle=$(printf 'motion 1000 0.05 2 0 motion 1000 0.05 -2 0 %.0s' $(seq 25))
# shellcheck disable=SC2086
"$inject" $wiggle move $x0 $y0 press 3 line $x0 $y0 $((x0 + 240)) $((y0 + 120)) 90 1000 release 3 sleep 20 \
  move $cx $cy press 1 $spiral release 1
# shellcheck disable=SC2086
"$inject" $wiggle &
pids+=($!)
sleep 1.5  # the panel asks for new figures 4 times a second

mkdir -p "$(dirname "$out")"
import -window root "$work/screen.png"
# The window alone; 96 colours keep the trace's and the panel's tones and a fraction of the bytes.
convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -dither None -colors 96 \
  -define png:compression-level=9 -strip "PNG8:$out"
wait_s=5 webdriver DELETE "/session/$session" >/dev/null || true
echo "Screenshot of the Kestrav window saved to: $out ($(stat -c %s "$out") bytes)"
