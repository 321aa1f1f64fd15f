#!/usr/bin/env bash
# The main job: a JIS sample onto the Windows clipboard as Shift_JIS through
# slateload.dll, and the clipboard's text saved back to a JIS file. Windows is
# Wine here; its clipboard is the real Windows API's.
#
#   ARCH=win64 (default) or win32: which of the two builds to show
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
arch=${ARCH:-win64}
echo "== building (host, and 32- and 64-bit Windows with mingw)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSLATELOAD_REQUIRE_WINDOWS=ON >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

demo=build/demo
mkdir -p "$demo"
exe=build/$arch/bin/slateload.exe
# A prefix of the demo's own (a 64-bit prefix runs both kinds of program),
# apart from the tests' ones, off any display.
mkdir -p build/wine
export WINEPREFIX="$PWD/build/wine/prefix-demo" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8 DISPLAY= WAYLAND_DISPLAY=
wineboot -i >/dev/null 2>&1  # the first start of a new prefix takes about ten seconds
wineserver -p || true        # keep Wine, and its clipboard, up between the commands
trap 'wineserver -k 2>/dev/null || true' EXIT

show() {  # a file's bytes in hex, then its text
  echo "--- $1 ($(wc -c <"$1") bytes):"
  xxd "$1" | head -n 6
  [ "$(wc -c <"$1")" -le 96 ] || echo "  ..."
  iconv -f "$2" -t UTF-8 "$1" | sed 's/\r$//; s/^/  | /'
}

# Our Shift_JIS sample as JIS: the host converter, which is the DLL's engine.
build/cli/slateload convert --to-jis samples/sample.sjis.txt "$demo/sample.jis"
echo
echo "== a JIS file"
show "$demo/sample.jis" ISO-2022-JP

echo
echo "== slateload.exe ($arch) load --to-sjis: onto the clipboard as Shift_JIS text"
wine "$exe" load --to-sjis "$demo/sample.jis"
wine "$exe" save "$demo/clipboard.sjis"  # the clipboard's text, as it is
show "$demo/clipboard.sjis" SHIFT_JIS

echo
echo "== slateload.exe save --to-jis: the clipboard back into a JIS file"
wine "$exe" save --to-jis "$demo/back.jis"
show "$demo/back.jis" ISO-2022-JP
if cmp -s "$demo/sample.jis" "$demo/back.jis"; then echo "== the same bytes as the JIS file we loaded"; fi
