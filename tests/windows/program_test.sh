#!/usr/bin/env bash
# Tries the Windows program under Wine, beside the Linux build of the same program:
#   - its window shows on a virtual display with the program's caption (and a screenshot is kept when
#     a grab tool is given);
#   - `--headless --practice` serves the practice platform, through which the Linux build publishes a
#     video of its own sample accounts;
#   - `--report` reads the journal the Linux build wrote and prints what the Linux build prints;
#   - the settings file it writes for a set of `--set`s is byte for byte the GBK file the Linux build
#     writes for the same `--set`s.
# Usage: program_test.sh WINDOWS_EXE LINUX_PROGRAM
# Needs in the environment a live, booted WINEPREFIX whose Wine desktop was started on the X display
# DISPLAY (Wine binds a prefix's windows to the display its desktop started on), and xdotool; a Chromium
# for the Linux build.
# Prints one line per check; exits non-zero at the first failure, saying what failed.
set -euo pipefail

windows_exe=$(realpath "$1")
linux_program=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/vidrella-program-test.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
pass() { echo "ok: $*"; }

# Waits (bounded: minutes, for a busy machine) until FILE holds a line matching PATTERN; prints it.
wait_for_line() {
  local file=$1 pattern=$2 pid=$3
  for _ in $(seq 1 1800); do
    if grep -m1 -E "$pattern" "$file" 2>/dev/null; then return 0; fi
    kill -0 "$pid" 2>/dev/null || { grep -m1 -E "$pattern" "$file" && return 0; return 1; }
    sleep 0.1
  done
  return 1
}

# The Windows program, started in the background on data folder DIR with the remaining arguments;
# its output goes to DIR.log.
start_windows() {
  local dir=$1
  shift
  mkdir -p "$dir"
  wine "$windows_exe" --data-dir "$(winepath -w "$dir")" "$@" >"$dir.log" 2>&1 </dev/null &
  pids+=($!)
}

check_window() {
  [ -n "${DISPLAY:-}" ] || fail "no DISPLAY to show the window on"
  local window
  start_windows "$work/window"
  local program_pid=${pids[-1]}
  window=$(timeout 300 xdotool search --sync --onlyvisible --name 'Vidrella软件v[0-9.]+ ' | head -n1) ||
    fail "no window with the program's caption within 5 minutes ($(tail -n 5 "$work/window.log"))"
  local caption
  caption=$(xdotool getwindowname "$window")
  pass "the window shows: \"$caption\""
  if [ -n "${VIDRELLA_SCREENSHOT_TOOL:-}" ] && [ -n "${VIDRELLA_SCREENSHOT:-}" ]; then
    sleep 5  # let the list and the status bar fill
    "$VIDRELLA_SCREENSHOT_TOOL" "$window" "$VIDRELLA_SCREENSHOT" && pass "screenshot in $VIDRELLA_SCREENSHOT"
  fi
  kill "$program_pid" 2>/dev/null || true
}

check_practice_serves_linux_publication() {
  # The platform's own waits (a file's processing) follow its time scale: the same as the client's.
  start_windows "$work/server" --headless --practice --time-scale 0.05
  local server_pid=${pids[-1]} address
  address=$(wait_for_line "$work/server.log" '^practice platform: http://127\.0\.0\.1:[0-9]+' "$server_pid" |
    sed 's/^practice platform: //' | tr -d '\r') ||
    fail "the Windows practice platform did not start ($(tail -n 5 "$work/server.log"))"
  pass "the Windows program serves the practice platform at $address"

  # The Linux build creates its sample accounts (its own practice platform only for that) and
  # publishes one video of each through the Windows program's platform.
  mkdir -p "$work/client"
  local status=0
  timeout 900 "$linux_program" --headless --practice --platform-url "$address" --start --time-scale 0.05 \
    --set 选择框_自动循环=假 --set 编辑框_单账号上传=1 --data-dir "$work/client" >"$work/client.log" 2>&1 ||
    status=$?
  [ "$status" -eq 0 ] || fail "the Linux publication exited $status ($(tail -n 10 "$work/client.log"))"
  local ledger="$work/server/practice/published.json"
  [ -s "$ledger" ] || fail "the Windows practice platform recorded no publication ($(tail -n 10 "$work/client.log"))"
  local published
  published=$(grep -o '"title"' "$ledger" | wc -l)
  [ "$published" -ge 2 ] || fail "the Windows practice platform recorded $published publications, not 2"
  pass "the Linux build published $published videos through the Windows practice platform"
  kill "$server_pid" 2>/dev/null || true
}

check_report_reads_the_linux_journal() {
  local linux_report windows_report
  linux_report=$("$linux_program" --report --data-dir "$work/client") || fail "the Linux --report failed"
  windows_report=$(wine "$windows_exe" --report --data-dir "$(winepath -w "$work/client")" </dev/null | tr -d '\r') ||
    fail "the Windows --report failed"
  [ -n "$windows_report" ] || fail "the Windows --report printed nothing"
  [ "$windows_report" = "$linux_report" ] ||
    fail "the reports differ:$(diff <(echo "$linux_report") <(echo "$windows_report") | head -n 20)"
  pass "--report under Wine prints what the Linux build prints for the same journal ($(echo "$windows_report" | wc -l) lines)"
}

check_settings_file_is_the_same() {
  # The two values that otherwise follow the machine (the cover folder's default, the browser found)
  # are set too.
  local sets=(--set 编辑框_视频间隔=17 --set 编辑框_固定标签=周末的篮球赛 --set 选择框_自动循环=假
    --set 编辑框_简介模板内容=简介：一场比赛 --set 单选框_移动=真 --set '编辑框_随机封面目录=D:\素材\封面'
    --set '编辑框_google=C:\Program Files\Google\Chrome\Application\chrome.exe')
  mkdir -p "$work/settings-linux" "$work/settings-windows"
  "$linux_program" --headless --data-dir "$work/settings-linux" "${sets[@]}" >"$work/settings-linux.log" 2>&1 ||
    fail "the Linux program refused the settings ($(tail -n 3 "$work/settings-linux.log"))"
  wine "$windows_exe" --headless --data-dir "$(winepath -w "$work/settings-windows")" "${sets[@]}" \
    >"$work/settings-windows.log" 2>&1 </dev/null ||
    fail "the Windows program refused the settings ($(tail -n 3 "$work/settings-windows.log"))"
  local linux_file="$work/settings-linux/data/setsoft.ini" windows_file="$work/settings-windows/data/setsoft.ini"
  [ -s "$windows_file" ] || fail "the Windows program wrote no settings file"
  cmp -s "$linux_file" "$windows_file" || fail "the settings files differ: $(cmp "$linux_file" "$windows_file")"
  grep -q "$(printf '周末的篮球赛' | iconv -f UTF-8 -t GBK)" "$windows_file" ||
    fail "the settings file does not hold the title in GBK"
  pass "the settings file is the same GBK file on both ($(wc -c <"$windows_file") bytes)"
}

check_window
check_practice_serves_linux_publication
check_report_reads_the_linux_journal
check_settings_file_is_the_same
