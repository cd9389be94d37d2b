#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints ratios to a baseline measured
# in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUIL_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)"
for b in build-bench/bench/bench_*; do
  echo "== $(basename "$b")"
  "$b"
done
