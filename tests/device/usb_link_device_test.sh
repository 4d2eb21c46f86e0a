#!/usr/bin/env bash
# The USB link facts and the capture diagnosis through kestrav-cli devices and measure, against the real
# libudev and libevdev: umockdev testbeds with a USB device, its interface with ep_XX attributes and the
# input device below it; a Bluetooth mouse; a mouse with no USB parent; a silent mouse beside a moving
# virtual twin.
set -u
cli=$1
script_tool=$2
fixtures=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/../support/report.sh"

ioctl="$fixtures/046D_C07D_mouse.ioctl"
full_link='{"bus":"usb","speed_mbps":12,"usb_version":"2.00","endpoint":"0x81","b_interval":1,"interval_us":1000,"scheduled_interval_us":1000,"ceiling_hz":1000}'
high_link='{"bus":"usb","speed_mbps":480,"usb_version":"2.00","endpoint":"0x81","b_interval":1,"interval_us":125,"scheduled_interval_us":125,"ceiling_hz":8000}'

# measure_on TESTBED ARGS...: the mouse at event5 of TESTBED plays $work/stream.script.
measure_on() {
  local testbed=$1
  shift
  umockdev-run -d "$fixtures/$testbed" -i "/dev/input/event5=$ioctl" -s "/dev/input/event5=$work/stream.script" -- \
    "$cli" measure "$@"
}

got=$(umockdev-run -d "$fixtures/usb_full_speed_mouse.umockdev" -- "$cli" devices 2>"$work/err")
report "devices: a full-speed USB mouse" "$got" \
  "{\"path\":\"/dev/input/event5\",\"name\":\"Kestrav test mouse\",\"vendor_id\":1133,\"product_id\":49277,\"readable\":true,\"reason\":null,\"link\":$full_link}"
report "devices: a USB link says nothing on standard error" "$(cat "$work/err")" ""

# The interface also has an OUT endpoint and a second interrupt IN endpoint (0x83): the lowest IN is taken.
got=$(umockdev-run -d "$fixtures/usb_high_speed_mouse.umockdev" -- "$cli" devices)
report "devices: a high-speed 8 kHz mouse" "$got" \
  "{\"path\":\"/dev/input/event5\",\"name\":\"Kestrav 8k mouse\",\"vendor_id\":1133,\"product_id\":49277,\"readable\":true,\"reason\":null,\"link\":$high_link}"

got=$(umockdev-run -d "$fixtures/bluetooth_mouse.umockdev" -- "$cli" devices 2>"$work/err")
report "devices: a Bluetooth mouse" "$got" \
  '{"path":"/dev/input/event6","name":"Kestrav Bluetooth mouse","vendor_id":1133,"product_id":45082,"readable":true,"reason":null,"link":{"bus":"bluetooth"}}'
report "devices: Bluetooth says nothing on standard error" "$(cat "$work/err")" ""

got=$(umockdev-run -d "$fixtures/046D_C07D_mouse.umockdev" -- "$cli" devices 2>"$work/err")
report "devices: no USB parent" "$got" \
  '{"path":"/dev/input/event5","name":"Kestrav test mouse","vendor_id":1133,"product_id":49277,"readable":true,"reason":null,"link":null}'
report "devices: no USB parent, the reason once on standard error" "$(cat "$work/err")" \
  "devices: no link facts for /dev/input/event5: no USB device above the node (neither USB nor Bluetooth: a virtual or built-in device)"

# measure: the ceiling beside the rate and how the rate stands to it.
"$script_tool" 1000 100 >"$work/stream.script"
got=$(measure_on usb_full_speed_mouse.umockdev --seconds 1.2 --json | grep -o '"link".*')
report "measure --json: a 1000 Hz mouse on a 1000 Hz link" "$got" \
  "\"link\":$full_link,\"ceiling_note\":\"USB full speed, endpoint asks for 1 ms: ceiling 1000 Hz; the ceiling is met\"}"

