#!/usr/bin/env bash
# Installs what building and testing slateload needs on Debian 12 (run as root,
# or with sudo), and generates the locales the Wine tests start Wine in. Does
# nothing when everything is there already.
#
#   install-deps.sh               everything the build and every test use (scripts/test.sh)
#   install-deps.sh --demo        what scripts/demo.sh needs alone, for its 64-bit DLL
#   install-deps.sh --demo=win32  the same, with 32-bit Wine for the 32-bit DLL
set -euo pipefail

# scripts/demo.sh: the host and both Windows builds, Wine to run them with the
# real clipboard, and an X display whose clipboard Wine bridges to xclip. It
# runs in C.UTF-8, so it needs no locale generated.
DEMO_PACKAGES=(
  build-essential cmake                                    # the host build
  g++-mingw-w64-i686 binutils-mingw-w64-i686               # the 32-bit Windows build
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64           # the 64-bit Windows build
  wine wine64                                              # runs the 64-bit program and DLL
  xvfb xauth xclip                                         # an X display whose clipboard Wine bridges to
  xxd                                                      # the bytes it shows
)
DEMO_WIN32_PACKAGES=(wine32:i386)                          # runs the 32-bit ones (ARCH=win32)

PACKAGES=(
  build-essential cmake git python3 libgtest-dev           # host build and tests; git dates the packages
  g++-mingw-w64-i686 binutils-mingw-w64-i686               # the 32-bit Windows build
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64           # the 64-bit Windows build
  wine wine32:i386 wine64                                  # runs both, with the real clipboard
  xvfb xauth xclip                                         # an X display whose clipboard Wine bridges to
  locales                                                  # the locales below
  clang libclang-rt-dev                                    # fuzzing and sanitizers
  clang-format                                             # scripts/check-format.sh
  nkf manpages-ja libc-bin time xxd                        # oracles, benchmark peers, corpus, demo
  nodejs                                                   # the WHATWG ISO-2022-JP decoder, an oracle for NEC's rows
  qemu-user g++-aarch64-linux-gnu g++-s390x-linux-gnu     # the engine built for AArch64 and big-endian s390x, tested under qemu
  acl attr                                                 # setfacl and setfattr: the in-place conversion keeps ACLs and attributes
  tmux                                                     # a real terminal for the progress line's test
  dpkg-dev lintian fakeroot file                           # the Debian package: dpkg-shlibdeps, its check
  python3-matplotlib                                       # the benchmark's chart
  zsh                                                      # the zsh completion's test
  linux-perf                                               # perf: where the program's threads spend their time, against dd
  icu-devtools cargo librust-encoding-rs-dev               # the benchmark's peers between encodings: uconv, encoding_rs
  strace                                                   # the reads of a file land at its offset's place in a page
)
# Wine takes its ANSI code page from the locale it starts in, and falls back
# to 1252 for a locale that glibc does not have: Debian 12 ships C.UTF-8 only,
# so these are generated (932, 936 and 1252).
LOCALES=(ja_JP.UTF-8 zh_CN.UTF-8 en_US.UTF-8)

case "${1:-}" in
  "") ;;
  --demo) PACKAGES=("${DEMO_PACKAGES[@]}") LOCALES=() ;;
  --demo=win64) PACKAGES=("${DEMO_PACKAGES[@]}") LOCALES=() ;;
  --demo=win32) PACKAGES=("${DEMO_PACKAGES[@]}" "${DEMO_WIN32_PACKAGES[@]}") LOCALES=() ;;
  *) echo "usage: install-deps.sh [--demo[=win32|win64]]" >&2; exit 2 ;;
esac

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
    $SUDO dpkg --add-architecture i386  # Wine's 32-bit half
  fi
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

[ ${#LOCALES[@]} -gt 0 ] || exit 0
# locale -a spells UTF-8 as utf8.
have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | tr -d '-')
generate=()
for name in "${LOCALES[@]}"; do
  wanted=$(echo "$name" | tr '[:upper:]' '[:lower:]' | tr -d '-')
  grep -qx "$wanted" <<<"$have" || generate+=("$name")
done
if [ ${#generate[@]} -gt 0 ]; then
  echo "generating locales: ${generate[*]}"
  for name in "${generate[@]}"; do
    # Uncomment "ja_JP.UTF-8 UTF-8" in /etc/locale.gen, or add it.
    if grep -q "^# *$name UTF-8" /etc/locale.gen; then
      $SUDO sed -i "s/^# *$name UTF-8/$name UTF-8/" /etc/locale.gen
    elif ! grep -q "^$name UTF-8" /etc/locale.gen; then
      echo "$name UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
  done
  $SUDO locale-gen
fi
