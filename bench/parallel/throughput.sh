#!/usr/bin/env bash
# Publishing throughput with several account turns at once: a practice round of ACCOUNTS accounts with
# VIDEOS videos each, intervals at their defaults, run by the real program (release build) under
# --time-scale SCALE for each number of parallel turns. Prints one table row per N: videos per hour
# (scaled back to real time), peak memory (RSS and PSS sums) of the program with its browsers, CPU seconds.
#
#   bench/parallel/throughput.sh build/release/src/app/vidrella [SCALE] [ACCOUNTS] [VIDEOS] [N...]
#
# VIDRELLA_BENCH_SETS adds --set options (NAME=VALUE, separated by blanks), e.g. the browser Grid's address.
set -euo pipefail
program=$(realpath "$1")
scale=${2:-0.1}
accounts=${3:-12}
videos=${4:-3}
shift $(( $# < 4 ? $# : 4 ))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4 8)
export VIDRELLA_BROWSER_HEADLESS=1 QT_QPA_PLATFORM=offscreen

# A fresh run folder: account files and material (small videos with covers).
prepare() {
  local dir=$1
  mkdir -p "$dir/data/list"
  for ((a = 0; a < accounts; a++)); do
    local id=$((101 + a)) folder="$dir/m$((101 + a))"
    mkdir -p "$folder"
    printf '{"昵称":"自动获取","素材目录":"%s","缓存id":"%s"}' "$folder" "$id" >"$dir/data/list/$id.json"
    for ((v = 1; v <= videos; v++)); do
      head -c $((200000 + v * 1000)) /dev/urandom >"$folder/clip$v.mp4"
      head -c 2000 /dev/urandom >"$folder/clip$v.jpg"
    done
  done
}

# Memory (kB) of the program and every process below it, summed two ways: resident pages (RSS, which
# counts a page shared by several processes once in each) and proportional set size (PSS, which shares
# such a page out among them, so the sum is what the processes together hold).
tree_sample() {
  local root=$1 pids rss=0 pss=0
  pids=$(pstree -p -T "$root" 2>/dev/null | grep -o '([0-9]\+)' | tr -d '()' | sort -u)
  for p in $pids; do
    [ -r "/proc/$p/smaps_rollup" ] || continue
    local k
    k=$(awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} END {print r + 0, p + 0}' "/proc/$p/smaps_rollup" 2>/dev/null || echo "0 0")
    rss=$((rss + ${k% *}))
    pss=$((pss + ${k#* }))
  done
  echo "$rss $pss"
}

extra_sets=()
for set in ${VIDRELLA_BENCH_SETS:-}; do extra_sets+=(--set "$set"); done

printf '| N | published | wall s | videos/hour (real time) | peak RSS MB | peak PSS MB | program PSS MB | CPU s | speed-up |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
base=""
for n in "${counts[@]}"; do
  dir=$(mktemp -d)
  prepare "$dir"
  cpu_before=$(awk '{print ($16 + $17) / 100}' /proc/$$/stat)
  start=$(date +%s.%N)
  "$program" --headless --start --practice --data-dir "$dir" --time-scale "$scale" \
    --set 选择框_自动循环=假 --set 单选框_选择视频_顺序=真 --set "编辑框_并行账号数=$n" "${extra_sets[@]}" \
    >"$dir/out.txt" 2>"$dir/err.txt" &
  pid=$!
  peak_rss=0 peak_pss=0 peak_own=0
  while kill -0 "$pid" 2>/dev/null; do
    read -r rss pss < <(tree_sample "$pid")
    [ "$rss" -gt "$peak_rss" ] && peak_rss=$rss
    [ "$pss" -gt "$peak_pss" ] && peak_pss=$pss
    own=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    [ "${own:-0}" -gt "$peak_own" ] && peak_own=$own
    sleep 0.5
  done
  wait "$pid" || true
  end=$(date +%s.%N)
  # CPU of the program and of the browsers it reaped, as this shell's waited-for children.
  cpu=$(awk -v before="$cpu_before" '{printf "%.1f", ($16 + $17) / 100 - before}' /proc/$$/stat)
  published=$(python3 -c "import json,sys; print(len(json.load(open('$dir/practice/published.json'))))" 2>/dev/null || echo 0)
  wall=$(echo "$end - $start" | bc -l)
  perhour=$(echo "$published / ($wall / $scale) * 3600" | bc -l)
  [ -n "$base" ] || base=$perhour
  speedup=$(echo "$perhour / $base" | bc -l)
  printf '| %s | %s | %.1f | %.0f | %s | %s | %s | %s | %.2f× |\n' "$n" "$published" "$wall" "$perhour" \
    "$((peak_rss / 1024))" "$((peak_pss / 1024))" "$((peak_own / 1024))" "$cpu" "$speedup"
  rm -rf "$dir"
done
