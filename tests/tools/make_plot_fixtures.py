#!/usr/bin/env python3
"""Writes the small recordings the plot goldens are drawn from (fixtures/plot_*.jsonl), as the recorder
writes them. Run from the repository's root; the output is the same every run."""

HEADER = ('{"t":0,"op":"header","version":"0.2.0","platform":"linux","capture":"evdev","clock":"monotonic",'
          '"time_source":"device","started":"2026-12-17T08:40:00.000Z"}')


def write(path, comment, lines):
    with open(path, "w") as out:
        out.write("".join("# %s\n" % line for line in comment))
        out.write(HEADER + "\n")
        out.write("".join(line + "\n" for line in lines))


def report(at, dx, dy):
    # The kernel's stamp ("at") leads the line's t by 150 µs of delivery.
    return '{"t":%d,"op":"report","at":%d,"dx":%d,"dy":%d}' % (at + 150, at, dx, dy)


def stall():
    lines = ['{"t":100,"op":"reading","dpi":1600,"dpi_connected":true}']
    at = 1000
    for i in range(1500):
        lines.append(report(at, 3, -1 if i % 2 else 0))
        at += 8000 if i == 749 else 1000
    write("tests/tools/fixtures/plot_1khz_stall.jsonl",
          ["A 1000 Hz mouse on evdev moving steadily: 1500 reports 1 ms apart but one interval of 8 ms after the",
           "750th. More reports than the plot's px columns: the stall must stay a full-height spike."], lines)


def clipped():
    lines = ['{"t":100,"op":"reading","dpi":3200,"dpi_connected":true}']
    at = 1000
    # A fast swipe right: the counts rise past what an 8-bit report holds and stay at 127 for 60 ms, then
    # fall back; a left click during it.
    counts = [min(127, 4 * i) for i in range(60)] + [127] * 60 + [max(0, 127 - 4 * i) for i in range(40)]
    for i, dx in enumerate(counts):
        lines.append(report(at, dx, 1 if i % 3 == 0 else 0))
        if i in (20, 70):
            lines.append('{"t":%d,"op":"%s","button":"left"}' % (at + 500, "press" if i == 20 else "release"))
        at += 1000
    write("tests/tools/fixtures/plot_clipped_127.jsonl",
          ["A swipe on a mouse whose reports carry 8-bit counts: dx rises by 4 a report, holds at 127 for 60 ms",
           "while the sensor moved faster, then falls."], lines)


def square():
    lines = []
    at = 1000
    for dx, dy in ((4, 0), (0, 4), (-4, 0), (0, -4)):
        for _ in range(50):
            lines.append(report(at, dx, dy))
            at += 1000
    write("tests/tools/fixtures/plot_xy_square.jsonl",
          ["A square of 200 counts a side: 50 reports of 4 counts right, down, left, then up."], lines)


stall()
clipped()
square()
