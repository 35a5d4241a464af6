#!/usr/bin/env bash
# Sets up the machine, builds every test in the AddressSanitizer+UndefinedBehaviorSanitizer build and
# in the ThreadSanitizer build, and runs them all, then runs each fuzz target for a bounded time
# (tests/fuzz/run.sh); then builds the Windows cross build (MinGW-w64) and runs its tests under Wine.
# Exits non-zero when any test fails or a fuzz target crashes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh
bash scripts/local-grid.sh fetch  # the Grid tests' server, fetched once before tests start Grids at once

jobs=$(nproc)
# A thread that writes into the frame of a function that has returned (a test body's local, say) is
# caught as a stack-use-after-return, not left to corrupt a later frame now and then.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# What failed, printed again at the very end: a reader of only the last lines still sees it.
failures=()
failed() {
  failures+=("$1")
}
# The lines of a failed test's output in CTest's log that say why it failed, with the message a check
# streams (the line after its Expected or Which is line).
failure_lines() {
  awk -v name="$2" '
    $0 ~ "Testing: " name "$" {inside = 1}
    !inside {next}
    $0 ~ "\"" name "\" end time" {exit}
    /[Ff]ailure|Expected|Which is|Value of|Actual|ERROR|Sanitizer/ || (message && !/^\[/ && NF) {
      print "     " $0
      if (++shown == 24) exit
    }
    {message = /Expected|Which is/}' "$1"
}

for preset in asan tsan; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: test"
  if ! ctest --preset "$preset" -j "$jobs"; then
    failed_list="build/$preset/Testing/Temporary/LastTestsFailed.log"
    [ -f "$failed_list" ] || { failed "$preset: ctest failed before any test did"; continue; }
    while IFS=: read -r _ name; do
      failed "$preset: $name"$'\n'"$(failure_lines "build/$preset/Testing/Temporary/LastTest.log" "$name")"
    done <"$failed_list"
  fi
done
bash tests/fuzz/run.sh || failed "fuzz targets (see the == fuzz lines above)"

bash scripts/test-windows.sh || failed "the Windows build or its tests (see the == windows lines above)"

if [ ${#failures[@]} -eq 0 ]; then
  echo "== all tests passed"
  exit 0
fi
echo "== FAILED:"
printf '   %s\n' "${failures[@]}"
exit 1
