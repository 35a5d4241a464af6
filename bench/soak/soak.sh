#!/usr/bin/env bash
# A long run of the real program (release build) on the practice platform: ACCOUNTS accounts with
# VIDEOS videos each, looping over the accounts in turns of TURN attempts, PARALLEL turns at once, under
# --time-scale SCALE, optionally with practice faults, until every video is out (or held back as
# unconfirmed); then the program is stopped as an operator would. With the default 2 attempts a turn,
# the first round visits every account by the 100th publication, so what grows after it grows with the
# publications, not with the accounts seen. Every 10 s it samples the program's own memory (RSS, PSS and
# its anonymous pages), the PSS summed over its browsers and the publications so far; after the run it
# checks that no video went out twice or was lost, that the journal and the practice ledger agree, that
# no browser was left, and that the program's anonymous memory grew less than 1 KB a publication after
# the first 100 and stays under 64 MB at 1,000 publications. Exit code 1 on a failed check.
#
#   bench/soak/soak.sh PROGRAM NAME [FAULTS]
#
#   PROGRAM  build/release/src/app/vidrella
#   NAME     the samples go to docs/benchmarks/soak-NAME.csv and the chart to soak-NAME.svg
#   FAULTS   a --practice-faults list, e.g. slow=0.05,http500=0.03,seed=7 (none when empty)
#
# SOAK_ACCOUNTS (50), SOAK_VIDEOS (20), SOAK_TURN (2), SOAK_PARALLEL (8), SOAK_SCALE (0.01), SOAK_GIVE_UP (6000: the
# give-up limit in the program's seconds; at 0.01 a minute of real time, since the browsers' own work
# does not shrink with the time scale), SOAK_SPLIT (1: the practice platform in a process of its own),
# SOAK_IDLE (300: seconds without a publication after which the run is stopped anyway), SOAK_SAMPLE (10:
# seconds between samples; fewer where a run is so fast that a window of 100 publications holds only a
# few samples), SOAK_KEEP=1 keeps the run folder (under /tmp).
# The practice platform lets one account publish 20 videos a day, hence 50 accounts of 20 for 1,000.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")
name=$2
faults=${3:-}
accounts=${SOAK_ACCOUNTS:-50}
videos=${SOAK_VIDEOS:-20}
turn=${SOAK_TURN:-2}
idle=${SOAK_IDLE:-300}
parallel=${SOAK_PARALLEL:-8}
scale=${SOAK_SCALE:-0.01}
give_up=${SOAK_GIVE_UP:-6000}
out_dir=$(cd "$here/../.." && pwd)/docs/benchmarks
mkdir -p "$out_dir"
csv=$out_dir/soak-$name.csv
svg=$out_dir/soak-$name.svg
export VIDRELLA_BROWSER_HEADLESS=1 QT_QPA_PLATFORM=offscreen

run=$(mktemp -d /tmp/vidrella-soak-XXXXXX)
echo "run folder: $run"
python3 "$here/soak.py" prepare "$run" "$accounts" "$videos"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

fault_args=()
[ -z "$faults" ] || fault_args=(--practice-faults "$faults")
# The practice platform runs in a process of its own (a second vidrella that only serves it), so that
# the program's memory is the publisher's alone; SOAK_SPLIT=0 serves it inside the program, as
# `--practice` does for an operator.
platform_pid=0
if [ "${SOAK_SPLIT:-1}" = 1 ]; then
  mkdir -p "$run/platform"
  "$program" --headless --practice="$port" "${fault_args[@]}" --data-dir "$run/platform" --time-scale "$scale" \
    >"$run/platform-out.txt" 2>"$run/platform-err.txt" &
  platform_pid=$!
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$port/practice/api/published" >/dev/null && break
    sleep 0.3
  done
  target=(--platform-url "http://127.0.0.1:$port")
  ledger_dir=$run/platform
else
  target=(--practice="$port" "${fault_args[@]}")
  ledger_dir=$run
fi
start=$(date +%s.%N)
"$program" --headless --start "${target[@]}" --data-dir "$run" --time-scale "$scale" \
  --set 选择框_自动循环=真 --set 编辑框_循环间隔=60 --set 单选框_选择视频_顺序=真 --set 选择框_切换账号=真 \
  --set "编辑框_单账号上传=$turn" --set "编辑框_并行账号数=$parallel" \
  --set 选择框_自动放弃=真 --set "放弃秒=$give_up" \
  >"$run/out.txt" 2>"$run/err.txt" &
pid=$!
echo "program pid $pid, practice platform on 127.0.0.1:$port"
python3 "$here/soak.py" sample "$pid" "$ledger_dir" "$csv" "$port" "$platform_pid" "$run/tree-pids.txt" &
sampler=$!
python3 "$here/soak.py" finish "$pid" "$run" "$ledger_dir" "$port" "$idle" &
finisher=$!
status=0
wait "$pid" || status=$?
end=$(date +%s.%N)
wait "$sampler" || true
kill "$finisher" 2>/dev/null || true
if [ "$platform_pid" != 0 ]; then
  kill -TERM "$platform_pid"
  wait "$platform_pid" || true
fi
echo "program exit code $status after $(echo "$end - $start" | bc -l | cut -d. -f1) s"
sleep 2  # browsers that outlive the program would still be there; a closing one has gone by now

checks=0
python3 "$here/soak.py" check "$run" "$ledger_dir" "$csv" "$(echo "$end - $start" | bc -l)" "$run/tree-pids.txt" || checks=$?
python3 "$here/soak.py" chart "$csv" "$svg" "Soak $name: $accounts accounts x $videos videos, turns of $turn, $parallel at once, time scale $scale${faults:+, faults $faults}"
echo "samples: $csv"
echo "chart: $svg"
[ "${SOAK_KEEP:-0}" = 1 ] || rm -rf "$run"
[ "$status" = 0 ] || { echo "FAIL program exit code: $status"; exit 1; }
exit "$checks"
