#!/usr/bin/env bash
# analyze, export and import through kestrav-cli's command line: files and standard input, --output, the
# round trip through pipes, and the exit status of every refusal.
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

# refuse NAME STDERR_START -- ARGS...: exit status 2, nothing on stdout, stderr starting with STDERR_START.
refuse() {
  local name=$1 want_err=$2
  shift 3
  "$cli" "$@" >"$work/out" 2>"$work/err" </dev/null
  local status=$?
  [[ $status == 2 ]] || fail "$name: status $status"
  [[ ! -s "$work/out" ]] || fail "$name: stdout $(cat "$work/out")"
  [[ "$(cat "$work/err")" == "$want_err"* ]] || fail "$name: stderr $(cat "$work/err")"
}

session=$fixtures/evdev_1000_to_500hz.jsonl
log=$fixtures/mousetester_1600cpi_1000hz.csv

whole=$("$cli" analyze --json "$session") || fail "analyze --json"
[[ "$whole" == '{"reports":700,'*'"verdict":"ok"}' ]] || fail "analyze --json: $whole"
[[ "$("$cli" analyze --json - <"$session")" == "$whole" ]] || fail "analyze from standard input"
[[ "$("$cli" analyze --window-seconds 0.5 --json "$session" | wc -l)" == 4 ]] || fail "three windows after the whole"
"$cli" analyze "$session" 2>"$work/err" | grep -q '^verdict        ok: ' || fail "analyze text"
[[ ! -s "$work/err" ]] || fail "analyze of a small file writes no progress: $(cat "$work/err")"

"$cli" export --format mousetester --output "$work/log.csv" "$session" >"$work/out" || fail "export --output"
[[ ! -s "$work/out" ]] || fail "export --output also wrote to stdout"
[[ "$(sed -n 2p "$work/log.csv")" == 800 ]] || fail "export: the CPI is the last reading's DPI"
[[ "$("$cli" export --format csv "$session" | head -1)" == t_us,dx,dy,buttons_down,buttons_up,wheel,horizontal_wheel ]] ||
  fail "export --format csv header"

"$cli" import "$log" | "$cli" export --format mousetester - >"$work/back.csv" || fail "import | export"
cmp -s "$log" "$work/back.csv" || fail "import | export changes the log: $(diff "$log" "$work/back.csv" | head -5)"

"$cli" --help | grep -q '^  analyze ' || fail "kestrav-cli --help lists analyze"

printf '{"t":1,"op":"report"}\n{"t":0,"op":"report"}\n' >"$work/bad.jsonl"
refuse "analyze without a file" "usage: kestrav-cli analyze" -- analyze --json
refuse "a window of no length" "analyze: --window-seconds wants" -- analyze --window-seconds 0 "$session"
refuse "two files" "usage: kestrav-cli analyze" -- analyze "$session" "$session"
refuse "a missing file" "analyze: cannot open $work/none: " -- analyze "$work/none"
refuse "a malformed line" "analyze: line 2: t 0 is before the previous line's 1" -- analyze "$work/bad.jsonl"
refuse "export of a malformed line" "export: line 2: " -- export --format mousetester "$work/bad.jsonl"
refuse "an unknown format" "usage: kestrav-cli export" -- export --format xls "$session"
refuse "export without a format" "usage: kestrav-cli export" -- export "$session"
refuse "import of a session" "import: line 2: the CPI must be" -- import "$session"
refuse "import of two files" "usage: kestrav-cli import" -- import "$log" "$log"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
