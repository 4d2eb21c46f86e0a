#!/usr/bin/env python3
"""Writes examples/session.jsonl: a recorded session for `kestrav-cli replay`.

A 1000 Hz mouse draws a left-button stroke for 0.7 s while the page polls at 60 Hz, then rolls the wheel,
clears with the two-button gesture and rests long enough to read as inactive.
"""
import json
import sys

lines = ["# 1000 Hz mouse: a left-button stroke, wheel notches, the clear gesture, then rest.",
         "# Replay it with: kestrav-cli replay examples/session.jsonl"]
def op(t, name, **fields):
    lines.append(json.dumps({"t": t, "op": name, **fields}, separators=(",", ":")))

WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP = 0x200, 0x201, 0x202, 0x204, 0x205
RI_MOUSE_WHEEL = 0x0400
poll_us = 16667
next_poll = poll_us
reading = dict(window_x=320, window_y=157, scale_factor=1.25, dpi=1600, dpi_connected=True)

op(0, "set_enabled", enabled=True)
x, y = 700, 500
for i in range(700):
    t = 1000 * (i + 1)
    while next_poll <= t:
        op(next_poll, "reading", **reading)
        next_poll += poll_us
    x += 2
    y += 1 if i % 3 == 0 else 0
    msg = WM_LBUTTONDOWN if i == 10 else WM_LBUTTONUP if i == 650 else WM_MOUSEMOVE
    op(t, "hook", msg=msg, x=x, y=y)
    op(t, "raw", button_flags=0, button_data=0, last_x=2, last_y=1 if i % 3 == 0 else 0)
t = 720000
for data in (120, 120, 240, 65416):  # up, up, two up, one down (-120 as unsigned 16-bit)
    t += 5000
    op(t, "raw", button_flags=RI_MOUSE_WHEEL, button_data=data, last_x=0, last_y=0)
op(t + 20000, "reading", **reading)
for msg in (WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONUP):
    t += 30000
    op(t, "hook", msg=msg, x=x, y=y)
op(t + 1000, "reading", **reading)
op(t + 2000, "clear")
op(t + 400000, "reading", **reading)

with open(sys.argv[1] if len(sys.argv) > 1 else "examples/session.jsonl", "w") as out:
    out.write("\n".join(lines) + "\n")
