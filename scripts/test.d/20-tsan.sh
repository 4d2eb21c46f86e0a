#!/usr/bin/env bash
# ThreadSanitizer build of the concurrency tests (label tsan): the capture store under a fast writer.
set -euo pipefail
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)" --target kestrav_tsan_tests
ctest --preset tsan -L tsan
