#!/usr/bin/env bash
# Installs what building and testing slateload needs on Debian 12 (run as root).
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then exec sudo "$0" "$@"; fi
export DEBIAN_FRONTEND=noninteractive
# Wine's 32-bit half runs the 32-bit DLL and its tests.
dpkg --add-architecture i386
apt-get update -q
apt-get install -y -q --no-install-recommends \
  build-essential cmake python3 libgtest-dev libgmock-dev libbenchmark-dev \
  g++-mingw-w64-i686 binutils-mingw-w64-i686 \
  wine wine32:i386 \
  clang libclang-rt-14-dev \
  nkf manpages-ja libc-bin time xxd
