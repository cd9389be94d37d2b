#!/usr/bin/env bash
# Boots the box's image with qemu-system-arm: an ARMv7 machine (virt,
# Cortex-A15) whose PL011 UART is the box's serial line to the uC, on a
# pseudo-terminal of this machine that the head-unit simulator drives as the
# radio; the box's own console (its shell) is a virtio console on a socket;
# the stick a virtio disk. Builds the image and the sample stick first when
# they are missing.
#   scripts/run-box.sh                 at a terminal: the simulator's prompt;
#                                      otherwise its scripted demonstration
#   scripts/run-box.sh --stick IMG     another stick image (make-box-stick.sh)
#   scripts/run-box.sh --no-stick      boots without a stick
#   scripts/run-box.sh --boot-only     boots, prints where the UART and the
#                                      console are, and waits (Ctrl-C ends it)
# The console: socat - UNIX-CONNECT:build-box/console.sock (or any client
# of a Unix socket); its log is build-box/console.log.
set -euo pipefail
cd "$(dirname "$0")/.."
stick=build-box/stick.img
mode=sim
for ((i = 1; i <= $#; ++i)); do
  case ${!i} in
    --stick) ((++i)); stick=${!i} ;;
    --no-stick) stick= ;;
    --boot-only) mode=boot ;;
    *) echo "usage: scripts/run-box.sh [--stick IMG | --no-stick] [--boot-only]" >&2; exit 2 ;;
  esac
done
image=build-box/image
[ -f "$image/initrd.gz" ] || scripts/make-box-image.sh "$image"
if [ -n "$stick" ] && [ ! -f "$stick" ]; then
  [ "$stick" = build-box/stick.img ] || { echo "run-box: no stick image $stick" >&2; exit 2; }
  scripts/setup.sh build
  cmake -S . -B build >/dev/null
  cmake --build build -j"$(nproc)" --target quillib quilsign quilhu
  QUIL_SAMPLE_PLAYER=build-box/tools/quilplay/quilplay scripts/make-sample-drive.sh build-box/sample-root
  scripts/make-box-stick.sh build-box/sample-root/dos "$stick"
fi
scripts/setup.sh box

console=build-box/console.sock
log=build-box/qemu.log
rm -f "$console"
args=(-M virt -cpu cortex-a15 -smp 1 -m 256 -display none -monitor none
      -kernel "$image/vmlinuz" -initrd "$image/initrd.gz" -append "console=hvc0 quiet"
      -serial pty
      -device virtio-serial-device -chardev "socket,id=con,path=$console,server=on,wait=off,logfile=build-box/console.log"
      -device virtconsole,chardev=con)
[ -n "$stick" ] && args+=(-drive "file=$stick,format=raw,if=none,id=stick" -device virtio-blk-device,drive=stick)
qemu-system-arm "${args[@]}" > "$log" 2>&1 &
qemu=$!
trap 'kill $qemu 2>/dev/null; wait $qemu 2>/dev/null' EXIT
uart=
for _ in $(seq 100); do
  uart=$(sed -n 's/.*redirected to \(\/dev\/pts\/[0-9]*\).*serial0.*/\1/p' "$log")
  [ -n "$uart" ] && break
  kill -0 $qemu 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
echo "box booting (qemu pid $qemu); its UART to the radio is $uart, its console $console"
if [ "$mode" = boot ]; then
  wait $qemu
  exit
fi
quilhu=build/tools/quilhu/quilhu
[ -x "$quilhu" ] || { cmake -S . -B build >/dev/null; cmake --build build -j"$(nproc)" --target quilhu; }
if [ -t 0 ] && [ -t 1 ]; then
  "$quilhu" --tty "$uart"
else
  "$quilhu" --tty "$uart" --script - <<'SCRIPT'
discs
play 1 1
wait 3000
next
wait 2000
audioid
wait 4000
stop
SCRIPT
fi
