#!/usr/bin/env python3
"""Writes the synthetic CPI recordings of fixtures/ (cpi_*.jsonl): strokes with known counts over a bank
card's edge, as the recorder writes them. Run from the repository's root; the output is the same every run
(seeded)."""
import math
import random

CARD_MM = 85.60


def stroke(lines, rng, t, total_on, total_off, axis, reports, interval_us):
    """One stroke: a bell-shaped speed (sin²), whole counts per report with the remainders carried."""
    weights = [math.sin(math.pi * (i + 0.5) / reports) ** 2 for i in range(reports)]
    total_weight = sum(weights)
    sent_on = sent_off = 0
    want_on = want_off = 0.0
    for i, weight in enumerate(weights):
        want_on += total_on * weight / total_weight
        want_off += total_off * weight / total_weight
        on, off = round(want_on) - sent_on, round(want_off) - sent_off
        sent_on += on
        sent_off += off
        dx, dy = (on, off) if axis == "x" else (off, on)
        at = t + i * interval_us
        # The kernel's stamp ("at") leads the line's t by the delivery: 150 to 190 µs.
        lines.append('{"t":%d,"op":"report","at":%d,"dx":%d,"dy":%d}' % (at + 150 + rng.randint(0, 40), at, dx, dy))
    return t + (reports - 1) * interval_us


def session(path, comment, plan, seed):
    """plan: [(dpi step, [(cpi, axis, direction, reports, off-axis %), ...]), ...]; 125 Hz reports, each
    stroke ±0.4 mm off the card's length (a hand's error), 0.9 s pauses, a DPI reading after each stroke."""
    rng = random.Random(seed)
    lines = ["# " + text for text in comment]
    lines.append('{"t":0,"op":"header","version":"0.1.1","platform":"linux","capture":"evdev",'
                 '"clock":"monotonic","time_source":"device","started":"2026-12-17T18:00:00.000Z"}')
    t = 100_000
    for step, strokes in plan:
        lines.append('{"t":%d,"op":"reading","dpi":%d,"dpi_connected":true}' % (t, step))
        t += 400_000
        for cpi, axis, direction, reports, off_percent in strokes:
            mm = CARD_MM + rng.uniform(-0.4, 0.4)
            on = round(cpi * mm / 25.4)
            t = stroke(lines, rng, t, direction * on, round(on * off_percent / 100), axis, reports, 8000)
            t += 900_000
            lines.append('{"t":%d,"op":"reading","dpi":%d,"dpi_connected":true}' % (t, step))
            t += 300_000
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def main():
    off = [0.6, 1.1, 0.4, 1.8, 0.9, 1.3]
    strokes = [(1600, axis, 1 if i % 2 == 0 else -1, 32 if i % 2 else 125, off[i]) for axis in "xy" for i in range(6)]
    session("tests/tools/fixtures/cpi_1600_card.jsonl",
            ["A 1600 CPI mouse at its 1600 step, stroked along a bank card (85.60 mm, each stroke within",
             "0.4 mm) at 125 Hz: per axis three slow strokes (1 s) and three fast ones (0.25 s), back and",
             "forth, 0.4 to 1.8 % of the counts across the axis; a DPI reading after each stroke.",
             "Written by tests/tools/make_cpi_fixtures.py."],
            [(1600, strokes)], 22)
    at_800 = [(400, "x", 1, 125, 0.5), (400, "x", -1, 32, 0.7), (400, "x", 1, 125, 0.3)]
    at_1600 = [(800, "x", 1, 125, 0.5), (800, "x", -1, 32, 0.8), (800, "x", 1, 125, 0.2)]
    session("tests/tools/fixtures/cpi_half_step_switch.jsonl",
            ["A mouse that delivers half its setting, stroked along a bank card (85.60 mm) at 125 Hz: three",
             "strokes along x at its 800 step (400 CPI), then three at its 1600 step (800 CPI).",
             "Written by tests/tools/make_cpi_fixtures.py."],
            [(800, at_800), (1600, at_1600)], 23)


if __name__ == "__main__":
    main()
