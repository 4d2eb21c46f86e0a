#!/usr/bin/env bash
# analyze, export and import (and replay) through kestrav-cli's command line: files and standard input,
# --output, the round trip through pipes, the exit status of every refusal, and hostile files and outputs.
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
[[ "$whole" == '{"reports":700,'*'"verdict":"ok","buttons":{"left":{"presses":1,'*'"wheel":{"vertical":{"events":0,'*'}}}' ]] ||
  fail "analyze --json: $whole"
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

# Hostile files, each found by trying them. A recording cut off mid-line is read without its last line.
printf '{"t":0,"op":"report"}\n{"t":5,"op":"report"}\n{"t":9,"op":"rep' >"$work/cut.jsonl"
for tool in analyze "export --format csv" replay; do
  # shellcheck disable=SC2086
  "$cli" $tool "$work/cut.jsonl" >/dev/null 2>"$work/err" || fail "$tool of a cut-off recording: status $?"
  [[ "$(cat "$work/err")" == "${tool%% *}: line 3: the recording ends mid-line; its last line is left out" ]] ||
    fail "$tool of a cut-off recording: $(cat "$work/err")"
done
printf 'd\n0\nxCount,yCount,Time (ms),buttonflags\n1,0,0,0\n1,0,1' >"$work/cut.csv"
[[ "$("$cli" import "$work/cut.csv" 2>"$work/err" | grep -c '"op":"report"')" == 1 ]] || fail "import of a cut-off log"
[[ "$(cat "$work/err")" == "import: line 5: the log ends mid-line; its last row is left out" ]] ||
  fail "import of a cut-off log: $(cat "$work/err")"

# A file the system cannot read is refused with its reason, not a core dump.
mkdir "$work/dir"
refuse "analyze of a directory" "analyze: cannot read $work/dir: Is a directory" -- analyze "$work/dir"
refuse "export of a directory" "export: cannot read $work/dir: Is a directory" -- export --format mousetester "$work/dir"
refuse "import of a directory" "import: cannot read $work/dir: Is a directory" -- import "$work/dir"
refuse "replay of a directory" "replay: cannot read $work/dir: Is a directory" -- replay "$work/dir"
"$cli" analyze - <"$work/dir" >"$work/out" 2>"$work/err"
[[ $? == 2 && "$(cat "$work/err")" == "analyze: cannot read standard input: Is a directory" ]] ||
  fail "a directory as standard input: $(cat "$work/err")"
# Address 0 of the process is never mapped: reading its memory file from the start fails with EIO.
refuse "a read that fails (EIO)" "analyze: cannot read /proc/self/mem: Input/output error" -- analyze /proc/self/mem

# An output that cannot be written is status 2 with the reason, not a silent 0.
# full NAME STDERR -- ARGS...: standard output to /dev/full.
full() {
  local name=$1 want_err=$2
  shift 3
  "$cli" "$@" >/dev/full 2>"$work/err" </dev/null
  local status=$?
  [[ $status == 2 ]] || fail "$name into a full output: status $status"
  [[ "$(cat "$work/err")" == "$want_err" ]] || fail "$name into a full output: stderr $(cat "$work/err")"
}
nospace="cannot write the output: No space left on device"
full "replay" "replay: $nospace" -- replay "$session"
full "analyze" "analyze: $nospace" -- analyze "$session"
full "analyze --json" "analyze: $nospace" -- analyze --json "$session"
full "export mousetester" "export: $nospace" -- export --format mousetester "$session"
full "export csv" "export: $nospace" -- export --format csv "$session"
full "import" "import: $nospace" -- import "$log"
full "analyze --help" "analyze: $nospace" -- analyze --help
full "kestrav-cli --help" "kestrav-cli: $nospace" -- --help
full "kestrav-cli --version" "kestrav-cli: $nospace" -- --version
refuse "export --output to a full device" "export: cannot write /dev/full: No space left on device" -- \
  export --format mousetester --output /dev/full "$session"

# Windows of a millisecond over a pause of 285 years: one row for the run, not a window per millisecond.
printf '{"t":0,"op":"report"}\n{"t":9000000000000000,"op":"report"}\n' >"$work/far.jsonl"
[[ "$("$cli" analyze --json --window-seconds 0.001 "$work/far.jsonl" | wc -l)" == 4 ]] || fail "windows over a long pause"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
