#!/usr/bin/env bash
# Checks that every C and C++ source that git tracks is as clang-format
# leaves it under .clang-format, and names those that are not. Exit 0 when
# all are, 1 when one is not, 2 without clang-format.
#
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    format them in place
#
#   CLANG_FORMAT   the clang-format to run (default: clang-format)
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "check-format: no $clang_format (Debian: clang-format)" >&2
  exit 2
fi

mapfile -t sources < <(git ls-files -- '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$clang_format" -i --style=file "${sources[@]}"
  exit 0
fi
unformatted=()
for source in "${sources[@]}"; do
  "$clang_format" --style=file --dry-run -Werror "$source" >/dev/null 2>&1 || unformatted+=("$source")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "check-format: not as .clang-format has them (scripts/check-format.sh --fix formats them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check-format: ${#sources[@]} sources as .clang-format has them"
