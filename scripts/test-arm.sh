#!/usr/bin/env bash
# Cross-builds everything for the box (32-bit ARM Linux, armhf) into
# build-arm and runs the unit and integration tests there under qemu-user:
# ctest starts each test program through qemu-arm, and the tests start
# quild, the tools and the simulation player of the ARM build the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test arm
jobs=$(nproc)

cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
  -DQUIL_TESTS=ON -DQUIL_TOOLS=ON >/dev/null
cmake --build build-arm -j"$jobs"
ctest --test-dir build-arm --output-on-failure -j"$jobs"