# Each row: testbed, the stream's rate, what the note says after the link's line. The last: stamps 125 µs
# apart on a 1 ms link, more reports than the link can carry.
while IFS='|' read -r testbed rate note; do
  "$script_tool" "$rate" 100 >"$work/stream.script"
  got=$(measure_on "$testbed" --seconds 1.2 --json | grep -o '"ceiling_note".*')
  report "measure --json: $rate Hz on $testbed" "$got" "\"ceiling_note\":\"$note\"}"
done <<'ROWS'
usb_full_speed_mouse.umockdev|500|USB full speed, endpoint asks for 1 ms: ceiling 1000 Hz; the mouse sends on every 2nd poll (its own setting)
usb_high_speed_mouse.umockdev|1000|USB high speed, endpoint asks for 125 us: ceiling 8000 Hz; the mouse sends on every 8th poll (its own setting)
usb_full_speed_mouse.umockdev|8000|USB full speed, endpoint asks for 1 ms: ceiling 1000 Hz; the measured rate is above the ceiling, so the stamps are batched and only the count can be trusted
ROWS

"$script_tool" 1000 20 >"$work/stream.script"
got=$(measure_on usb_full_speed_mouse.umockdev --seconds 1 | awk 'NR == 2 { print $1, $4, $5, $6 } NR == 3')
report "measure table: the ceiling beside the rate, the sentence under the table" "$got" \
  "/dev/input/event5 1000.00 1000 1000
/dev/input/event5: USB full speed, endpoint asks for 1 ms: ceiling 1000 Hz; the ceiling is met"

"$script_tool" 1000 20 >"$work/stream.script"
got=$(measure_on 046D_C07D_mouse.umockdev --seconds 1 | awk 'NR == 2 { print $1, $6 } NR > 2')
report "measure table: no USB link, no ceiling and no sentence" "$got" "/dev/input/event5 -"

# The physical mouse is silent (a remapper grabbed it) while its virtual twin moves.
"$script_tool" 1000 100 >"$work/twin.script"
got=$(umockdev-run -d "$fixtures/mouse_and_virtual_twin.umockdev" -i "/dev/input/event5=$ioctl" \
  -i "/dev/input/event9=$ioctl" -s "/dev/input/event9=$work/twin.script" -- "$cli" devices 2>"$work/err")
report "devices: silent beside a moving virtual twin" "$got" \
  "{\"path\":\"/dev/input/event5\",\"name\":\"Kestrav test mouse\",\"vendor_id\":1133,\"product_id\":49277,\"readable\":true,\"reason\":\"silent while the virtual mouse /dev/input/event9 (\\\"input-remapper Kestrav test mouse forwarded\\\") moves: a remapper has probably grabbed this node and re-emits its motion through /dev/uinput\",\"link\":$full_link}
{\"path\":\"/dev/input/event9\",\"name\":\"input-remapper Kestrav test mouse forwarded\",\"vendor_id\":1133,\"product_id\":49277,\"readable\":true,\"reason\":null,\"link\":null}"
report "devices: the twin's link on standard error" "$(cat "$work/err")" \
  "devices: no link facts for /dev/input/event9: no USB device above the node (neither USB nor Bluetooth: a virtual or built-in device)"

# Both move: no reason. --listen 0 does not listen at all: no reason either.
"$script_tool" 1000 100 >"$work/stream.script"
got=$(umockdev-run -d "$fixtures/mouse_and_virtual_twin.umockdev" -i "/dev/input/event5=$ioctl" \
  -i "/dev/input/event9=$ioctl" -s "/dev/input/event5=$work/stream.script" -s "/dev/input/event9=$work/twin.script" -- \
  "$cli" devices 2>/dev/null | grep -c '"reason":null')
report "devices: both moving, no reason" "$got" "2"
got=$(umockdev-run -d "$fixtures/mouse_and_virtual_twin.umockdev" -i "/dev/input/event5=$ioctl" \
  -i "/dev/input/event9=$ioctl" -s "/dev/input/event9=$work/twin.script" -- \
  "$cli" devices --listen 0 2>/dev/null | grep -c '"reason":null')
report "devices --listen 0: no listening, no reason" "$got" "2"

report_summary
