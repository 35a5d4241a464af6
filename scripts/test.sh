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
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

status=0
for preset in asan tsan; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: test"
  ctest --preset "$preset" -j "$jobs" || status=1
done
bash tests/fuzz/run.sh || status=1

bash scripts/test-windows.sh || status=1
exit $status
