#!/usr/bin/env bash
# Boots the box's image under qemu-system-arm and tests it through its real
# UART driver (tests/box/test_box.cpp): makes the image, the sample drive
# with the ARM player and its FAT stick first. Slow (an emulated machine):
# CI runs it after the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test arm box
scripts/make-box-image.sh build-box/image
cmake -S . -B build -DQUIL_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" --target test_box quillib quilsign quilplay
QUIL_SAMPLE_PLAYER=build-box/tools/quilplay/quilplay scripts/make-sample-drive.sh build-box/sample-root
scripts/make-box-stick.sh build-box/sample-root/dos build-box/stick.img
# A drive of names as people's music has them (made by quillib drive from a
# folder, as a PC makes it): letters beyond ASCII, long names, a name in
# capitals, folders that differ from others only in case, names spoken.
names=build-box/names
rm -rf "$names"
mkdir -p "$names/music" "$names/root"
song() {  # PATH SECONDS: a short tone at music/PATH
  mkdir -p "$names/music/$(dirname "$1")"
  sox -n -r 44100 -c 2 "$names/music/$1" synth "$2" sine 440 vol 0.3 2>/dev/null
}
song "Café Society/Émile et les Naïfs/01 Déjà vu.mp3" 2
song "Café Society/Émile et les Naïfs/02 Noël à Zürich.mp3" 2
long=$(printf 'A name as long as a PC allows for a song that goes on and on %.0s' 1 2 3)
song "Long Names/An Album Whose Name Is Longer Than Eight Letters/01 ${long:0:180}.mp3" 2
song "CAPITALS/LOUD ALBUM/01 SHOUTING.MP3" 2
song "Mixed/Album/01 Same Name.mp3" 2
song "mixed/album/01 same name.mp3" 2
build/tools/quillib/quillib drive --music "$names/music" --out "$names/root/dos" \
  --player build-box/tools/quilplay/quilplay > "$names/quillib.log"
QUIL_BUILD_DIR=build scripts/make-sample-board.sh "$names/root"
scripts/make-box-stick.sh "$names/root/dos" build-box/names.img
start=$(date +%s)
QUIL_BOX_DIR=$PWD/build-box build/box-tests/test_box
echo "box tests: $(($(date +%s) - start)) s"
