#!/usr/bin/env bash
# The main job on a sample of Japanese text: Shift_JIS to JIS and back.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target slateload >/dev/null
slateload=build/cli/slateload
demo=build/demo
mkdir -p "$demo"

show() {  # a file's first bytes in hex, then its text
  echo "--- $1 ($(wc -c <"$1") bytes), as $2:"
  xxd "$1" | head -n 4
  echo "  ..."
  iconv -f "$2" -t UTF-8 "$1" | sed 's/\r$//; s/^/  | /'
}

echo "== the sample, in Shift_JIS"
show samples/sample.sjis.txt SHIFT_JIS

echo
echo "== slateload convert --to-jis: 7-bit JIS, half-width katakana widened"
"$slateload" convert --to-jis samples/sample.sjis.txt "$demo/sample.jis.txt"
show "$demo/sample.jis.txt" ISO-2022-JP

echo
echo "== slateload convert --to-sjis: back to Shift_JIS"
"$slateload" convert --to-sjis "$demo/sample.jis.txt" "$demo/sample.back.txt"
show "$demo/sample.back.txt" SHIFT_JIS
