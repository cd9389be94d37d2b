#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints ratios to a baseline measured
# in the same run, and every goal with its verdict ("met" or "NOT met"),
# which are gathered at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUIL_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)"
out=build-bench/bench.log
: > "$out"
for b in build-bench/bench/bench_*; do
  echo "== $(basename "$b")" | tee -a "$out"
  "$b" | tee -a "$out"
done
echo
echo "== goals"
grep -h -E '(^|\()goal.*(met|NOT met)' "$out" | sed 's/^ *//' || true
met=$(grep -c -E ': met\)?$' "$out" || true)
missed=$(grep -c -E 'NOT met\)?$' "$out" || true)
echo "$met met, $missed NOT met"
