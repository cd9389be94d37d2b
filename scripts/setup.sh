#!/usr/bin/env bash
# Installs what a fresh machine lacks for the given jobs (several may be
# named; none means "test"):
#   build   build the daemons and the tools, make and run the sample drive
#   test    build, plus the test libraries (scripts/test.sh)
#   arm     the box's cross build and its tests under qemu-user (scripts/test-arm.sh)
#   fuzz    the libFuzzer build with clang (scripts/fuzz.sh)
#   bench   the benchmarks (scripts/bench.sh)
#   box     the box image, its stick and its boot (scripts/make-box-image.sh,
#           make-box-stick.sh, run-box.sh); with arm for the ARM build
set -euo pipefail
[ $# -eq 0 ] && set -- test
packages=()
for job in "$@"; do
  case $job in
    # The player decodes with libsndfile and plays through ALSA; the library
    # builder speaks with libespeak-ng and encodes MP3 with libmp3lame; the
    # head-unit simulator's prompt edits lines with readline.
    build) packages+=(cmake g++ make pkg-config libssl-dev openssl libtag1-dev
                      libsndfile1-dev libasound2-dev libespeak-ng-dev libmp3lame-dev libreadline-dev) ;;
    # The player's tests make their audio and decode it again with sox; the
    # library builder's and the player's tests make music the way people's
    # collections are made (oggenc, opusenc, flac, lame, ffmpeg) and tag it
    # with an independent tagger (mutagen).
    test) packages+=(cmake g++ make pkg-config libssl-dev openssl libtag1-dev libgtest-dev libgmock-dev
                     libsndfile1-dev libasound2-dev sox libsox-fmt-mp3 libespeak-ng-dev libmp3lame-dev
                     libreadline-dev vorbis-tools opus-tools flac lame ffmpeg python3-mutagen) ;;
    # The ARM cross compiler, the armhf builds of the libraries that the
    # tools and tests link (Debian multiarch), the armhf C++ library, and
    # qemu-user to run the ARM programs here.
    arm) packages+=(g++-arm-linux-gnueabihf qemu-user libssl-dev:armhf libgtest-dev:armhf
                    libstdc++6:armhf libtag1-dev:armhf libsndfile1-dev:armhf libasound2-dev:armhf) ;;
    fuzz) packages+=(clang-14 libclang-rt-14-dev python3) ;;
    # mpg123 is the player's baseline.
    bench) packages+=(libbenchmark-dev sox libsox-fmt-mp3 mpg123) ;;
    # The ARM system emulator boots the image; the stick is a FAT image made
    # without mounting it; cpio packs the initramfs.
    box) packages+=(qemu-system-arm mtools dosfstools cpio) ;;
    *) echo "setup: unknown job '$job' (build, test, arm, fuzz, bench, box)" >&2; exit 2 ;;
  esac
done
# Installed: NAME for this machine's architecture (or an "all" package), or
# NAME:ARCH. (dpkg -s cannot tell once a name is installed for two.)
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$name" = "$1" ] && arch=$(dpkg --print-architecture)
  local status
  status=$(dpkg-query -W -f='${db:Status-Abbrev} ${Architecture}\n' "$name" 2>/dev/null) || return 1
  grep -Eq "^ii +($arch|all)\$" <<<"$status"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  for p in "${missing[@]}"; do
    if [[ $p == *:armhf ]] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
      dpkg --add-architecture armhf
      break
    fi
  done
  apt-get update -qq
  # Multiarch packages come in the same version for every architecture:
  # apt upgrades this machine's own copy along; it must never remove one.
  apt-get install -y -qq --no-remove "${missing[@]}" >/dev/null
fi
