#!/usr/bin/env bash
# Publishing on Grid browsers against publishing on browsers of this machine: the same practice round
# (ACCOUNTS accounts × VIDEOS videos, N turns at once, --time-scale SCALE) once with local browsers and
# once on a two-node local Selenium Grid (scripts/local-grid.sh, N/2 sessions per node), through
# bench/parallel/throughput.sh. Prints both table rows; "program PSS MB" is the program's own memory.
#
#   bench/grid/grid_vs_local.sh build/release/src/app/vidrella [SCALE] [ACCOUNTS] [VIDEOS] [N]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
root=$(realpath "$here/../..")
program=$(realpath "$1")
scale=${2:-0.1}
accounts=${3:-8}
videos=${4:-2}
n=${5:-8}

state=$(mktemp -d)
trap 'bash "$root/scripts/local-grid.sh" stop --state "$state" >/dev/null 2>&1 || true; rm -rf "$state"' EXIT
grid=$(bash "$root/scripts/local-grid.sh" start --state "$state" --node-sessions "$((n / 2)),$((n - n / 2))" | tail -1)

echo "local browsers:"
bash "$root/bench/parallel/throughput.sh" "$program" "$scale" "$accounts" "$videos" "$n"
echo
echo "Grid browsers ($grid):"
VIDRELLA_BENCH_SETS="编辑框_浏览器网格=$grid" \
  bash "$root/bench/parallel/throughput.sh" "$program" "$scale" "$accounts" "$videos" "$n"
