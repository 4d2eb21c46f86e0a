#!/usr/bin/env bash
# kestrav-cli plot through its command line: files and standard input, --output written whole or not at
# all, a MouseTester log and its import plotting the same bytes, and every refusal as one stderr line with
# status 2 and nothing on stdout.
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

# refuse NAME STDERR -- ARGS...: exit status 2, nothing on stdout, exactly STDERR (one line) on stderr.
refuse() {
  local name=$1 want_err=$2
  shift 3
  "$cli" "$@" >"$work/out" 2>"$work/err" </dev/null
  local status=$?
  [[ $status == 2 ]] || fail "$name: status $status"
  [[ ! -s "$work/out" ]] || fail "$name: stdout $(head -c 200 "$work/out")"
  [[ "$(cat "$work/err")" == "$want_err" ]] || fail "$name: stderr $(cat "$work/err")"
  [[ "$(wc -l <"$work/err")" == 1 ]] || fail "$name: not one line"
}

session=$fixtures/plot_1khz_stall.jsonl
log=$fixtures/mousetester_1600cpi_1000hz.csv

"$cli" plot --type interval "$session" >"$work/a.svg" || fail "plot to stdout"
[[ "$(head -c 5 "$work/a.svg")" == "<svg " ]] || fail "an SVG document on stdout"
"$cli" plot --type interval - <"$session" >"$work/b.svg" || fail "plot from standard input"
cmp -s "$work/a.svg" "$work/b.svg" || fail "standard input plots as the file"
"$cli" plot --type interval --output "$work/c.svg" "$session" >"$work/out" || fail "plot --output"
[[ ! -s "$work/out" ]] || fail "plot --output also wrote to stdout"
cmp -s "$work/a.svg" "$work/c.svg" || fail "--output holds what stdout had"
[[ ! -e "$work/c.svg.part" ]] || fail "--output left its part file"

# A MouseTester log, directly and through import, for every type.
"$cli" import "$log" >"$work/imported.jsonl" || fail "import"
for type in interval frequency xcount ycount xycount xvelocity yvelocity xyvelocity xy; do
  "$cli" plot --type "$type" --average-ms 8 "$log" >"$work/log.svg" || fail "plot --type $type of a log"
  "$cli" plot --type "$type" --average-ms 8 "$work/imported.jsonl" >"$work/import.svg" || fail "plot of its import"
  cmp -s "$work/log.svg" "$work/import.svg" || fail "$type: a log and its import plot differently"
done
"$cli" import "$log" | "$cli" plot --type xy - | cmp -s - <("$cli" plot --type xy "$log") || fail "import | plot -"
"$cli" plot --type xy - <"$log" | cmp -s - <("$cli" plot --type xy "$log") || fail "a log on standard input"

# Every option once; the same command twice gives the same bytes.
args=(plot --type xycount --from-ms 100 --to-ms 900 --y-range -5:5 --style dots --average-ms 4 --width 640
  --height 360 "$session")
"$cli" "${args[@]}" >"$work/d1.svg" && "$cli" "${args[@]}" >"$work/d2.svg" || fail "every option"
cmp -s "$work/d1.svg" "$work/d2.svg" || fail "the same command gives the same bytes"
grep -q 'width="640" height="360"' "$work/d1.svg" || fail "--width and --height"
"$cli" --help | grep -q '^  plot ' || fail "kestrav-cli --help lists plot"
"$cli" plot --help | grep -q '^usage: kestrav-cli plot' || fail "plot --help"

# A refused plot leaves an existing --output as it was, and makes none.
echo "kept" >"$work/kept.svg"
refuse "a velocity without a CPI" "plot: a velocity plot needs a CPI: give --cpi or record with the mouse's DPI known" -- \
  plot --type xvelocity --output "$work/kept.svg" "$fixtures/plot_xy_square.jsonl"
