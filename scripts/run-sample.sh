#!/usr/bin/env bash
# Builds what is needed, makes the sample drive in a device root, starts
# quild there with the real player, plays disc 1 with quilctl and steps
# through it.
#   scripts/run-sample.sh          a demonstration of a few seconds, then quild quits
#   scripts/run-sample.sh --keep   leaves quild running for quilctl
# The player writes its sound to nothing, at the pace of a sound card, so
# this works on any machine; QUILPLAY_OUTPUT=alsa plays it through the
# sound card (see README).
set -euo pipefail
cd "$(dirname "$0")/.."
keep=0
[ "${1:-}" = "--keep" ] && keep=1
here=$PWD
root=$here/build/sample-root
quilctl=$here/build/tools/quilctl/quilctl
quild_bin=$here/build/quild/quild
pidfile=$here/build/sample-quild.pid
export DISABLE_SCHED=1
export QUILPLAY_OUTPUT=${QUILPLAY_OUTPUT:-null}
export QUILPLAY_REALTIME=${QUILPLAY_REALTIME:-1}

step() { printf '\n== %s\n' "$*"; }

# Ends a quild that an earlier run left in the sample root (by its pid
# file, or by whatever answers on the root's socket): the drive it serves
# is about to be made anew, and two must never run.
stop_earlier_quild() {
  if [ -S "$root/tmp/quilsock" ] && [ -x "$quilctl" ] &&
     QUIL_ROOT=$root "$quilctl" quit >/dev/null 2>&1; then
    echo "ended the quild of an earlier run"
  fi
  if [ -f "$pidfile" ]; then
    local pid
    pid=$(cat "$pidfile")
    # Only that pid, and only while it is still our quild.
    if [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$quild_bin"* ]]; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
    fi
    rm -f "$pidfile"
  fi
}

build() {
  step "installing what is missing, then building quild and the tools in build/"
  scripts/setup.sh build
  # A new build folder leaves the tests out (they need more packages); one
  # that scripts/test.sh configured keeps them, so its programs keep their
  # test hooks and nothing is built twice.
  if [ -f build/CMakeCache.txt ]; then
    cmake -S . -B build >/dev/null
  else
    cmake -S . -B build -DQUIL_TESTS=OFF >/dev/null
  fi
  cmake --build build -j"$(nproc)" --target quild quilctl quilsign quillib quilplay
}

start_quild() {
  QUIL_ROOT=$root "$quild_bin" > "$root/quild.log" 2>&1 &
  echo $! > "$pidfile"
  for _ in $(seq 50); do QUIL_ROOT=$root "$quilctl" status >/dev/null 2>&1 && break; sleep 0.1; done
  echo "quild runs (pid $(cat "$pidfile")) in the device root $root; its log: $root/quild.log"
}

demonstrate() {
  export QUIL_ROOT=$root
  step "the discs of the sample drive"
  "$quilctl" discs
  step "play disc 1 (the player's output: $QUILPLAY_OUTPUT)"
  "$quilctl" play 1 1
  sleep 2
  "$quilctl" status
  step "the next track, two seconds into it"
  "$quilctl" next >/dev/null
  sleep 2
  "$quilctl" status
  step "the spoken name of disc 1"
  "$quilctl" file "/dos/data/tts/Road Trip.wav"
  sleep 1
}

build
stop_earlier_quild
step "making the sample drive"
scripts/make-sample-drive.sh "$root"
start_quild
demonstrate
if [ "$keep" = 1 ]; then
  echo
  echo "quild keeps running. Talk to it with:"
  echo "  export QUIL_ROOT=$root"
  echo "  $quilctl status | discs | tracks N | play D [T] | stop | next | prev | watch | quit"
else
  step "stop and quit"
  "$quilctl" stop
  "$quilctl" quit >/dev/null
  wait "$(cat "$pidfile")" || true
  rm -f "$pidfile"
fi
