#!/usr/bin/env bash
# Builds the windows-cross preset (the libraries below the GUI and their tests, with MinGW-w64) and runs
# its tests under Wine in a prefix of its own, made afresh for each run. Exits non-zero when any test
# fails. Needs the packages scripts/setup-debian.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$(date +%s)
jobs=$(nproc)
echo "== windows-cross: configure and build"
cmake --preset windows-cross >/dev/null
cmake --build --preset windows-cross -j "$jobs"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vidrella-wine.XXXXXX")
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT

echo "== windows-cross: test under Wine"
# One Wine server for the whole run, started before the prefix so that Wine's own background programs
# start with it, detached from the pipes through which CTest reads each test's output.
wineserver -p >/dev/null 2>&1 </dev/null
timeout 300 wineboot --init >/dev/null 2>&1 </dev/null
status=0
ctest --preset windows-cross -j "$jobs" || status=1
echo "== windows-cross: $(($(date +%s) - started)) s"
exit $status
