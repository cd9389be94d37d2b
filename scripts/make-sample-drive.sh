#!/usr/bin/env bash
# Makes the sample drive in a device root: the library of
# tools/quillib/sample/tracks.tsv with short made-up music for every track
# (quillib tunes), spoken names and prompts (quillib speak), the settings of
# tools/quillib/sample/quilrig.ini (an Audio ID script and a feature menu),
# the key file, the program table and the player as /dos/tunr, and what
# ucd needs of the board (scripts/make-sample-board.sh), all signed with the
# development keys. Needs a build in build/.
#   scripts/make-sample-drive.sh ROOT
# QUIL_SAMPLE_PLAYER names another player program for /dos/tunr (default:
# the real player of the build, quilplay, else the simulation player);
# QUIL_BUILD_DIR the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:?usage: make-sample-drive.sh ROOT}
bin=${QUIL_BUILD_DIR:-build}/tools
quillib=$bin/quillib/quillib
player=${QUIL_SAMPLE_PLAYER:-}
if [ -z "$player" ]; then
  player=$bin/quilplay/quilplay
  [ -x "$player" ] || player=$bin/simplayer/simplayer
fi
sign() { QUIL_ROOT=$root "$bin/quilsign/quilsign" sign --key keys/dev-signing-key.pem "$@" >/dev/null; }

rm -rf "$root"
mkdir -p "$root/dos" "$root/tmp" "$root/dev"
root=$(cd "$root" && pwd)
"$quillib" tunes --tracks tools/quillib/sample/tracks.tsv --out "$root/dos"
"$quillib" build --tracks tools/quillib/sample/tracks.tsv --out "$root/dos" --speak

"$bin/quilsign/quilsign" key-record --key keys/dev-keyfile-key.pem --ids 7 9 --out "$root/dos/pkeys2.e"
sign /dos/pkeys2.e
cp "$player" "$root/dos/tunr"
sign /dos/tunr
cat > "$root/dos/exec.ini" <<'INI'
player.mp3=/dos/tunr
player.wav=/dos/tunr
player.none=/dos/tunr
INI
sign /dos/exec.ini
cp tools/quillib/sample/quilrig.ini "$root/dos/quilrig.ini"
: > "$root/dos/quildlog.log"
: > "$root/dos/ucdlog.log"
scripts/make-sample-board.sh "$root"
echo "sample drive ready in $root"
