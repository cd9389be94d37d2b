#!/usr/bin/env bash
# Writes a drive (the folder a device root calls /dos, as quillib drive or
# make-sample-drive.sh make it) into a FAT image, as a PC writes a stick:
# mkfs.vfat and mtools, no loop mount. The label QUILSTICK lets the box find
# it.
#   scripts/make-box-stick.sh DRIVE_FOLDER OUT.img [SIZE_MIB]
# SIZE_MIB defaults to the drive's size plus half again, at least 64.
set -euo pipefail
cd "$(dirname "$0")/.."
drive=${1:?usage: make-box-stick.sh DRIVE_FOLDER OUT.img [SIZE_MIB]}
out=${2:?usage: make-box-stick.sh DRIVE_FOLDER OUT.img [SIZE_MIB]}
[ -d "$drive" ] || { echo "make-box-stick: $drive is no folder" >&2; exit 2; }
scripts/setup.sh box
used=$(du -sm "$drive" | cut -f1)
size=${3:-$((used + used / 2 + 8))}
[ "$size" -lt 64 ] && size=64
# A FAT stick holds no links, FIFOs or devices: they are left out, named.
odd=$(find "$drive" ! -type f ! -type d)
if [ -n "$odd" ]; then
  echo "make-box-stick: left out (a FAT stick cannot hold them):" >&2
  echo "$odd" >&2
fi
rm -f "$out"
mkfs.vfat -C -F 32 -n QUILSTICK "$out" $((size * 1024)) >/dev/null
export MTOOLS_SKIP_CHECK=1
# Long names are written from UTF-8, as a PC writes them.
export LC_ALL=C.UTF-8
# Folders first, then the files, so every name keeps its case and length.
(cd "$drive" && find . -mindepth 1 -type d | LC_ALL=C sort) | while read -r d; do
  mmd -i "$out" "::/${d#./}"
done
(cd "$drive" && find . -type f | LC_ALL=C sort) | while read -r f; do
  mcopy -i "$out" -o -m "$drive/${f#./}" "::/${f#./}"
done
echo "stick image $out (${size} MiB, FAT32, label QUILSTICK) from $drive"
