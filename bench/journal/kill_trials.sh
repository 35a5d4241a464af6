#!/usr/bin/env bash
# kill -9 of the headless program at random moments of a practice run, many times over on one data
# folder. After every kill: the journal, the settings file, the account files and the practice ledger
# must still read, `vidrella --report --json` must work, and the ledger must never hold the same video
# (SHA-256) twice. Between trials the material is topped up with new videos and, now and then, with a
# renamed copy of an older video in another folder.
#
#   bench/journal/kill_trials.sh PATH/TO/vidrella [TRIALS=50] [DATA_DIR]
#
# Environment: KILL_MAX (seconds, default 25) bounds the random moment; SEED fixes the random draws;
# FRESH_EVERY (default 12) starts a new data folder (DATA_DIR/batch-N) after that many trials, because
# the practice platform allows 20 publications per account and day. Needs python3 and Chromium.
# 50 trials take about 13 minutes on the shared 2-core build machine (figures: docs/benchmarks.md).
set -u
VIDRELLA=${1:?usage: kill_trials.sh PATH/TO/vidrella [TRIALS] [DATA_DIR]}
TRIALS=${2:-50}
ROOT=${3:-$(mktemp -d /tmp/vidrella-kill-XXXXXX)}
KILL_MAX=${KILL_MAX:-25}
FRESH_EVERY=${FRESH_EVERY:-12}
SEED=${SEED:-$$}
HERE=$(cd "$(dirname "$0")" && pwd)
CHECK="python3 $HERE/kill_check.py"
RANDOM=$SEED
export VIDRELLA_BROWSER_HEADLESS=1

# The browsers of the data folder (children of the killed program) end by the parent-death signal;
# any still there after 10 s is ended by its id.
wait_for_browsers() {
  for _ in $(seq 1 100); do
    pgrep -f -- "--user-data-dir=$DATA/" > /dev/null || return 0
    sleep 0.1
  done
  for pid in $(pgrep -f -- "--user-data-dir=$DATA/"); do kill -9 "$pid" 2> /dev/null; done
}

echo "data folders under: $ROOT, trials: $TRIALS, kill within ${KILL_MAX}s, seed $SEED"
started=$(date +%s)
killed=0 ended=0 failures=0 first=0
for trial in $(seq 1 "$TRIALS"); do
  if [ $(((trial - 1) % FRESH_EVERY)) -eq 0 ]; then
    DATA="$ROOT/batch-$(((trial - 1) / FRESH_EVERY + 1))"
    mkdir -p "$DATA"
    first=$trial
  fi
  if [ "$trial" -gt "$first" ]; then $CHECK replenish "$DATA" 3; fi
  "$VIDRELLA" --headless --start --practice --time-scale 0.05 --set 选择框_自动循环=假 --data-dir "$DATA" \
    > "$DATA/trial-$trial.log" 2>&1 &
  pid=$!
  if [ "$trial" -eq "$first" ]; then
    # The first start creates the sample accounts; their material is kept for renamed copies.
    for _ in $(seq 1 50); do [ -d "$DATA/data/list" ] && break; sleep 0.1; done
    sleep 0.5
    $CHECK stash "$DATA"
  fi
  # A moment in [0.3, KILL_MAX] seconds, in tenths.
  tenths=$((3 + RANDOM % (KILL_MAX * 10 - 2)))
  sleep "$((tenths / 10)).$((tenths % 10))"
  if kill -0 "$pid" 2> /dev/null; then
    kill -9 "$pid"
    killed=$((killed + 1))
    how="killed at $((tenths / 10)).$((tenths % 10))s"
  else
    ended=$((ended + 1))
    how="ended by itself before $((tenths / 10)).$((tenths % 10))s"
  fi
  wait "$pid" 2> /dev/null
  wait_for_browsers
  findings=$($CHECK check "$DATA")
  report_ok=yes
  "$VIDRELLA" --report --json --data-dir "$DATA" > "$DATA/report.json" 2> /dev/null &&
    python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$DATA/report.json" || report_ok=no
  bad=$(python3 -c 'import json,sys; f=json.loads(sys.argv[1]); print(len(f["unreadable"]) + len(f["duplicates"]))' "$findings")
  if [ "$bad" != 0 ] || [ "$report_ok" != yes ]; then failures=$((failures + 1)); fi
  echo "trial $trial: $how; report $report_ok; $findings"
done
elapsed=$(($(date +%s) - started))
echo "summary: $TRIALS trials ($killed killed, $ended ended by themselves) in ${elapsed}s;" \
  "trials with a fault: $failures"
for batch in "$ROOT"/batch-*; do echo "$(basename "$batch"): $($CHECK check "$batch")"; done
[ "$failures" -eq 0 ]
