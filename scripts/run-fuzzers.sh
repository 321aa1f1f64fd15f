#!/usr/bin/env bash
# Builds the engine's libFuzzer targets with clang and runs each for a bounded
# time on a copy of its seed corpus, once per kernel of the engine that this
# CPU runs (the names of convert/kernel_list.h), all side by side. Fails on any finding.
#
#   scripts/run-fuzzers.sh [BUILD_DIR]      default: build-fuzz in the source tree
#
#   FUZZ_SECONDS   seconds per target (default 60)
#   FUZZ_MAX_LEN   longest input libFuzzer makes (default 8192: several chunks)
#   JOBS           parallel compile jobs (default 6)
#
# A finding leaves the input under BUILD_DIR/fuzz-runs/TARGET.KERNEL/artifacts/
# and the fuzzer's log beside it; replay it with
# SLATELOAD_FUZZ_KERNEL=KERNEL BUILD_DIR/tests/fuzz/TARGET_fuzzer FILE.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
max_len=${FUZZ_MAX_LEN:-8192}
jobs=${JOBS:-6}
targets=(sjis_to_jis jis_to_sjis roundtrip encodings)
mapfile -t kernels < <(sed -n 's/^SLATELOAD_KERNEL(\([a-z0-9_]*\),.*/\1/p' "$root/convert/kernel_list.h")

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S "$root" -B "$build" -DSLATELOAD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$log" 2>&1 ||
   ! cmake --build "$build" -j"$jobs" --target fuzzers >>"$log" 2>&1; then
  cat "$log" >&2
  echo "run-fuzzers: the clang build failed" >&2
  exit 1
fi

runs="$build/fuzz-runs"
declare -A pid
runsList=()
for kernel in "${kernels[@]}"; do
  # A kernel this CPU does not run makes the fuzzer exit 77 at once.
  status=0
  SLATELOAD_FUZZ_KERNEL=$kernel "$build/tests/fuzz/sjis_to_jis_fuzzer" -runs=0 >/dev/null 2>&1 || status=$?
  if [ "$status" -eq 77 ]; then
    echo "$kernel: this CPU does not run the kernel, skipped"
    continue
  fi
  for name in "${targets[@]}"; do
    run="$name.$kernel"
    work="$runs/$run"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp -R "$root/tests/fuzz/corpus/$name/." "$work/corpus/"
    SLATELOAD_FUZZ_KERNEL=$kernel "$build/tests/fuzz/${name}_fuzzer" -max_total_time="$seconds" -max_len="$max_len" \
      -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1 &
    pid[$run]=$!
    runsList+=("$run")
  done
done

failed=0
for run in "${runsList[@]}"; do
  work="$runs/$run"
  status=0
  wait "${pid[$run]}" || status=$?
  units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/log" | tail -n 1 || true)
  inputs=$(find "$work/corpus" -type f | wc -l)
  artifact=$(find "$work/artifacts" -type f | head -n 1)
  if [ "$status" -eq 0 ] && [ -z "$artifact" ]; then
    echo "$run: ok, ${units:-?} runs in ${seconds} s (${rate:-?}/s), ${cov:-cov: ?}, corpus $inputs inputs"
  else
    failed=1
    reason=$(grep -m 1 -E 'runtime error:|^==[0-9]+==ERROR|^SUMMARY|ERROR: libFuzzer|^mode [12]:|^JIS line|^Shift_JIS|^to JIS|^back to|^pieces|^UTF-8 did|^a bad place|^more output|^the conversion' "$work/log" || true)
    echo "$run: FAILED (exit $status) after ${units:-?} runs: ${reason:-see the log}"
    echo "  log: $work/log"
    if [ -n "$artifact" ]; then
      echo "  input: $artifact ($(stat -c %s "$artifact") bytes): $(xxd -p "$artifact" | tr -d '\n' | cut -c 1-200)"
    fi
  fi
done
exit "$failed"
