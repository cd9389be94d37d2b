#!/usr/bin/env bash
# Builds what is needed, makes the sample drive in a device root (or takes a
# drive of your own), and runs the whole road there: quild with the real
# player, ucd on a serial line whose other side is the head-unit simulator
# quilhu.
#   scripts/run-sample.sh              at a terminal: the simulator's prompt (play 1 1,
#                                      next, audioid, menu, ..., quit); otherwise a
#                                      scripted demonstration of a few seconds
#   scripts/run-sample.sh --keep       then leaves quild running for quilctl
#   scripts/run-sample.sh --sound      plays through the sound card (QUILPLAY_OUTPUT=alsa),
#                                      after checking that it plays
#   scripts/run-sample.sh --drive DIR  runs on the drive in DIR (as quillib drive made
#                                      it) instead of the sample drive
#   scripts/run-sample.sh --no-build   uses the programs as built
# Without --sound the player writes its sound to nothing, at the pace of a
# sound card, so this works on any machine. Whatever it started it stops when
# it ends, however it ends (quild stays with --keep).
# Environment: QUIL_BUILD_DIR (default build), QUIL_SAMPLE_ROOT (the device
# root; default build/sample-root, or build/drive-root with --drive).
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: scripts/run-sample.sh [--keep] [--sound] [--drive DIR] [--no-build]" >&2
  [ $# -gt 0 ] && echo "run-sample.sh: $*" >&2
  exit 2
}
keep=0 sound=0 drive= build_it=1
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=1 ;;
    --sound) sound=1 ;;
    --drive) [ $# -ge 2 ] || usage "--drive needs a folder"; drive=$2; shift ;;
    --no-build) build_it=0 ;;
    -h|--help) usage ;;
    *) usage "unknown option $1" ;;
  esac
  shift
