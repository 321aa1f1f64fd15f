#!/usr/bin/env bash
# Every test: installs what is missing, builds (the host side, and both
# Windows DLLs with their programs, packages and the consumer project,
# cross-built once by the host build), runs the host suite (the Wine tests of
# both DLLs among them, which the build requires), runs the engine's tests
# cross-built for AArch64 and s390x under qemu-user, runs the host suite again
# built with sanitizers, and runs the fuzzers for a bounded time.
#
#   JOBS                       parallel build and test jobs (default: every core)
#   SLATELOAD_REQUIRE_WINDOWS  ON (default): a missing mingw-w64 toolchain, Wine or
#                              64-bit Wine fails the configure; OFF leaves them out
#   SLATELOAD_CHECK_FORMAT     1 (default): first check the sources against
#                              .clang-format (scripts/check-format.sh); 0 skips it
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
require_windows=${SLATELOAD_REQUIRE_WINDOWS:-ON}

bash scripts/install-deps.sh

if [ "${SLATELOAD_CHECK_FORMAT:-1}" != 0 ] && [ -f scripts/check-format.sh ]; then
  echo "== format of the sources"
  bash scripts/check-format.sh
fi

echo "== host build, both Windows builds, and the tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSLATELOAD_REQUIRE_WINDOWS="$require_windows"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== the engine cross-built for AArch64 and for s390x (big-endian), its tests under qemu-user"
# The portable path on other processors and byte orders: the case tables, the
# reference comparison, the round trips and the oracle tests, under the emulator.
for target in aarch64 s390x; do
  cmake -S . -B build-$target -DCMAKE_TOOLCHAIN_FILE=cmake/$target-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release
  cmake --build build-$target -j"$jobs"
  ctest --test-dir build-$target --output-on-failure -j"$jobs"
done

echo "== sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) and the host suite"
# The Windows binaries are not host code: built and tested above.
cmake -S . -B build-asan -DSLATELOAD_SANITIZE=ON -DSLATELOAD_WINDOWS_BUILDS=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== libFuzzer targets, ${FUZZ_SECONDS:-60} s each"
bash scripts/run-fuzzers.sh build-fuzz
