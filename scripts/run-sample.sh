#!/usr/bin/env bash
# Builds what is needed, makes the sample drive in a device root, starts
# quild there with the simulation player, plays disc 1 with quilctl and
# shows the status events as the tracks change.
#   scripts/run-sample.sh          a short demonstration, then quild quits
#   scripts/run-sample.sh --keep   leaves quild running for quilctl
set -euo pipefail
cd "$(dirname "$0")/.."
keep=0
[ "${1:-}" = "--keep" ] && keep=1
scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target quild quilctl quilsign quillib simplayer >/dev/null

root=$PWD/build/sample-root
scripts/make-sample-drive.sh "$root"
export QUIL_ROOT=$root DISABLE_SCHED=1
export QUIL_SIM_SPEED=${QUIL_SIM_SPEED:-10}
quilctl=build/tools/quilctl/quilctl

if [ -S "$root/tmp/quilsock" ] && "$quilctl" status >/dev/null 2>&1; then
  "$quilctl" quit >/dev/null || true
  sleep 0.5
fi
build/quild/quild > "$root/quild.log" 2>&1 &
quild_pid=$!
for _ in $(seq 50); do "$quilctl" status >/dev/null 2>&1 && break; sleep 0.1; done
echo "quild runs (pid $quild_pid) in device root $root; its log: $root/quild.log"
echo
echo "discs:"
"$quilctl" discs
echo
echo "tracks of disc 1:"
"$quilctl" tracks 1
echo
"$quilctl" play 1 1
echo "status events as the tracks change (the simulation player runs ${QUIL_SIM_SPEED}x fast):"
"$quilctl" watch --count 6
if [ "$keep" = 1 ]; then
  echo
  echo "quild keeps running. Talk to it with:"
  echo "  export QUIL_ROOT=$root"
  echo "  $quilctl status | discs | tracks N | play D [T] | stop | next | prev | watch | quit"
else
  "$quilctl" stop
  "$quilctl" quit >/dev/null
  wait "$quild_pid" || true
  echo "quild has quit (run with --keep to leave it running)."
fi