done
here=$PWD
build_dir=${QUIL_BUILD_DIR:-build}
case $build_dir in /*) ;; *) build_dir=$here/$build_dir ;; esac
if [ -n "$drive" ]; then
  [ -d "$drive" ] || usage "--drive $drive: no such folder"
  drive=$(cd "$drive" && pwd)
  # A device root given for the drive: its dos/ is the drive.
  if [ ! -f "$drive/exec.ini" ] && [ -f "$drive/dos/exec.ini" ]; then
    echo "$drive holds a drive in dos/: using $drive/dos"
    drive=$drive/dos
  fi
  [ -f "$drive/exec.ini" ] || usage "--drive $drive: no exec.ini there (make the drive with quillib drive --out $drive)"
  root=${QUIL_SAMPLE_ROOT:-$build_dir/drive-root}
  mkdir -p "$root"
  root=$(cd "$root" && pwd)
  # The root is made anew each run: it must never be the drive or hold it.
  case "$drive/" in "$root"/*) usage "the device root $root would hold the drive $drive" ;; esac
  case "$root/" in "$drive"/*) usage "the device root $root lies in the drive $drive" ;; esac
else
  root=${QUIL_SAMPLE_ROOT:-$build_dir/sample-root}
fi
quilctl=$build_dir/tools/quilctl/quilctl
quild_bin=$build_dir/quild/quild
quilhu=$build_dir/tools/quilhu/quilhu
quilplay=$build_dir/tools/quilplay/quilplay
pidfile=$root.quild.pid
export DISABLE_SCHED=1
export QUILPLAY_OUTPUT=${QUILPLAY_OUTPUT:-null}
export QUILPLAY_REALTIME=${QUILPLAY_REALTIME:-1}

step() { printf '\n== %s\n' "$*"; }

# Ends a quild that an earlier run left in this root (by its pid file, or by
# whatever answers on the root's socket): the drive it serves is about to be
# made anew, and two must never run.
stop_earlier_quild() {
  if [ -S "$root/tmp/quilsock" ] && [ -x "$quilctl" ] &&
     QUIL_ROOT=$root "$quilctl" quit >/dev/null 2>&1; then
    echo "ended the quild of an earlier run"
  fi
  stop_pidfile_quild
}

# The quild of the pid file, only while that pid is still our quild.
stop_pidfile_quild() {
  [ -f "$pidfile" ] || return 0
  local pid
  pid=$(cat "$pidfile")
  if [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$quild_bin"* ]]; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
  fi
  rm -f "$pidfile"
}

# On any end (done, an error, ctrl-C): quild goes unless --keep asked to
# keep it. quilhu ends the ucd it started itself.
started_quild=0
finish() {
  local status=$?
  trap - EXIT INT TERM
  if [ "$started_quild" = 1 ] && [ "$keep" = 0 ]; then
    QUIL_ROOT=$root "$quilctl" quit >/dev/null 2>&1 || true
    for _ in $(seq 30); do
      [ -d "/proc/$(cat "$pidfile" 2>/dev/null || echo 0)" ] || break
      sleep 0.1
    done
    stop_pidfile_quild
  fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

build() {
  step "installing what is missing, then building quild and the tools in $build_dir"
  scripts/setup.sh build
  # A new build folder leaves the tests out (they need more packages); one
  # that scripts/test.sh configured keeps them, so its programs keep their
  # test hooks and nothing is built twice.
  if [ -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" >/dev/null
  else
    cmake -S . -B "$build_dir" -DQUIL_TESTS=OFF >/dev/null
  fi
  cmake --build "$build_dir" -j"$(nproc)" --target quild quilctl quilsign quillib quilplay ucd quilhu
}

# The device root around a drive of your own: its dos/ holds copies of the
# drive's top-level files (settings, program table, key file, player, their
# signatures), the library folder data/ as hard links to the drive's files
# (or a copy when the drive lies on another file system: the daemons never
# follow a link inside the drive, so it must be a real folder), and links to
# its other folders (the music, the prompts), which only the player reads;
# the daemons' logs, bookmarks, tmp/, the board's register memory and the
# stand-ins for the board's files (firmware images, disk and logic tools)
# stay in the root.
make_drive_root() {
  step "a device root for the drive $drive in $root"
  rm -rf "$root"
  mkdir -p "$root/dos" "$root/tmp" "$root/dev"
  local entry
  for entry in "$drive"/*; do
    [ -e "$entry" ] || continue
    if [ -d "$entry" ] && [ "$(basename "$entry")" = data ]; then
      cp -al "$entry" "$root/dos/" 2>/dev/null || { rm -rf "$root/dos/data"; cp -a "$entry" "$root/dos/"; }
    elif [ -d "$entry" ]; then
      ln -s "$entry" "$root/dos/$(basename "$entry")"
    else
      cp -p "$entry" "$root/dos/"
    fi
  done
  QUIL_BUILD_DIR=$build_dir scripts/make-sample-board.sh "$root"
  echo "drive $drive in the device root $root (the drive's own files are read, not changed)"
}

# What --sound will play through: the cards ALSA lists, and whether the
# player can play a short prompt there. Ends the run when it cannot.
check_sound() {
  step "checking the sound device"
  local cards="none listed"
  if [ -r /proc/asound/cards ] && grep -q '^ *[0-9]' /proc/asound/cards; then
    cards=$(grep '^ *[0-9]' /proc/asound/cards | sed 's/^ *//' | paste -sd ';' -)
  fi
  echo "sound cards: $cards"
  local probe
  probe=$(find "$root/dos/tts" -name '*.mp3' -print -quit 2>/dev/null || true)
  if [ -z "$probe" ]; then
    echo "no prompt on the drive to try the sound device with; going on"
    return 0
  fi
  local err
  if err=$(env -u QUIL_ROOT QUILPLAY_REALTIME=0 timeout 20 "$quilplay" -o "$QUILPLAY_OUTPUT" "$probe" 0 2>&1); then
    echo "the player plays through $QUILPLAY_OUTPUT"
  else
    echo "the player cannot play through $QUILPLAY_OUTPUT: ${err:-no message}" >&2
    echo "run without --sound to play to nothing, or set QUILPLAY_OUTPUT (see README)" >&2
    exit 1
  fi
}

start_quild() {
  QUIL_ROOT=$root "$quild_bin" > "$root/quild.log" 2>&1 &
  echo $! > "$pidfile"
  started_quild=1
  for _ in $(seq 50); do QUIL_ROOT=$root "$quilctl" status >/dev/null 2>&1 && break; sleep 0.1; done
  echo "quild runs (pid $(cat "$pidfile")) in the device root $root; its log: $root/quild.log"
}

# What a head unit does, for a run without a terminal: play, the next
# track, the disc announced, the feature menu (voice help on: item 1 opens
# its menu, item 11 of that switches it on; SYNC then shows flag 0x20).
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
expect AUDIO_ID_DONE 5000
up
descend 1
descend 11
expect AUDIO_ID_DONE 5000
sync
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

if [ "$build_it" = 1 ]; then build; fi
[ "$sound" = 1 ] && export QUILPLAY_OUTPUT=alsa
stop_earlier_quild
if [ -n "$drive" ]; then
  make_drive_root
else
  step "making the sample drive"
  QUIL_BUILD_DIR=$build_dir scripts/make-sample-drive.sh "$root"
fi
[ "$sound" = 1 ] && check_sound
start_quild
head_unit
if [ "$keep" = 1 ]; then
  echo
  echo "quild keeps running. Talk to it with:"
  echo "  export QUIL_ROOT=$root"
  echo "  $quilctl status | discs | tracks N | play D [T] | stop | next | prev | watch | quit"
else
  step "quild quits"
fi
