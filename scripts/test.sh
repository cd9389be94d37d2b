#!/usr/bin/env bash
# Builds everything once and runs the whole test suite: one line per build
# and per test program, the details in a log file, and a last line
# "N passed, N failed" (the exit status is 1 when anything failed).
#   scripts/test.sh              the build in build/
#   scripts/test.sh --sanitize   also the pass under AddressSanitizer and
#                                UndefinedBehaviorSanitizer (build-asan/), as CI runs it
#   scripts/test.sh --sanitize-only   that pass alone
# Test programs with many tests run in shards side by side (gtest's
# sharding), so the waits of the integration tests overlap.
set -euo pipefail
cd "$(dirname "$0")/.."
plain=1 sanitize=0
for arg in "$@"; do
  case $arg in
    --sanitize) sanitize=1 ;;
    --sanitize-only) sanitize=1 plain=0 ;;
    *) echo "usage: scripts/test.sh [--sanitize | --sanitize-only]" >&2
       echo "test.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done
scripts/setup.sh test
jobs=$(nproc)
passed=0 failed=0

seconds_since() { echo $(( $(date +%s) - $1 )); }

# build DIR CMAKE_ARGS...: configures and builds; its output in DIR/build.log.
build() {
  local dir=$1 start
  shift
  start=$(date +%s)
  mkdir -p "$dir"
  # quilsign was once built as build/tools/quilsign, where its folder is now.
  [ -f "$dir/tools/quilsign" ] && rm -f "$dir/tools/quilsign"
  if cmake -S . -B "$dir" -DQUIL_TESTS=ON "$@" > "$dir/build.log" 2>&1 &&
     cmake --build "$dir" -j"$jobs" >> "$dir/build.log" 2>&1; then
    printf '%-24s built in %ss (log: %s)\n' "build $dir" "$(seconds_since "$start")" "$dir/build.log"
    return 0
  fi
  printf '%-24s FAILED (log: %s)\n' "build $dir" "$dir/build.log"
  tail -n 30 "$dir/build.log"
  failed=$((failed + 1))
  return 1
}

# One shard of a test program: PROGRAM INDEX TOTAL LOGDIR. Its log is
# LOGDIR/NAME.INDEX.log; a line "status N" closes it.
run_shard() {
  local program=$1 index=$2 total=$3 logdir=$4 name status=0
  name=$(basename "$program")
  GTEST_SHARD_INDEX=$index GTEST_TOTAL_SHARDS=$total timeout 900 "$program" \
    > "$logdir/$name.$index.log" 2>&1 || status=$?
  echo "status $status" >> "$logdir/$name.$index.log"
}
export -f run_shard

# run_tests DIR: every test program of the build; one line each.
run_tests() {
  local dir=$1 logdir=$1/test-logs start program name count shards i
  start=$(date +%s)
  rm -rf "$logdir"
  mkdir -p "$logdir"
  local work=()
  for program in "$dir"/tests/test_*; do
    [ -x "$program" ] || continue
    count=$("$program" --gtest_list_tests 2>/dev/null | grep -c '^  ' || true)
    # About a dozen tests per shard, at most eight shards a program.
    shards=$(( (count + 11) / 12 ))
    [ "$shards" -lt 1 ] && shards=1
    [ "$shards" -gt 8 ] && shards=8
    for ((i = 0; i < shards; i++)); do work+=("$program $i $shards $logdir"); done
  done
  # The integration tests mostly wait: a shard more than there are cores.
  printf '%s\n' "${work[@]}" | xargs -P "$((jobs + 1))" -L 1 bash -c 'run_shard "$@"' _
  for program in "$dir"/tests/test_*; do
    [ -x "$program" ] || continue
    name=$(basename "$program")
    local p=0 f=0 s=0 crashed=0 log
    for log in "$logdir/$name".*.log; do
      local lp lf ls
      lp=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$log" | tail -n 1)
      lf=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below:$/\1/p' "$log" | tail -n 1)
      ls=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below:$/\1/p' "$log" | tail -n 1)
      p=$((p + ${lp:-0})) f=$((f + ${lf:-0})) s=$((s + ${ls:-0}))
      # A shard that ended without its summary (a crash, a sanitizer
      # report, the time-out) counts as a failure of its own.
      if ! grep -q '^\[==========\] .* ran\.' "$log" || { [ "${lf:-0}" = 0 ] && ! grep -qx 'status 0' "$log"; }; then
        crashed=$((crashed + 1))
      fi
    done
    f=$((f + crashed))
    passed=$((passed + p)) failed=$((failed + f))
    local extra=""
    [ "$s" -gt 0 ] && extra+=", $s skipped"
    [ "$crashed" -gt 0 ] && extra+=" (a shard ended abnormally)"
    printf '%-24s %4d passed, %d failed%s\n' "$name" "$p" "$f" "$extra"
    if [ "$f" -gt 0 ]; then
      grep -h '^\[  FAILED  \] [A-Za-z]' "$logdir/$name".*.log | sed 's/ ([0-9]* ms)$//' | sort -u |
        sed 's/^/    /' || true
      echo "    details: $logdir/$name.*.log"
    fi
  done
  printf '%-24s ran in %ss\n' "tests of $dir" "$(seconds_since "$start")"
}

# ucd's folders include only the folders below them.
if layers=$(scripts/check-layers.sh 2>&1); then
  printf '%-24s %s\n' "ucd's layers" "$layers"
  passed=$((passed + 1))
else
  printf '%-24s FAILED\n%s\n' "ucd's layers" "$layers"
  failed=$((failed + 1))
fi
if [ "$plain" = 1 ]; then
  if build build; then run_tests build; fi
fi
if [ "$sanitize" = 1 ]; then
  if build build-asan -DQUIL_SANITIZE=ON; then
    export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
    run_tests build-asan
  fi
fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
