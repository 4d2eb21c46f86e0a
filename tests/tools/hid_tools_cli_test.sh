#!/usr/bin/env bash
# The HID tools of kestrav-cli through their command line: output, error text and exit status.
set -u
cli=$1
failures=0
passes=0

# check NAME EXPECTED_STATUS EXPECTED_STDOUT EXPECTED_STDERR -- ARGS...
check() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 5
  local out err status
  out=$("$cli" "$@" 2>/tmp/hid_tools_cli_err.$$)
  status=$?
  err=$(cat /tmp/hid_tools_cli_err.$$)
  rm -f /tmp/hid_tools_cli_err.$$
  if [[ "$status" != "$want_status" || "$out" != "$want_out" || "$err" != "$want_err" ]]; then
    echo "FAIL: $name"
    echo "  status: $status (want $want_status)"
    echo "  stdout: $out"
    echo "  want:   $want_out"
    echo "  stderr: $err"
    echo "  want:   $want_err"
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}

zeros() { printf ' 00%.0s' $(seq 1 "$1"); }

check "nordic report" 0 "[HID DPI][Nordic] IN   5 bytes: 06 00 00 20 03 | DPI=800" "" -- \
  dpi-decode --protocol nordic "06 00 00 20 03"
check "separators between bytes, upper case" 0 "[HID DPI][Nordic] IN   5 bytes: 06 00 00 40 06 | DPI=1600" "" -- \
  dpi-decode --protocol nordic "06:00-00 40:06"
check "no reading" 0 "no reading" "" -- dpi-decode --protocol nordic "06 00 00 20"
# One port table across the reports: the level report after the table report reads the new table.
check "table then level share one port table" 0 "[HID DPI][Veyrin] IN  24 bytes: 0e 00 00 00 00 00 00 00 00 00 00 01 90 01 20 03 b0 04 40 06 d0 07 60 09 | DPI table=[400, 800, 1200, 1600, 2000, 2400], current index=0, DPI=400
[HID DPI][Veyrin] IN  10 bytes: fa 00 00 00 00 00 00 00 03 00 | index=2, rate=0, DPI=1200" "" -- \
  dpi-decode --protocol veyrin "0e 00 00 00 00 00 00 00 00 00 00 01 90 01 20 03 b0 04 40 06 d0 07 60 09" \
  "fa 00 00 00 00 00 00 00 03 00"
check "level before any table uses the default" 0 "[HID DPI][Tamsel] IN  11 bytes: aa fa 00 00 00 00 00 00 10 02 00 | index=1, rate=0, DPI=1600" "" -- \
  dpi-decode --protocol tamsel "aa fa 00 00 00 00 00 00 10 02 00"
check "bad hex names the report" 2 "" "dpi-decode: report 2: not a hex digit: 'g' at character 2" -- \
  dpi-decode --protocol nordic "06 00 00 20 03" "0g"
check "separator inside a byte" 2 "" "dpi-decode: report 1: separator inside a byte at character 2" -- \
  dpi-decode --protocol nordic "0 6"
check "odd digit count" 2 "" "dpi-decode: report 1: odd number of hex digits" -- dpi-decode --protocol nordic "060"
check "empty report" 2 "" "dpi-decode: report 1: 0 bytes (a report has 1 to 256)" -- dpi-decode --protocol nordic ""
check "257 bytes" 2 "" "dpi-decode: report 1: 257 bytes (a report has 1 to 256)" -- \
  dpi-decode --protocol nordic "06$(zeros 256)"
check "256 bytes are fine" 0 "no reading" "" -- dpi-decode --protocol veyrin "06$(zeros 255)"
check "unknown protocol" 2 "" "dpi-decode: unknown protocol 'logitech' (nordic, tamsel or veyrin)" -- \
  dpi-decode --protocol logitech "06"

check "veyrin descriptor" 0 "{\"output_reports\":[{\"report_id\":240,\"length\":9}],\"chosen\":{\"report_id\":240,\"length\":9},\"protocol\":\"Veyrin\",\"table_request\":\"f0 0e 01 00 2e 00 00 00 00\"}" "" -- \
  descriptor "85 F0 75 08 95 08 91 02"
check "both ids: 0xf0 wins" 0 "{\"output_reports\":[{\"report_id\":0,\"length\":3},{\"report_id\":240,\"length\":2}],\"chosen\":{\"report_id\":240,\"length\":2},\"protocol\":\"Veyrin\",\"table_request\":\"f0 0e\"}" "" -- \
  descriptor 75 08 95 02 91 02 85 f0 95 01 91 02
check "unsupported report id" 0 "{\"output_reports\":[{\"report_id\":5,\"length\":8}],\"chosen\":{\"report_id\":5,\"length\":8},\"protocol\":\"unsupported\",\"table_request\":null}" "" -- \
  descriptor "85 05 75 08 95 07 91 02"
check "no output item" 0 "{\"output_reports\":[],\"chosen\":null,\"protocol\":null,\"table_request\":null}" "" -- \
  descriptor "06 00 ff 09 01 a1 01 c0"
check "hostile length gets no request" 0 "{\"output_reports\":[{\"report_id\":0,\"length\":536870909}],\"chosen\":{\"report_id\":0,\"length\":536870909},\"protocol\":\"Tamsel\",\"table_request\":null}" "" -- \
  descriptor "75 20 97 ff ff ff 0f 91 02"
check "descriptor over 4096 bytes" 2 "" "descriptor: 4097 bytes (a descriptor has at most 4096)" -- \
  descriptor "00$(zeros 4096)"
check "descriptor bad hex" 2 "" "descriptor: not a hex digit: 'x' at character 1" -- descriptor "x1"

check "usb path" 0 '{"vendor_id":1133,"product_id":50475}' "" -- \
  device-ids '\\?\HID#VID_046D&PID_C52B&MI_02&Col01#8&2a1d6e4&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}'
check "bluetooth le path" 0 '{"vendor_id":1118,"product_id":2835}' "" -- \
  device-ids '\\?\HID#{00001812-0000-1000-8000-00805f9b34fb}_Dev_VID&02045e_PID&0b13_REV&0509_d1b2c3#9&1&0000#{4d1e55b2}'
check "no ids" 0 '{"vendor_id":null,"product_id":null}' "" -- device-ids '/dev/hidraw3'

# An output that cannot be written is status 2 with the reason, not a silent 0.
full() {
  local name=$1
  shift 2
  local err status
  err=$("$cli" "$@" 2>&1 >/dev/full)
  status=$?
  if [[ $status != 2 || "$err" != "${1}: cannot write the output: No space left on device" ]]; then
    echo "FAIL: $name into a full output: status $status, stderr $err"
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}
full "dpi-decode" -- dpi-decode --protocol nordic "06 00 00 20 03"
full "descriptor" -- descriptor "85 F0 75 08 95 08 91 02"
full "device-ids" -- device-ids '/dev/hidraw3'
full "dpi-decode --help" -- dpi-decode --help

echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
