#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the whole tree instrumented with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS (30 by default), starting from the seed
# corpus in tests/fuzz/corpus/<target>. New inputs go to a working corpus in the build folder; an input
# that crashes a target is kept as tests/fuzz/corpus/<target>/crash-<hash> and fails the run.
# The figures of each run (executions per second, coverage) are printed at the end; what failed is
# named on a line "== fuzz: FAILED: ...".
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-30}
build=${FUZZ_BUILD_DIR:-build/fuzz}
targets=(ini_file json_document account_file cookies charset cdp_messages web_address)

echo "== fuzz: configure and build"
# -O1 with line tables only: quick to build, fast enough to fuzz, and stack traces still name lines.
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= \
  -DVIDRELLA_BUILD_GUI=OFF -DVIDRELLA_BUILD_TESTS=ON -DVIDRELLA_BUILD_FUZZ=ON \
  "-DCMAKE_CXX_FLAGS=-O1 -gline-tables-only -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  >/dev/null || { echo "== fuzz: FAILED: the configure of $build"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" ||
  { echo "== fuzz: FAILED: the build of the fuzz targets (see the lines above)"; exit 1; }

status=0
summary=()
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in "${targets[@]}"; do
  seeds="tests/fuzz/corpus/$target"
  work="$build/fuzz-corpus/$target"
  mkdir -p "$seeds" "$work"
  log="$build/fuzz-$target.log"
  echo "== fuzz: $target for ${seconds}s"
  if TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$seeds/" "$work" "$seeds" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    tail -n 40 "$log"
    echo "== fuzz: FAILED: $target"
    for crash in "$seeds"/crash-* "$seeds"/timeout-* "$seeds"/oom-* "$seeds"/leak-*; do
      [ -e "$crash" ] && echo "fuzz: $target: kept the failing input as $crash"
    done
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
  summary+=("$(printf '%-14s %-6s %10s runs %8s exec/s  cov %5s  ft %6s' "$target" "$result" "$runs" \
    "$((runs / seconds))" "$cov" "$ft")")
done
printf '%s\n' "== fuzz: summary" "${summary[@]}"
exit $status
