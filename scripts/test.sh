#!/usr/bin/env bash
# Checks the C++ files' format (scripts/check-format.sh) and sets up the machine. The unit stage: builds
# every test in the AddressSanitizer+UndefinedBehaviorSanitizer build and runs its unit tests (CTest
# label unit), then the same in the ThreadSanitizer build (warnings are errors in both). Then clang-tidy
# over the sources (scripts/check-tidy.sh); the tests that drive a real Chromium, a real Selenium Grid or
# the real program in both builds; each fuzz target for a bounded time (tests/fuzz/run.sh); and the
# Windows cross build (MinGW-w64) with its tests under Wine.
# Exits non-zero when any check or test fails or a fuzz target crashes; a failed build or unit test in
# the unit stage ends the run at once, with the summary.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build  # the logs of builds and parts, for the summary

# As many jobs as there are cores, but no more than memory holds: a job of a sanitizer build, or a test
# of the slow stages (a sanitized program with its Chromium), takes up to about 1.5 GB.
source scripts/lib/jobs.sh
jobs() {
  jobs_that_fit 1536
}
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
# Prints the summary and ends the run with its outcome.
finish() {
  echo "== the run took $((SECONDS / 60)) min $((SECONDS % 60)) s"
  if [ ${#failures[@]} -eq 0 ]; then
    echo "== all tests passed"
    exit 0
  fi
  echo "== FAILED:"
  printf '   %s\n' "${failures[@]}"
  exit 1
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

# The lines of a failed build's log that name the errors, each with the two after it (CMake puts its
# message there).
error_lines() {
  grep -E -A 2 'error|Error|FAILED:' "$1" | grep -v '^--$' | head -n 16 | sed 's/^/     /'
}
# Configures and builds a preset; a failure goes into the summary with its first error lines.
build_preset() {
  local preset=$1 log=build/$1-build.log
  echo "== $preset: configure and build"
  if ! cmake --preset "$preset" 2>&1 >/dev/null | tee "$log"; then
    failed "$preset: the configure failed"$'\n'"$(error_lines "$log")"
    return 1
  fi
  local started=$SECONDS
  if ! cmake --build --preset "$preset" -j "$(jobs)" 2>&1 | tee "$log"; then
    failed "$preset: the build failed"$'\n'"$(error_lines "$log")"
    return 1
  fi
  echo "== $preset: the build took $((SECONDS - started)) s"
}

# Runs one stage of a preset's tests (ctest's other arguments select them); each failed test goes into
# the summary with the lines that say why.
test_stage() {
  local preset=$1 stage=$2 failed_list="build/$1/Testing/Temporary/LastTestsFailed.log"
  shift 2
  echo "== $preset: $stage tests"
  rm -f "$failed_list"
  local started=$SECONDS status=0
  ctest --preset "$preset" -j "$(jobs)" "$@" || status=$?
  echo "== $preset: the $stage tests took $((SECONDS - started)) s"
  if [ "$status" -ne 0 ]; then
    [ -f "$failed_list" ] || { failed "$preset: ctest failed before any $stage test did"; return 1; }
    while IFS=: read -r _ name; do
      failed "$preset: $name"$'\n'"$(failure_lines "build/$preset/Testing/Temporary/LastTest.log" "$name")"
    done <"$failed_list"
    return 1
  fi
}

# Each step that fails goes into the summary and the others still run where they can.
bash scripts/check-format.sh | tee build/format-check.log ||
  failed "the format of the C++ files (scripts/check-format.sh; clang-format-14 -i on each):"$'\n'"$(
    grep '^== format: FAILED: ' build/format-check.log | sed 's/^== format: FAILED: /     /')"
bash scripts/setup-debian.sh || failed "the machine's setup (scripts/setup-debian.sh)"

# The unit stage first, a preset at a time: a fault most tests catch ends the run within minutes, with
# the summary, before the next preset's build and the slow stages.
for preset in asan tsan; do
  build_preset "$preset" && test_stage "$preset" unit -L '^unit$' && continue
  echo "== $preset: the unit stage failed: the stages after it did not run"
  finish
done

# Over the asan build's sources (with the moc files its build made).
if ! bash scripts/check-tidy.sh build/asan 2>&1 | tee build/tidy-check.log; then
  failed "clang-tidy (scripts/check-tidy.sh build/asan):"$'\n'"$(grep -E '^== tidy: FAILED: |(warning|error):' \
    build/tidy-check.log | head -n 16 | sed 's/^/     /')"
fi

# The Grid tests' server, fetched once before tests start Grids at once.
bash scripts/local-grid.sh fetch || failed "the Grid server's download (scripts/local-grid.sh fetch)"
# The console's end-to-end tests drive Chromium through npm's playwright-core, installed beside them.
bash tests/console/install.sh || failed "the console tests' playwright-core (tests/console/install.sh)"
for preset in asan tsan; do
  test_stage "$preset" "browser, grid and end-to-end" -LE '^unit$' || true
done
# A script of its own names what failed on its "== <part>: FAILED: " lines; the summary repeats them.
run_part() {
  local part=$1 what=$2 log=build/$1-test.log
  shift 2
  if ! "$@" 2>&1 | tee "$log"; then
    failed "$what (see the == $part lines above)"$'\n'"$(grep "^== $part: FAILED: " "$log" | sed 's/^/     /')"
  fi
}
run_part fuzz "fuzz targets" bash tests/fuzz/run.sh
run_part windows "the Windows build or its tests" bash scripts/test-windows.sh

finish
