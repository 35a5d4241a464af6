#!/bin/sh
# Runs ours and Playwright's round trips against the same Chromium in one go and prints the ratios
# (Playwright's median / ours: above 1 means we are faster).
# Usage: bench/browser/compare.sh <bench_browser binary> [browser executable] [runs]
set -eu
here="$(dirname "$0")"
bin="$1"
browser="${2:-/usr/bin/chromium}"
runs="${3:-500}"
ours="$("$bin" "$browser" "$runs")"
peer="$(node "$here/playwright/round_trip.mjs" "$browser" "$runs")"
echo "vidrella:   $ours" | sed '2,$s/^/            /'
echo "playwright: $peer" | sed '2,$s/^/            /'
for op in element_text click; do
  a="$(echo "$ours" | sed -n "s/^$op median_us=\([0-9.]*\).*/\1/p")"
  b="$(echo "$peer" | sed -n "s/^$op median_us=\([0-9.]*\).*/\1/p")"
  echo "$op: vidrella ${a} us, playwright ${b} us, playwright/vidrella = $(echo "scale=2; $b / $a" | bc)"
done