[[ "$(cat "$work/kept.svg")" == kept ]] || fail "a refused plot changed the existing output"
refuse "an empty range" "plot: no reports in the range" -- \
  plot --type interval --from-ms 99999 --output "$work/none.svg" "$session"
[[ ! -e "$work/none.svg" && ! -e "$work/none.svg.part" ]] || fail "a refused plot made a file"
ln -s "$work/kept.svg" "$work/link.svg"
refuse "--output a link" "plot: cannot write $work/link.svg: it is a link" -- \
  plot --type interval --output "$work/link.svg" "$session"
mkdir "$work/dir"
refuse "--output a directory" "plot: cannot write $work/dir: it is not a regular file" -- \
  plot --type interval --output "$work/dir" "$session"
refuse "--output in a missing folder" "plot: cannot write $work/no/such.svg: No such file or directory" -- \
  plot --type interval --output "$work/no/such.svg" "$session"

printf '{"t":1,"op":"report"}\n{"t":0,"op":"report"}\n' >"$work/bad.jsonl"
usage="usage: kestrav-cli plot --type TYPE [options] FILE|-  (--help explains)"
refuse "no type" "$usage" -- plot "$session"
refuse "no file" "$usage" -- plot --type interval
refuse "two files" "$usage" -- plot --type interval "$session" "$session"
refuse "an unknown option" "$usage" -- plot --type interval --colour red "$session"
refuse "an option without its value" "$usage" -- plot "$session" --type
refuse "an unknown type" "plot: --type wants interval, frequency, xcount, ycount, xycount, xvelocity, yvelocity, xyvelocity or xy, not \"speed\"" -- \
  plot --type speed "$session"
refuse "an unknown style" "plot: --style wants lines, stems or dots, not \"bars\"" -- plot --type interval --style bars "$session"
refuse "a start that is no number" "plot: --from-ms wants a number of ms, not \"1s\"" -- plot --type interval --from-ms 1s "$session"
refuse "an endless end" "plot: --to-ms wants a number of ms, not \"inf\"" -- plot --type interval --to-ms inf "$session"
refuse "from after to" "plot: --from-ms is after --to-ms" -- plot --type interval --from-ms 10 --to-ms 5 "$session"
refuse "a range upside down" "plot: --y-range wants MIN:MAX, two numbers with MIN below MAX, not \"5:-5\"" -- \
  plot --type interval --y-range 5:-5 "$session"
refuse "a range of one number" "plot: --y-range wants MIN:MAX, two numbers with MIN below MAX, not \"5\"" -- \
  plot --type interval --y-range 5 "$session"
refuse "a negative average" "plot: --average-ms wants a number of ms, 0 or more, not \"-8\"" -- \
  plot --type interval --average-ms -8 "$session"
refuse "a CPI of 0" "plot: --cpi wants a number of counts per inch above 0, not \"0\"" -- plot --type xvelocity --cpi 0 "$session"
refuse "a width too small" "plot: --width wants a whole number of px from 120 to 8192, not \"119\"" -- \
  plot --type interval --width 119 "$session"
refuse "a height not whole" "plot: --height wants a whole number of px from 120 to 8192, not \"300.5\"" -- \
  plot --type interval --height 300.5 "$session"
refuse "a missing file" "plot: cannot open $work/none: No such file or directory" -- plot --type interval "$work/none"
refuse "a malformed line" "plot: line 2: t 0 is before the previous line's 1" -- plot --type interval "$work/bad.jsonl"
refuse "a directory" "plot: cannot read $work/dir: Is a directory" -- plot --type interval "$work/dir"
refuse "a file without reports" "plot: no reports to plot" -- plot --type interval "$fixtures/chatter_evdev.jsonl"

"$cli" plot --type interval "$session" >/dev/full 2>"$work/err"
[[ $? == 2 && "$(cat "$work/err")" == "plot: cannot write the output: No space left on device" ]] ||
  fail "plot into a full output: $(cat "$work/err")"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
