#!/usr/bin/env bash
# Adds to a device root what ucd needs besides the drive's library: the
# board's register memory (/dev/mem, a sparse file), the uC's firmware
# images, the logic images, and stand-ins for the disk and logic tools that
# only note how they were called (in /dos/board.log), all signed with the
# development key. Needs a build in build/ (or in QUIL_BUILD_DIR).
#   scripts/make-sample-board.sh ROOT
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(cd "${1:?usage: make-sample-board.sh ROOT}" && pwd)
sign() { QUIL_ROOT=$root "${QUIL_BUILD_DIR:-build}/tools/quilsign/quilsign" sign --key keys/dev-signing-key.pem "$@" >/dev/null; }

mkdir -p "$root/dev" "$root/dos"
truncate -s $((0x80001000)) "$root/dev/mem"

# A PAC image: name, version, load base, size (big-endian), then the bytes.
pac() {  # FILE NAME_HI NAME_LO VERSION BASE SIZE
  local file=$1 base=$5 size=$6
  printf "\\x$2\\x$3\\x$4\\x$(printf %02x $((base >> 8)))\\x$(printf %02x $((base & 255)))" > "$file"
  printf "\\x$(printf %02x $((size >> 8)))\\x$(printf %02x $((size & 255)))" >> "$file"
  head -c "$size" /dev/urandom >> "$file"
}
pac "$root/dos/firmware.pac" 51 01 03 $((0x0800)) 4096
pac "$root/dos/boot.pac" 42 01 01 $((0x0000)) 1024
pac "$root/dos/boot5.pac" 42 05 01 $((0x0000)) 1024
pac "$root/dos/test.pac" 54 01 01 $((0x0800)) 256
head -c 2048 /dev/urandom > "$root/dos/prog.bif"
head -c 2048 /dev/urandom > "$root/dos/blank.bif"

tool() {  # NAME: a stand-in that notes its arguments
  printf '#!/bin/sh\necho "%s $*" >> "$QUIL_ROOT/dos/board.log"\n' "$1" > "$root/dos/$1"
  chmod 755 "$root/dos/$1"
}
tool hdparm
tool logicburn
for f in firmware.pac boot.pac boot5.pac test.pac prog.bif blank.bif hdparm logicburn; do
  sign "/dos/$f"
done
: > "$root/dos/board.log"
