#!/usr/bin/env bash
# Runs clang-tidy 14 with the checks of .clang-tidy over the C++ sources a build compiles (their headers
# in src/, tests/ and bench/ too), or over the sources given:
#   bash scripts/check-tidy.sh build/asan                 every source of the build
#   bash scripts/check-tidy.sh build/asan src/x.cpp ...   those only
# The build folder needs its compile_commands.json (every preset writes one at configure) and its
# generated sources (the build's Qt moc files). Exits non-zero when any check finds something; each
# finding is printed as clang-tidy gives it, and each file with one is named on a line
# "== tidy: FAILED: <file>".
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: check-tidy.sh BUILD_FOLDER [SOURCE...]}
shift
tidy=${CLANG_TIDY:-clang-tidy-14}
command -v "$tidy" >/dev/null || { echo "== tidy: FAILED: $tidy is not installed"; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "== tidy: FAILED: no $build/compile_commands.json"; exit 1; }

if [ $# -gt 0 ]; then
  sources=("$@")
else
  # The project's own sources, not what the build generated (moc files, GoogleTest's main).
  mapfile -t sources < <(grep -o '"file": *"[^"]*"' "$build/compile_commands.json" | sed 's/^"file": *"//; s/"$//' |
    grep -F "$PWD/" | grep -v -F "$PWD/build/" | sort -u)
fi
[ ${#sources[@]} -gt 0 ] || { echo "== tidy: FAILED: no sources in $build/compile_commands.json"; exit 1; }

# A run of clang-tidy takes up to about 0.5 GB.
source scripts/lib/jobs.sh
jobs=$(jobs_that_fit 512)

echo "== tidy: ${#sources[@]} sources, $jobs at a time"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# One run per source, so a source whose run fails is named; its output is printed in one piece.
printf '%s\n' "${sources[@]}" | xargs -r -P "$jobs" -I{} sh -c \
  '"$1" -p "$2" --quiet "$3" >"$4/$$" 2>&1 || { echo "== tidy: FAILED: $3"; cat "$4/$$"; }; rm -f "$4/$$"' \
  _ "$tidy" "$build" {} "$scratch" | tee "$scratch/all"
found=$(grep -c '^== tidy: FAILED: ' "$scratch/all" || true)
if [ "$found" -gt 0 ]; then
  echo "== tidy: $found of ${#sources[@]} sources have findings (the lines above)"
  exit 1
fi
echo "== tidy: no findings in ${#sources[@]} sources"
