#!/usr/bin/env bash
# Makes the sample drive in a device root: the library of
# tools/quillib/sample/tracks.tsv with placeholder track files, the key file,
# the program table and the simulation player as /dos/tunr, all signed with
# the development keys. Needs a build in build/.
#   scripts/make-sample-drive.sh ROOT
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:?usage: make-sample-drive.sh ROOT}
bin=build/tools
sign() { QUIL_ROOT=$root "$bin/quilsign" sign --key keys/dev-signing-key.pem "$@" >/dev/null; }

rm -rf "$root"
mkdir -p "$root/dos" "$root/tmp" "$root/dev"
root=$(cd "$root" && pwd)
"$bin/quillib/quillib" build --tracks tools/quillib/sample/tracks.tsv --out "$root/dos" --make-files

"$bin/quilsign" key-record --key keys/dev-keyfile-key.pem --ids 7 9 --out "$root/dos/pkeys2.e"
sign /dos/pkeys2.e
cp "$bin/simplayer/simplayer" "$root/dos/tunr"
sign /dos/tunr
cat > "$root/dos/exec.ini" <<'INI'
player.mp3=/dos/tunr
player.wav=/dos/tunr
player.none=/dos/tunr
INI
sign /dos/exec.ini
printf 'announce=0\n' > "$root/dos/quilrig.ini"
: > "$root/dos/quildlog.log"
: > "$root/dos/ucdlog.log"
echo "sample drive ready in $root"
