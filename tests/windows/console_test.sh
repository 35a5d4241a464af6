#!/usr/bin/env bash
# Tries the Windows program's remote console under Wine from a Linux client: the program runs headless
# on its practice platform (its two sample accounts) with the console on a loopback port and a
# password, and tests/console/attached_console.mjs drives the console in Debian's Chromium: the login
# (a wrong password refused, the right one showing the accounts), then a start and a stop of the run.
# The run loops with a pause of 10 minutes between rounds, so it stays on until the page stops it
# (the Windows program finds no browser under Wine: each turn fails at once, the run goes on).
# Usage: console_test.sh WINDOWS_EXE
# Needs a live, booted WINEPREFIX, node and playwright-core (tests/console/install.sh) and Chromium.
# Prints one line per check; exits non-zero at the first failure, saying what failed.
set -euo pipefail

windows_exe=$(realpath "$1")
console_dir=$(realpath "$(dirname "$0")/../console")
work=$(mktemp -d "${TMPDIR:-/tmp}/vidrella-console-test.XXXXXX")
# Kept when the test fails: the program's output, a screenshot and the text of the console page.
artifacts=$(mktemp -d "${TMPDIR:-/tmp}/vidrella-console-test-artifacts.XXXXXX")
program_pid=
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

bash "$console_dir/install.sh" >/dev/null || fail "playwright-core could not be installed (tests/console/install.sh)"
port=$(node -e 'const s = require("net").createServer(); s.listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });')
password="wine-console-$$"
mkdir -p "$work/data"
wine "$windows_exe" --headless --practice --data-dir "$(winepath -w "$work/data")" \
  --console "127.0.0.1:$port" --set "编辑框_控制台密码=$password" \
  --set 选择框_自动循环=真 --set 编辑框_循环间隔=600 --set 编辑框_单账号上传=1 \
  >"$work/program.log" 2>&1 </dev/null &
program_pid=$!

status=0
node "$console_dir/attached_console.mjs" --console "http://127.0.0.1:$port" --password "$password" \
  --pid "$program_pid" --artifacts "$artifacts" || status=$?
if [ "$status" -ne 0 ]; then
  kill -0 "$program_pid" 2>/dev/null || echo "the Windows program has ended" >&2
  echo "--- the Windows program's last lines ---" >&2
  tail -n 30 "$work/program.log" | tr -d '\r' >&2
  cp "$work/program.log" "$artifacts/"
  fail "the Windows program's console (exit $status; its output, a screenshot and the page in $artifacts)"
fi
if grep -q -- "$password" "$work/program.log"; then fail "the Windows program printed the console password"; fi
rm -rf "$artifacts"
echo "ok: the Windows program serves its console to a Linux client (login, the list, start and stop)"
