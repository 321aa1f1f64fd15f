#!/usr/bin/env bash
# Every test: installs what is missing, builds, runs the host suite (the Wine
# tests of the Windows DLL among them), runs it again built with sanitizers,
# runs the fuzzers for a bounded time, and cross-builds for 32-bit Windows.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh

echo "== host build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== 32-bit Windows cross build"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build-win -j"$jobs"

echo "== sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) and the host suite"
# The Windows binaries under Wine are not host code and were tested above.
cmake -S . -B build-asan -DSLATELOAD_SANITIZE=ON -DSLATELOAD_WINDOWS_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== libFuzzer targets, ${FUZZ_SECONDS:-60} s each"
bash scripts/run-fuzzers.sh build-fuzz
