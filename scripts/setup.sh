#!/usr/bin/env bash
# Installs what a fresh machine lacks to build, test and run the project.
set -euo pipefail
packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl
          clang-14 libclang-rt-14-dev python3 libtag1-dev pkg-config)
# The box's build (scripts/test-arm.sh): the ARM cross compiler, the armhf
# builds of the libraries that the tools and tests link (Debian multiarch),
# the armhf C++ library, and qemu-user to run the ARM programs here.
arm_packages=(g++-arm-linux-gnueabihf qemu-user libssl-dev:armhf libgtest-dev:armhf libstdc++6:armhf)
packages+=("${arm_packages[@]}")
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
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    dpkg --add-architecture armhf
  fi
  apt-get update -qq
  # Multiarch packages come in the same version for every architecture:
  # apt upgrades this machine's own copy along; it must never remove one.
  apt-get install -y -qq --no-remove "${missing[@]}" >/dev/null
fi
