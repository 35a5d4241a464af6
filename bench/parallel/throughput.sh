#!/usr/bin/env bash
# Publishing throughput with several account turns at once: a practice round of ACCOUNTS accounts with
# VIDEOS videos each, intervals at their defaults, run by the real program (release build) under
# --time-scale SCALE for each number of parallel turns. Prints one table row per N: videos per hour
# (scaled back to real time), peak memory (RSS and PSS sums) of the program with its browsers, CPU seconds.
#
#   bench/parallel/throughput.sh build/release/src/app/vidrella [SCALE] [ACCOUNTS] [VIDEOS] [N...]
#
# VIDRELLA_BENCH_SETS adds --set options (NAME=VALUE, separated by blanks), e.g. the browser Grid's address.
# A row whose run fails says why in its place and the other rows still run; the script then exits 1.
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
  pids=$(pstree -p -T "$root" 2>/dev/null | grep -o '([0-9]\+)' | tr -d '()' | sort -u) || true  # ended meanwhile
  for p in $pids; do
    local r=0 s=0
    # A process that ended meanwhile counts nothing.
    read -r r s < <(awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} END {print r + 0, p + 0}' "/proc/$p/smaps_rollup" 2>/dev/null)
    rss=$((rss + ${r:-0}))
    pss=$((pss + ${s:-0}))
  done
  echo "$rss $pss"
}

# The processes whose command line names the run folder: the run's browsers (their profiles are in it).
run_processes() {
  local dir=$1 file
  local -a words
  for file in /proc/[0-9]*/cmdline; do
    mapfile -d '' -t words 2>/dev/null <"$file" || continue
    [[ "${words[*]}" == *"$dir"* ]] || continue
    file=${file#/proc/}
    echo "${file%/cmdline}"
  done
}

# After the program ends its browsers may still be closing and writing into their profiles: waits for
# them (a minute at most, then ends them), then removes the folder, again while something still wrote.
remove_run_folder() {
  local dir=$1 pids i
  for ((i = 0; i < 120; i++)); do
    pids=$(run_processes "$dir")
    [ -n "$pids" ] || break
    [ "$i" -eq 100 ] && kill -TERM $pids 2>/dev/null
    sleep 0.5
  done
  pids=$(run_processes "$dir")
  [ -z "$pids" ] || kill -KILL $pids 2>/dev/null
  for ((i = 0; i < 10; i++)); do
    rm -rf "$dir" 2>/dev/null && return 0
    sleep 1
  done
  echo "throughput: could not remove $dir" >&2
  return 1
}

extra_sets=()
for set in ${VIDRELLA_BENCH_SETS:-}; do extra_sets+=(--set "$set"); done

printf '| N | published | wall s | videos/hour (real time) | peak RSS MB | peak PSS MB | program PSS MB | CPU s | speed-up |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
base=""
failed_rows=0
# One row of the table for N parallel turns; a run that fails gives a row that says why, and status 1.
row() {
  local n=$1 dir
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
  local code=0
  wait "$pid" || code=$?
  end=$(date +%s.%N)
  # CPU of the program and of the browsers it reaped, as this shell's waited-for children.
  cpu=$(awk -v before="$cpu_before" '{printf "%.1f", ($16 + $17) / 100 - before}' /proc/$$/stat)
  published=$(python3 -c "import json,sys; print(len(json.load(open(sys.argv[1]))))" "$dir/practice/published.json" 2>/dev/null || echo 0)
  if [ "$code" -ne 0 ]; then
    printf '| %s | failed: exit %s, %s | | | | | | | |\n' "$n" "$code" "$(tail -n 1 "$dir/err.txt" | tr '|' '/')"
    remove_run_folder "$dir"
    return 1
  fi
  wall=$(echo "$end - $start" | bc -l)
  perhour=$(echo "$published / ($wall / $scale) * 3600" | bc -l)
  # The first row that published anything is the base of the speed-up.
  if [ -z "$base" ] && [ "$published" -gt 0 ]; then base=$perhour; fi
  speedup=-
  [ -z "$base" ] || speedup=$(printf '%.2f×' "$(echo "$perhour / $base" | bc -l)")
  printf '| %s | %s | %.1f | %.0f | %s | %s | %s | %s | %s |\n' "$n" "$published" "$wall" "$perhour" \
    "$((peak_rss / 1024))" "$((peak_pss / 1024))" "$((peak_own / 1024))" "$cpu" "$speedup"
  remove_run_folder "$dir" || true
}

for n in "${counts[@]}"; do
  row "$n" || failed_rows=$((failed_rows + 1))
done
[ "$failed_rows" -eq 0 ] || { echo "throughput: $failed_rows of ${#counts[@]} rows failed" >&2; exit 1; }
