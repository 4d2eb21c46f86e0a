#!/usr/bin/env bash
# kestrav-cli hid-list and dpi-monitor against the real hidapi and libudev, with the hidraw nodes of a
# umockdev device description (no ioctl answers: opening a node fails, as on a node without the hidraw
# driver behind it).
set -u
cli=$1
fixture=$2

source "$(dirname "$0")/../support/report.sh"

got=$(umockdev-run -d "$fixture" -- "$cli" hid-list | sort)
report "hid-list" "$got" "vid=0x046d pid=0xc077 usage_page=0x0001 usage=0x0001 path=/dev/hidraw2 dpi_target=no
vid=0x046d pid=0xc077 usage_page=0x0001 usage=0x0002 path=/dev/hidraw2 dpi_target=no
vid=0x1234 pid=0x5678 usage_page=0xff00 usage=0x0002 path=/dev/hidraw3 dpi_target=Nordic
vid=0x1234 pid=0x5678 usage_page=0xff01 usage=0x0010 path=/dev/hidraw3 dpi_target=Tamsel/Veyrin"

# dpi-monitor runs until Ctrl-C, then ends with "monitor stopped" and status 0.
log=$(mktemp)
umockdev-run -d "$fixture" -- "$cli" dpi-monitor 2>"$log" &
runner=$!
child=""
for _ in $(seq 1 100); do
  child=$(pgrep -P "$runner" -x kestrav-cli || true)
  [[ -n "$child" ]] && grep -q "Nordic.*failed to open" "$log" && break
  sleep 0.05
done
[[ -n "$child" ]] && kill -INT "$child"
wait "$runner"
status=$?
report "dpi-monitor exit status after Ctrl-C" "$status" "0"
report "dpi-monitor lines" "$(cat "$log")" "[HID DPI] monitor started; Nordic=0xff00/0x0002, Tamsel/Veyrin=0xff01/0x0010
[HID DPI][Tamsel/Veyrin] opening target vid=0x1234 pid=0x5678 usage_page=0xff01 usage=0x0010 path=/dev/hidraw3
[HID DPI][Tamsel/Veyrin] failed to open target vid=0x1234 pid=0x5678: Inappropriate ioctl for device
[HID DPI][Nordic] opening target vid=0x1234 pid=0x5678 usage_page=0xff00 usage=0x0002 path=/dev/hidraw3
[HID DPI][Nordic] failed to open target vid=0x1234 pid=0x5678: Inappropriate ioctl for device
[HID DPI] monitor stopped"
rm -f "$log"

report_summary
