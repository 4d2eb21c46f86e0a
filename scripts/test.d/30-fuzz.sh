#!/usr/bin/env bash
# libFuzzer targets of the DPI decoders (clang, preset fuzz), each run briefly from its seed corpus.
# Longer runs by hand: build/fuzz/fuzz/kestrav_fuzz_<name> -max_total_time=600 <scratch dir> fuzz/corpus/<name>
set -euo pipefail
seconds=${KESTRAV_FUZZ_SECONDS:-20}
targets=(decode_dpi_report output_reports ids_from_path)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]/#/kestrav_fuzz_}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for name in "${targets[@]}"; do
  mkdir -p "$scratch/$name"
  echo "fuzz: $name for ${seconds}s"
  # New inputs go to the scratch corpus; the seed corpus in the repository is only read.
  build/fuzz/fuzz/kestrav_fuzz_$name -max_total_time="$seconds" -seed=1 -print_final_stats=0 \
    -artifact_prefix="$scratch/" "$scratch/$name" "fuzz/corpus/$name" 2>"$scratch/$name.log" || {
    tail -n 40 "$scratch/$name.log"
    for crash in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-*; do
      [[ -e "$crash" ]] && { echo "fuzz: $name failed on input:"; xxd "$crash" | head -20; }
    done
    exit 1
  }
  grep -E '^Done [0-9]+ runs' "$scratch/$name.log" || tail -n 2 "$scratch/$name.log"
done
