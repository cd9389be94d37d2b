#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang-14, the whole tree
# instrumented, in build-fuzz/) and runs each for SECONDS (default 60) on a
# copy of its seed corpus, one target after the other. Prints a table of
# the executions per target; exits non-zero when any target crashed, hung,
# ran out of memory or broke a property. Logs and the inputs that failed
# stay in build-fuzz/fuzz-out/<target>/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/setup.sh build fuzz

cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQUIL_FUZZ=ON -DQUIL_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"

# The targets write their inputs as files under a temporary device root:
# memory-backed when the machine has it.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

targets=(settings coder signature playlists track_db categories dispatch link headunit pac)
out=build-fuzz/fuzz-out
rm -rf "$out"
failed=0
rows=()
for t in "${targets[@]}"; do
  dir=$out/$t
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp fuzz/corpus/"$t"/* "$dir/corpus/"
  echo "fuzz: $t for ${seconds}s"
  start=$(date +%s)
  rc=0
  # Standard output and error of the code under test are closed (its
  # messages would only slow the run); libFuzzer's and the sanitizers'
  # reports still reach the log. One input may take 25 s at most.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    build-fuzz/fuzz/fuzz_"$t" "$dir/corpus" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -max_len=8192 -timeout=25 -print_final_stats=1 -close_fd_mask=3 \
    -artifact_prefix="$dir/artifacts/" >"$dir/log" 2>&1 || rc=$?
  took=$(( $(date +%s) - start ))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  result=ok
  if [ "$rc" -ne 0 ] || [ -n "$(ls -A "$dir/artifacts")" ]; then
    result="FAILED (exit $rc)"
    failed=1
    grep -E 'ERROR|SUMMARY|property does not hold|runtime error' "$dir/log" | head -5 || true
    ls "$dir/artifacts"
  fi
  rows+=("$(printf '%-12s %12s %8s  %s' "$t" "${execs:-?}" "${took}s" "$result")")
done

printf '\n%-12s %12s %8s  %s\n' target executions time result
printf '%s\n' "${rows[@]}"
exit "$failed"
