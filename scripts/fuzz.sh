#!/usr/bin/env bash
# Runs every libFuzzer target (clang, preset fuzz) for SECONDS each (default 600), or for RUNS executions
# each, and prints, per target, the executions, their rate and the coverage reached.
#
#   scripts/fuzz.sh [SECONDS]            new inputs are merged into the corpus kept in fuzz/corpus/<target>
#   scripts/fuzz.sh --runs RUNS          as many executions per target, however long they take
#   scripts/fuzz.sh --scratch [SECONDS]  the corpus in the repository is only read (CI)
#   KESTRAV_FUZZ_TARGETS="analyze hid_layout" scripts/fuzz.sh ...   only those targets
#
# A crash, leak or timeout fails the run and shows the input.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch_only=false
limit=()
if [[ "${1:-}" == "--scratch" ]]; then
  scratch_only=true
  shift
fi
if [[ "${1:-}" == "--runs" ]]; then
  limit=(-runs="${2:?--runs needs a number}")
else
  limit=(-max_total_time="${1:-600}")
fi
targets=(decode_dpi_report output_reports hid_layout ids_from_path json_reader bridge_message replay_line
  session_line analyze)
if [[ -n "${KESTRAV_FUZZ_TARGETS:-}" ]]; then
  read -r -a targets <<<"$KESTRAV_FUZZ_TARGETS"
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]/#/kestrav_fuzz_}" >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf '%-18s %12s %10s %8s %8s\n' target executions "exec/s" cov ft
for name in "${targets[@]}"; do
  mkdir -p "$scratch/$name" "fuzz/corpus/$name"
  binary=build/fuzz/fuzz/kestrav_fuzz_$name
  # New inputs go to the scratch corpus; the seed corpus in the repository is only read here.
  if ! "$binary" "${limit[@]}" -seed=1 -print_final_stats=1 -artifact_prefix="$scratch/" \
    "$scratch/$name" "fuzz/corpus/$name" 2>"$scratch/$name.log"; then
    tail -n 40 "$scratch/$name.log"
    for crash in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-*; do
      [[ -e "$crash" ]] && { echo "fuzz: $name failed on input:"; xxd "$crash" | head -20; }
    done
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$scratch/$name.log")
  cov=$(grep -oE 'cov: [0-9]+' "$scratch/$name.log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$scratch/$name.log" | tail -n 1 | cut -d' ' -f2)
  printf '%-18s %12s %10s %8s %8s\n' "$name" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}"
  if ! $scratch_only; then
    # Keep what was found, minimised: only inputs that add coverage join the corpus in the repository.
    "$binary" -merge=1 "fuzz/corpus/$name" "$scratch/$name" >/dev/null 2>&1
  fi
done
