#!/usr/bin/env bash
# Builds the box's image from Debian's armhf packages: the ARM build of
# quild, ucd and the player quilplay with the libraries they link, busybox,
# the drivers of the stick from Debian's armmp kernel, and the init of
# scripts/box/init, as an initramfs beside that kernel.
#   scripts/make-box-image.sh [OUT]     (default build-box/image)
# OUT gets vmlinuz, initrd.gz and the kernel's version in kernel-version.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-box/image}
scripts/setup.sh arm box
here=$PWD
triplet=arm-linux-gnueabihf

cmake -S . -B build-box -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
  -DQUIL_TESTS=OFF -DQUIL_TOOLS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-box -j"$(nproc)" --target quild ucd quilplay

# The kernel and busybox, as Debian ships them for armhf (downloaded once).
debs=build-box/debs
mkdir -p "$debs"
fetch() {  # PACKAGE: its .deb in $debs, unpacked in $debs/PACKAGE
  local pkg=$1
  if ! ls "$debs/$pkg"_*.deb >/dev/null 2>&1; then
    (cd "$debs" && apt-get download "$pkg:armhf" >/dev/null 2>&1)
  fi
  if [ ! -d "$debs/$pkg" ]; then
    dpkg-deb -x "$(ls "$debs/$pkg"_*.deb | head -n1)" "$debs/$pkg.tmp"
    mv "$debs/$pkg.tmp" "$debs/$pkg"
  fi
}
kernel_pkg=$(apt-cache depends linux-image-armmp:armhf | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
kernel_pkg=${kernel_pkg%:armhf}
fetch "$kernel_pkg"
fetch busybox-static
kdir=$debs/$kernel_pkg
version=$(ls "$kdir/lib/modules")

root=build-box/rootfs
rm -rf "$root"
mkdir -p "$root"/{bin,sbin,usr/bin,lib/modules,proc,sys,dev,tmp,dos,etc}
cp "$debs/busybox-static/bin/busybox" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
cp scripts/box/init "$root/init"
chmod 755 "$root/init"
for m in drivers/virtio/virtio_mmio drivers/block/virtio_blk drivers/char/virtio_console \
         fs/fat/fat fs/fat/vfat fs/nls/nls_cp437 fs/nls/nls_iso8859-1 fs/nls/nls_utf8; do
  cp "$kdir/lib/modules/$version/kernel/$m.ko" "$root/lib/modules/"
done

# The programs, and every library they need.
source scripts/box/armhf-libs.sh
for prog in quild/quild ucd/ucd tools/quilplay/quilplay; do
  cp "build-box/$prog" "$root/usr/bin/"
  "$triplet-strip" "$root/usr/bin/$(basename "$prog")"
  copy_needed "$root/usr/bin/$(basename "$prog")" "$root/lib"
done
interp=$("$triplet-readelf" -l "$root/usr/bin/quild" | sed -n 's/.*interpreter: \(.*\)\]/\1/p')
cp -L "/lib/$triplet/$(basename "$interp")" "$root$interp"
"$triplet-strip" --strip-unneeded "$root"/lib/*.so* 2>/dev/null || true

mkdir -p "$out"
cp "$kdir/boot/vmlinuz-$version" "$out/vmlinuz"
echo "$version" > "$out/kernel-version"
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --owner 0:0 --quiet) | gzip -9 > "$out/initrd.gz"
echo "box image in $out: vmlinuz ($version), initrd.gz ($(du -h "$out/initrd.gz" | cut -f1))"
