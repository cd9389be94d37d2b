#!/usr/bin/env bash
# Builds what is needed, makes the sample drive in a device root, and runs
# the whole road there: quild with the real player, ucd on a serial line
# whose other side is the head-unit simulator quilhu.
#   scripts/run-sample.sh          at a terminal: the simulator's prompt (play 1 1,
#                                  next, audioid, menu, ..., quit); otherwise a
#                                  scripted demonstration of a few seconds
#   scripts/run-sample.sh --keep   then leaves quild running for quilctl
#   scripts/run-sample.sh --sound  plays through the sound card (QUILPLAY_OUTPUT=alsa)
# Without --sound the player writes its sound to nothing, at the pace of a
# sound card, so this works on any machine.
set -euo pipefail
cd "$(dirname "$0")/.."
keep=0
for arg in "$@"; do
  case $arg in
    --keep) keep=1 ;;
    --sound) export QUILPLAY_OUTPUT=alsa ;;
    *) echo "usage: scripts/run-sample.sh [--keep] [--sound]" >&2; exit 2 ;;
  esac
done
here=$PWD
root=$here/build/sample-root
quilctl=$here/build/tools/quilctl/quilctl
quild_bin=$here/build/quild/quild
quilhu=$here/build/tools/quilhu/quilhu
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
  cmake --build build -j"$(nproc)" --target quild quilctl quilsign quillib quilplay ucd quilhu
}

start_quild() {
  QUIL_ROOT=$root "$quild_bin" > "$root/quild.log" 2>&1 &
  echo $! > "$pidfile"
  for _ in $(seq 50); do QUIL_ROOT=$root "$quilctl" status >/dev/null 2>&1 && break; sleep 0.1; done
  echo "quild runs (pid $(cat "$pidfile")) in the device root $root; its log: $root/quild.log"
}

# What a head unit does, for a run without a terminal: play, the next
# track, the disc announced, the feature menu.
demonstration() {
  cat <<'SCRIPT'
discs
play 1 1
wait 1500
status
next
wait 1500
status
audioid
expect AUDIO_ID_DONE 15000
menu
descend 1
select 11
wait 2000
up
SCRIPT
}

head_unit() {
  export QUIL_ROOT=$root
  if [ -t 0 ] && [ -t 1 ]; then
    step "a head unit on ucd's serial line: try play 1 1, next, audioid, menu, help; quit to end"
    "$quilhu" --start-ucd
  else
    step "a head unit on ucd's serial line (> sent to ucd, < from ucd, = what the display shows)"
    demonstration | "$quilhu" --start-ucd --script -
  fi
  echo "ucd's log: $root/ucd.log"
}

build
stop_earlier_quild
step "making the sample drive"
scripts/make-sample-drive.sh "$root"
start_quild
head_unit
if [ "$keep" = 1 ]; then
  echo
  echo "quild keeps running. Talk to it with:"
  echo "  export QUIL_ROOT=$root"
  echo "  $quilctl status | discs | tracks N | play D [T] | stop | next | prev | watch | quit"
else
  step "quild quits"
  QUIL_ROOT=$root "$quilctl" quit >/dev/null
  wait "$(cat "$pidfile")" || true
  rm -f "$pidfile"
fi
