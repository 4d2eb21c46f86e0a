#!/usr/bin/env bash
# kestrav-cli devices and measure against the real libudev and libevdev, with evdev nodes mocked by umockdev.
# The mouse's stream is an umockdev script of frames with exact kernel stamps (kestrav_evdev_script), so the
# statistics are known exactly. umockdev does not know EVIOCSCLOCKID: every measurement here runs on the
# realtime fallback, which is what the "clock" field must say.
set -u
cli=$1
script_tool=$2
fixtures=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/../support/report.sh"

mouse=(-d "$fixtures/046D_C07D_mouse.umockdev" -i "/dev/input/event5=$fixtures/046D_C07D_mouse.ioctl")

# measure ARGS... on the mouse playing script $work/stream.script.
measure() {
  umockdev-run "${mouse[@]}" -s "/dev/input/event5=$work/stream.script" -- "$cli" measure "$@"
}

# A node that is also a keyboard and a node that is not a mouse are left out; a node that cannot be opened
# says why (here the node file is missing: the tests run as root, so a mode cannot refuse them).
got=$(umockdev-run -d "$fixtures/mice_and_keyboards.umockdev" -- "$cli" devices)
report "devices" "$got" '{"path":"/dev/input/event5","name":"Kestrav test mouse","vendor_id":1133,"product_id":49277,"readable":true,"reason":null,"link":null}
{"path":"/dev/input/event7","name":"Kestrav \"gaming\" mouse","vendor_id":5426,"product_id":132,"readable":false,"reason":"No such file or directory","link":null}'

# Rates from the kernel's stamps, whatever the arrival (frames arrive 1 ms apart of wall time here).
for rate in 1000 8000; do
  "$script_tool" "$rate" 200 >"$work/stream.script"
  interval=$((1000000 / rate))
  got=$(measure --seconds 1.2 --json)
  report "measure at $rate Hz" "$got" "{\"path\":\"/dev/input/event5\",\"reports\":200,\"span_us\":$((199 * interval)),\"rate_hz\":$rate,\"nearest_rate\":$rate,\"interval_us\":{\"p1\":$interval,\"p50\":$interval,\"p99\":$interval,\"p999\":$interval,\"max\":$interval},\"dropped\":0,\"clock\":\"realtime\",\"presses\":0,\"chatter\":0,\"wheel_events\":0,\"blips\":0,\"link\":null,\"ceiling_note\":null}"
done

# Two mice at different rates are measured apart, one line each, in the order of their nodes.
"$script_tool" 1000 100 >"$work/stream.script"
"$script_tool" 500 100 >"$work/second.script"
ioctl="$fixtures/046D_C07D_mouse.ioctl"
got=$(umockdev-run -d "$fixtures/two_mice.umockdev" -i "/dev/input/event5=$ioctl" -i "/dev/input/event6=$ioctl" \
  -s "/dev/input/event5=$work/stream.script" -s "/dev/input/event6=$work/second.script" -- \
  "$cli" measure --seconds 2 --json)
report "measure two mice apart" "$got" '{"path":"/dev/input/event5","reports":100,"span_us":99000,"rate_hz":1000,"nearest_rate":1000,"interval_us":{"p1":1000,"p50":1000,"p99":1000,"p999":1000,"max":1000},"dropped":0,"clock":"realtime","presses":0,"chatter":0,"wheel_events":0,"blips":0,"link":null,"ceiling_note":null}
{"path":"/dev/input/event6","reports":100,"span_us":198000,"rate_hz":500,"nearest_rate":500,"interval_us":{"p1":2000,"p50":2000,"p99":2000,"p999":2000,"max":2000},"dropped":0,"clock":"realtime","presses":0,"chatter":0,"wheel_events":0,"blips":0,"link":null,"ceiling_note":null}'

# A SYN_DROPPED half-way is counted; the frames after the pause that follows it are all read, and the frame
# of libevdev's resync (the left button's release) is not counted as a report.
"$script_tool" 1000 40 drop >"$work/stream.script"
got=$(measure --device /dev/input/event5 --seconds 1.2 --json)
report "measure counts a drop" "$got" '{"path":"/dev/input/event5","reports":40,"span_us":39000,"rate_hz":1000,"nearest_rate":1000,"interval_us":{"p1":1000,"p50":1000,"p99":1000,"p999":1000,"max":1000},"dropped":1,"clock":"realtime","presses":1,"chatter":0,"wheel_events":0,"blips":0,"link":null,"ceiling_note":null}'

# Chatter and blips of what was read: the chatter pattern (one fault per button, four wheel strokes with a
# reverse and a leading blip) on a mouse with high-resolution wheels, after a short lead.
"$script_tool" chatter 500 >"$work/stream.script"
got=$(umockdev-run -d "$fixtures/046D_C07D_mouse.umockdev" \
  -i "/dev/input/event5=$fixtures/046D_C07D_mouse_hi_res_wheels.ioctl" -s "/dev/input/event5=$work/stream.script" -- \
  "$cli" measure --seconds 8 --json | sed 's/.*"clock"/"clock"/')
report "measure counts chatter and blips" "$got" '"clock":"realtime","presses":10,"chatter":3,"wheel_events":17,"blips":2,"link":null,"ceiling_note":null}'

# The table names the device, its report count and the clock.
"$script_tool" 1000 20 >"$work/stream.script"
got=$(measure --seconds 1 | awk 'NR == 2 { print $1, $2, $4, $5, $NF }')
report "measure table row" "$got" "/dev/input/event5 20 1000.00 1000 realtime"

# In a terminal (script's pseudo-terminal) a live line per device comes first, rewritten in place, then
# the table; --json keeps the output to the objects.
"$script_tool" 1000 20 >"$work/stream.script"
tty_run() {
  script -qec "umockdev-run ${mouse[*]} -s /dev/input/event5=$work/stream.script -- $cli measure $*" /dev/null |
    tr '\r' '\n' | sed 's/\x1b\[K//g' | grep -v '^$'
}
got=$(tty_run --seconds 1 | tail -3 | awk '{ print $1, $2, $3 }')
report "measure live line, then the table" "$got" "/dev/input/event5 20 reports
device reports span
/dev/input/event5 20 19.000"
"$script_tool" 1000 20 >"$work/stream.script"
report "measure --json in a terminal: no live line" "$(tty_run --seconds 1 --json | grep -c 'last second')" "0"

# Ctrl-C ends the measurement with its results, not the process.
"$script_tool" 1000 20 >"$work/stream.script"
umockdev-run "${mouse[@]}" -s "/dev/input/event5=$work/stream.script" -- "$cli" measure --json >"$work/out" 2>&1 &
runner=$!
child=""
for _ in $(seq 1 100); do
  child=$(pgrep -P "$runner" -x kestrav-cli || true)
  [[ -n "$child" ]] && break
  sleep 0.05
done
sleep 1
[[ -n "$child" ]] && kill -INT "$child"
wait "$runner"
report "measure exit status after Ctrl-C" "$?" "0"
report "measure reports after Ctrl-C" "$(grep -o '"reports":[0-9]*' "$work/out")" '"reports":20'

# A named node that cannot be opened: the reason, status 1.
got=$(umockdev-run -d "$fixtures/mice_and_keyboards.umockdev" -- "$cli" measure --device /dev/input/event7 2>&1)
report "measure on a missing node: status" "$?" "1"
report "measure on a missing node: text" "$got" "measure: cannot open /dev/input/event7: No such file or directory
measure: no readable mouse node"

report_summary
