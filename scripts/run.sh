#!/usr/bin/env bash
# Sets up the machine, builds the program and starts it. With no display it runs under a virtual X
# server instead of failing. Without accounts of its own it starts on the practice platform.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target vidrella

data_dir=${VIDRELLA_DATA_DIR:-$PWD/build/data}
mkdir -p "$data_dir"
args=(--data-dir "$data_dir")
# Practice until an account of the operator's own exists (the sample accounts keep their material under
# the practice folder).
shopt -s nullglob
own_accounts=0
for f in "$data_dir"/data/list/*.json; do
  grep -q '/practice/material/' "$f" || own_accounts=$((own_accounts + 1))
done
if [ "$own_accounts" -eq 0 ]; then args+=(--practice); fi

headless=0
for a in "$@"; do [ "$a" = "--headless" ] && headless=1; done
if [ "$headless" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under a virtual X server (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/release/src/app/vidrella "${args[@]}" "$@"
fi
exec build/release/src/app/vidrella "${args[@]}" "$@"
