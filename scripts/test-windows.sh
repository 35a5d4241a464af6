#!/usr/bin/env bash
# Builds the Windows program with MinGW-w64 (preset windows-cross: every library, the program and their
# tests, against Qt for Windows built from Debian's source into a cache) and tries it under Wine in a
# prefix of its own, made afresh for each run:
#   - the test executables (the HTTP client against a server run by the Linux build as well);
#   - the zip and the installer (scripts/package-windows.sh, tests/windows/package_test.sh);
#   - the program itself beside the Linux build (tests/windows/program_test.sh);
#   - its remote console, driven from this machine's Chromium (tests/windows/console_test.sh).
# The first run on a machine builds Qt for Windows (35 to 45 minutes on two cores); later runs reuse it.
# The Linux build to try against is VIDRELLA_LINUX_PROGRAM (default: the asan build's, else the debug
# build's). Exits non-zero when any test fails; each failed step (or test) is named on a line
# "== windows: FAILED: ...", and a step that cannot go on (the build, say) ends the script with it.
# Needs the packages scripts/setup-debian.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$(date +%s)
step_started=$started
step_done() {
  local now
  now=$(date +%s)
  echo "== windows: $1 took $((now - step_started)) s"
  step_started=$now
}
status=0
failed_step() {
  echo "== windows: FAILED: $1"
  status=1
}
give_up() {
  failed_step "$1"
  exit 1
}

# The package command gets Qt for Windows, cpp-httplib and Boost and configures the build folder: one
# place that knows what the Windows build needs.
bash scripts/package-windows.sh --configure || give_up "Qt for Windows, cpp-httplib, Boost or the configure"
step_done "Qt for Windows, cpp-httplib, Boost and the configure"

echo "== windows: build"
cmake --build --preset windows-cross -j "$(nproc)" || give_up "the build (see the lines above)"
step_done "the build"

linux_program=${VIDRELLA_LINUX_PROGRAM:-}
if [ -z "$linux_program" ]; then
  for candidate in build/asan/src/app/vidrella build/debug/src/app/vidrella; do
    if [ -x "$candidate" ]; then linux_program=$candidate; break; fi
  done
fi
[ -n "$linux_program" ] || give_up "no Linux build of vidrella to try against (set VIDRELLA_LINUX_PROGRAM)"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vidrella-wine.XXXXXX")
linux_server_dir=$(mktemp -d "${TMPDIR:-/tmp}/vidrella-linux-server.XXXXXX")
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
linux_server_pid=
xvfb_pid=
cleanup() {
  [ -z "$linux_server_pid" ] || kill "$linux_server_pid" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$prefix" "$linux_server_dir"
}
trap cleanup EXIT

# A virtual display for the whole Wine session: Wine binds a prefix's windows to the display its
# desktop started on. Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$prefix.display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 600); do
  [ -s "$prefix.display" ] && break
  sleep 0.1
done
[ -s "$prefix.display" ] || give_up "Xvfb did not start"
export DISPLAY=:$(head -n1 "$prefix.display")
rm -f "$prefix.display"

# One Wine server for the whole run, started before the prefix so that Wine's own background programs
# start with it, detached from the pipes through which CTest reads each test's output.
wineserver -p >/dev/null 2>&1 </dev/null
timeout 300 wineboot --init >/dev/null 2>&1 </dev/null
step_done "the Wine prefix"

# A server run by a Linux process for the Windows HTTP client: the Linux build's practice platform.
"$linux_program" --headless --practice --data-dir "$linux_server_dir" >"$linux_server_dir.log" 2>&1 </dev/null &
linux_server_pid=$!
for _ in $(seq 1 1200); do
  address=$(grep -m1 '^practice platform: ' "$linux_server_dir.log" 2>/dev/null | sed 's/^practice platform: //') || true
  [ -z "$address" ] || break
  sleep 0.1
done
[ -n "${address:-}" ] || give_up "the Linux practice platform did not start: $(tail -n 5 "$linux_server_dir.log")"
export VIDRELLA_TEST_LINUX_SERVER=$address

echo "== windows: test executables under Wine"
# Under load Wine now and then fails to start a test's process at all (seen: a pure computation's test
# "failed" in 0.00 s with no output, and passed when run again): a failed test runs once more, and only
# one that fails twice counts.
if ! ctest --preset windows-cross -j "$(nproc)" --repeat until-pass:2; then
  failed_list=build/windows-cross/Testing/Temporary/LastTestsFailed.log
  if [ -f "$failed_list" ]; then
    while IFS=: read -r _ name; do failed_step "under Wine: $name"; done <"$failed_list"
  else
    failed_step "ctest under Wine failed before any test did"
  fi
fi
kill "$linux_server_pid" 2>/dev/null || true
step_done "the tests under Wine"

echo "== windows: packages"
version=$(sed -n 's/^project(Vidrella VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip_file=build/package/vidrella-$version-windows-x64.zip
installer=build/package/vidrella-$version-windows-x64-setup.exe
rm -f "$zip_file" "$installer"
bash scripts/package-windows.sh || failed_step "the package command"
step_done "the packages"
if [ -f "$zip_file" ] && [ -f "$installer" ]; then
  bash tests/windows/package_test.sh "$zip_file" "$installer" || failed_step "the package test"
  bash tests/windows/sign_test.sh "build/package/stage/vidrella-$version/vidrella.exe" || failed_step "the signing test"
else
  failed_step "the package command made no zip or no installer"
fi
step_done "the package test"

bash tests/windows/program_test.sh build/windows-cross/src/app/vidrella.exe "$linux_program" || failed_step "the program test"
step_done "the program test"

bash tests/windows/console_test.sh build/windows-cross/src/app/vidrella.exe || failed_step "the console test"
step_done "the console test"

echo "== windows: $(($(date +%s) - started)) s in all"
exit $status
