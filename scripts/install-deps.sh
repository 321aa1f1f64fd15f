#!/usr/bin/env bash
# Installs what building and testing slateload needs on Debian 12 (run as root,
# or with sudo). Does nothing when everything is there already.
set -euo pipefail

PACKAGES=(
  build-essential cmake python3 libgtest-dev libgmock-dev libbenchmark-dev  # host build and tests
  g++-mingw-w64-i686 binutils-mingw-w64-i686                                # the 32-bit Windows build
  wine wine32:i386                                                          # runs it, with the real clipboard
  clang libclang-rt-14-dev                                                  # fuzzing and sanitizers
  nkf manpages-ja libc-bin time xxd                                         # oracles, benchmark peers, corpus
)
# The Wine tests at code pages 1252, 936 and 932 compile the en_US, zh_CN and
# ja_JP locales with localedef from the sources in this package.
PACKAGES+=(locales)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO dpkg --add-architecture i386  # Wine's 32-bit half
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
