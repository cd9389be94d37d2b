#!/usr/bin/env bash
# Runs the round-trip and link benchmarks inside the booted box, once: the
# ARM build of the benchmarks (with the daemons, the signing tool and the
# simulation player they start, and the libraries all of them link) goes on
# a second disk labelled QUILBENCH; the box's init, finding it, runs them
# instead of its daemons and powers off. Every figure is a ratio to a floor
# measured in the same box, so the emulated machine's speed cancels out.
#   scripts/bench-box.sh        (its output also in build-box/bench-box.log)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test arm box bench
image=build-box/image
[ -f "$image/initrd.gz" ] || scripts/make-box-image.sh "$image"
here=$PWD
build=build-arm-bench
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
  -DQUIL_TESTS=ON -DQUIL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_round_trip bench_link quild ucd quilsign simplayer

# The disk: root/ is copied over the box's root (the programs where this
# build put them, since they find each other and the keys by those paths).
disk=build-box/bench-disk
rm -rf "$disk"
mkdir -p "$disk/root/lib"
programs=(bench/bench_round_trip bench/bench_link quild/quild ucd/ucd tools/quilsign/quilsign
          tools/simplayer/simplayer)
source scripts/box/armhf-libs.sh
for p in "${programs[@]}"; do
  mkdir -p "$disk/root$here/$build/$(dirname "$p")"
  cp "$build/$p" "$disk/root$here/$build/$p"
  copy_needed "$build/$p" "$disk/root/lib"
done
mkdir -p "$disk/root$here/keys"
cp keys/* "$disk/root$here/keys/"
cat > "$disk/run.sh" <<EOF
cd $here
echo "== bench_round_trip (in the box)"
$here/$build/bench/bench_round_trip
echo "== bench_link (in the box)"
$here/$build/bench/bench_link
EOF

img=build-box/bench.img
size=$(($(du -sm "$disk" | cut -f1) * 2 + 16))
rm -f "$img"
mkfs.vfat -C -n QUILBENCH "$img" $((size * 1024)) >/dev/null
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
(cd "$disk" && find . -mindepth 1 -type d | LC_ALL=C sort) | while read -r d; do mmd -i "$img" "::/${d#./}"; done
(cd "$disk" && find . -type f | LC_ALL=C sort) | while read -r f; do mcopy -i "$img" -o "$disk/${f#./}" "::/${f#./}"; done

log=build-box/bench-box.log
timeout 3600 qemu-system-arm -M virt -cpu cortex-a15 -smp 1 -m 512 -display none -monitor none \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.gz" -append "console=hvc0 quiet" \
  -serial null -device virtio-serial-device -chardev "file,id=con,path=$log" -device virtconsole,chardev=con \
  -drive "file=$img,format=raw,if=none,id=bench" -device virtio-blk-device,drive=bench
sed -n '/^== bench_round_trip/,$p' "$log" | tr -d '\r'
