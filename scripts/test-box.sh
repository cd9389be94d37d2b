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
start=$(date +%s)
QUIL_BOX_DIR=$PWD/build-box build/box-tests/test_box
echo "box tests: $(($(date +%s) - start)) s"
