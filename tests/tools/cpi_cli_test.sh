#!/usr/bin/env bash
# kestrav-cli cpi through its command line: a file, standard input, an imported MouseTester log, and the
# exit status and one stderr line of every refusal.
set -u
cli=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# refuse NAME STDERR_START -- ARGS...: exit status 2, nothing on stdout, one stderr line starting with
# STDERR_START.
refuse() {
  local name=$1 want_err=$2
  shift 3
  "$cli" "$@" >"$work/out" 2>"$work/err" </dev/null
  local status=$?
  [[ $status == 2 ]] || fail "$name: status $status"
  [[ ! -s "$work/out" ]] || fail "$name: stdout $(cat "$work/out")"
  [[ "$(cat "$work/err")" == "$want_err"* ]] || fail "$name: stderr $(cat "$work/err")"
  [[ "$(wc -l <"$work/err")" == 1 ]] || fail "$name: more than one stderr line"
}

session=$fixtures/cpi_1600_card.jsonl
json=$("$cli" cpi --distance-mm 85.6 --json "$session") || fail "cpi --json"
[[ "$json" == '{"distance_mm":85.6,"trials":[{"axis":"x",'*'"verdict":"ok"}' ]] || fail "cpi --json: $json"
[[ "$("$cli" cpi --json --distance-mm 85.6 - <"$session")" == "$json" ]] || fail "cpi from standard input"
"$cli" cpi --distance-mm 85.6 "$session" | grep -q '^measured     1601 CPI against the 1600 step the mouse reports: +0.1 %$' ||
  fail "cpi text"
"$cli" cpi --help | grep -q '^usage: kestrav-cli cpi ' || fail "cpi --help"
"$cli" --help | grep -q '^  cpi ' || fail "kestrav-cli --help lists cpi"
# An imported MouseTester log is a session: its CPI line is the step.
"$cli" import "$fixtures/mousetester_1600cpi_1000hz.csv" | "$cli" cpi --distance-mm 100 --json - |
  grep -q '"reported_dpi":1600,"deviation_percent":' || fail "cpi of an imported log"

printf '{"t":1,"op":"report"}\n{"t":0,"op":"report"}\n' >"$work/bad.jsonl"
refuse "no distance" "usage: kestrav-cli cpi" -- cpi "$session"
refuse "no file" "usage: kestrav-cli cpi" -- cpi --distance-mm 85.6
refuse "two files" "usage: kestrav-cli cpi" -- cpi --distance-mm 85.6 "$session" "$session"
refuse "an unknown option" "usage: kestrav-cli cpi" -- cpi --distance-mm 85.6 --csv "$session"
refuse "a distance of 0" "cpi: --distance-mm wants a length in millimetres" -- cpi --distance-mm 0 "$session"
refuse "a distance that is no number" "cpi: --distance-mm wants a length in millimetres, above 0 and up to 10000, not \"10cm\"" -- cpi --distance-mm 10cm "$session"
refuse "a distance of infinity" "cpi: --distance-mm wants" -- cpi --distance-mm inf "$session"
refuse "a missing file" "cpi: cannot open $work/none: " -- cpi --distance-mm 85.6 "$work/none"
refuse "a malformed line" "cpi: line 2: t 0 is before the previous line's 1" -- cpi --distance-mm 85.6 "$work/bad.jsonl"
refuse "a directory" "cpi: cannot read $work: " -- cpi --distance-mm 85.6 "$work"

exit $((failures > 0))
