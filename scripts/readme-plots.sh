#!/usr/bin/env bash
# The README's plots: kestrav-cli plot of the first stroke of examples/strokes-evdev.jsonl into docs/images/
# as SVG (GitHub shows them as they are), and as PNG in build/readme-plots/ with librsvg's rsvg-convert, to
# look at before committing them.
# Builds kestrav-cli in build/dev when it is not there; KESTRAV_CLI names another one.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${KESTRAV_CLI:-build/dev/tools/kestrav-cli}
if [[ ! -x "$cli" ]]; then
  cmake --preset dev >/dev/null
  cmake --build build/dev -j 2 --target kestrav-cli
fi
recording=examples/strokes-evdev.jsonl
# The first stroke along x: 600 reports at 1 kHz. The interval as dots on a range that keeps 1 ms in the
# middle; the speed at the 1600 step the mouse was at (the recording's last reading is the later 800 step),
# with the 8 ms average on top.
stroke=(--from-ms 0 --to-ms 620)
"$cli" plot --type interval "${stroke[@]}" --y-range 0:2.5 --style dots \
  --output docs/images/plot-interval.svg "$recording"
"$cli" plot --type xvelocity "${stroke[@]}" --cpi 1600 --y-range 0:0.3 --average-ms 8 --style dots \
  --output docs/images/plot-velocity.svg "$recording"
if command -v rsvg-convert >/dev/null; then
  mkdir -p build/readme-plots
  for plot in plot-interval plot-velocity; do
    rsvg-convert "docs/images/$plot.svg" -o "build/readme-plots/$plot.png"
  done
fi
echo "docs/images/plot-interval.svg docs/images/plot-velocity.svg"
