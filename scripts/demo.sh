#!/usr/bin/env bash
# The main job: a JIS sample onto the Windows clipboard as Shift_JIS through
# slateload.dll, the clipboard's text saved back to a JIS file, and the same
# clipboard read and written by xclip through Wine's X11 bridge. Windows is
# Wine here; its clipboard is the real Windows API's.
#
#   ARCH=win64 (default) or win32: which of the two builds to show
#   JOBS                          parallel build jobs (default: every core)
#
# It installs only what it needs (scripts/install-deps.sh --demo) and builds
# into build-demo/ without the tests, apart from scripts/test.sh's build/.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${ARCH:-win64}
case "$arch" in
  win32 | win64) ;;
  *) echo "ARCH must be win32 or win64, not '$arch'" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh --demo="$arch"
build=build-demo
echo "== building (host, and 32- and 64-bit Windows with mingw)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSLATELOAD_REQUIRE_WINDOWS=ON \
  -DSLATELOAD_TESTS=OFF -DSLATELOAD_BENCHMARK=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" >/dev/null

demo=$build/demo
mkdir -p "$demo"
exe=$build/$arch/bin/slateload.exe
# A prefix of the demo's own (a 64-bit prefix runs both kinds of program),
# apart from the tests' ones, off any display.
mkdir -p "$build/wine"
export WINEPREFIX="$PWD/$build/wine/prefix-demo" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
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
"$build/cli/slateload" convert --to-jis samples/sample.sjis.txt "$demo/sample.jis"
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

# The same clipboard seen from a Linux program: Wine under an X display of its
# own bridges the Windows clipboard to the X11 one, which xclip reads and writes.
echo
echo "== a Linux program on the other side: xclip, through Wine's X11 clipboard"
wineserver -k 2>/dev/null || true
display_file=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$display_file")" WINEPREFIX="$PWD/$build/wine/prefix-demo-x11"
rm -f "$display_file"
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1
# Wine serves the X clipboard from a running process: a Notepad in the background keeps one up.
wine notepad.exe >/dev/null 2>&1 &
wine "$exe" load --to-sjis "$demo/sample.jis"
pasted=
for _ in $(seq 100); do
  pasted=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
  [ -n "$pasted" ] && break
  sleep 0.1
done
echo "--- xclip -o pastes what slateload.exe load --to-sjis put, as UTF-8:"
printf '%s\n' "$pasted" | sed 's/\r$//; s/^/  | /'
copied='メモ：クリップボードから JIS へ'
printf '%s\n' "$copied" | xclip -i -selection clipboard 2>/dev/null
for _ in $(seq 100); do  # xclip -i serves the selection from a process of its own once it has forked
  [ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "$copied" ] && break
  sleep 0.1
done
wine "$exe" save --to-jis "$demo/x11.jis"
echo "--- what xclip -i copied, saved by slateload.exe save --to-jis:"
show "$demo/x11.jis" ISO-2022-JP
