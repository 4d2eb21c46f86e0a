#!/usr/bin/env bash
# The naming rules of .clang-tidy over every translation unit of src/ and tools/ that the dev build compiles
# (its compile_commands.json, written by the build step before this one). Warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/../.."
db=build/dev/compile_commands.json
[[ -f "$db" ]] || { echo "tidy: $db is missing: run the dev build first" >&2; exit 1; }
mapfile -t files < <(python3 - "$db" "$PWD" <<'PY'
import json, os, sys
db, root = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(db)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.split(os.sep)[0] in ("src", "tools") and rel not in seen:
        seen.add(rel)
        print(rel)
PY
)
echo "tidy: ${#files[@]} files"
run-clang-tidy -quiet -p build/dev -j "$(nproc)" "${files[@]/#/$PWD/}" >build/dev/tidy.log 2>&1 || {
  grep -E "warning:|error:" build/dev/tidy.log | sort -u | head -50 >&2
  echo "tidy: naming rules broken (full output: build/dev/tidy.log)" >&2
  exit 1
}
echo "tidy: clean"
