#!/usr/bin/env bash
# Tries the Windows packages that scripts/package-windows.sh makes, under Wine:
#   the portable zip holds exactly the expected files and its vidrella.exe answers --version;
#   the installer installs silently per user, with its Start-menu shortcut and uninstall entry;
#   an install over an existing one keeps the data; a silent uninstall removes the program, shortcut and
#   entry and keeps the data; one with /REMOVEDATA removes the whole folder; while the program runs, the
#   installer and the uninstaller refuse and change nothing.
# Usage: package_test.sh ZIP SETUP_EXE, with WINEPREFIX naming a live, booted Wine prefix (the install
# goes into that prefix's user folders). Prints one line per check; exits 1 at the first failure.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vidrella'
wait_limit=600 # seconds; only bounds a hang

pass() { echo "ok   $*"; }
fail() {
  echo "FAIL $*" >&2
  exit 1
}
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

on_wine() { timeout "$wait_limit" wine "$@" </dev/null; }

expected_version() {
  sed -n 's/^project([A-Za-z]* VERSION \([0-9][0-9.]*\).*/\1/p' "$project/CMakeLists.txt" | head -n 1
}

# The value of a Windows environment variable in the prefix, as a Windows path.
windows_variable() { on_wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r\n'; }
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r\n'; }

answers_version() {
  local answer
  answer=$(on_wine "$1" --version 2>/dev/null | tr -d '\r')
  [ "$answer" = "$version" ] || {
    echo "     $1 --version said '$answer', expected '$version'" >&2
    return 1
  }
}

zip_files() { unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort; }

expected_zip_files() {
  local name
  for name in LICENSE-NOTICES.txt README.txt licenses/GPL-3.0.txt licenses/LGPL-3.0.txt \
    licenses/cpp-httplib-LICENSE.txt licenses/gcc-runtime-copyright.txt licenses/mingw-w64-copyright.txt \
    licenses/nlohmann-json-copyright.txt licenses/qt6-base-copyright.txt vidrella.exe; do
    echo "vidrella-$version/$name"
  done | LC_ALL=C sort
}

zip_holds_expected_files() {
  diff <(expected_zip_files) <(zip_files) >&2
}

# Notepad shows a text right when it starts with a UTF-8 byte order mark and every line ends in CRLF.
notepad_text() {
  [ "$(head -c 3 "$1" | od -An -tx1 | tr -d ' ')" = efbbbf ] || return 1
  ! tail -c +4 "$1" | grep -q $'[^\r]$' && [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ]
}

registry_has_uninstall_entry() {
  on_wine reg query "$uninstall_key" /v UninstallString 2>/dev/null | grep -q 'uninstall.exe'
}
no_registry_entry() { ! on_wine reg query "$uninstall_key" >/dev/null 2>&1; }

install_silently() { on_wine "$setup" /S; }

# NSIS uninstallers copy themselves to a temporary folder and return at once; run that copy ourselves,
# as NSIS does, with _?= so that it runs to the end before we look.
# shellcheck disable=SC2120 # called with /REMOVEDATA through check
uninstall_silently() {
  local copy="$work/uninstaller-$RANDOM.exe"
  cp "$install_dir/uninstall.exe" "$copy"
  on_wine "$copy" /S "$@" "_?=$install_dir_windows"
}

program_gone() {
  [ ! -e "$install_dir/vidrella.exe" ] && [ ! -e "$install_dir/uninstall.exe" ] &&
    [ ! -e "$install_dir/README.txt" ] && [ ! -e "$install_dir/licenses" ] && [ ! -e "$shortcut" ] &&
    no_registry_entry
}

# Starts the installed program (headless, serving the practice platform until told to stop) and waits
# until it serves.
start_program() {
  wine "$install_dir/vidrella.exe" --headless --practice=0 </dev/null >"$work/program.log" 2>&1 &
  program_pid=$!
  local waited=0
  until grep -q 'practice platform:' "$work/program.log"; do
    kill -0 "$program_pid" 2>/dev/null || {
      cat "$work/program.log" >&2
      return 1
    }
    [ $waited -lt $wait_limit ] || return 1
    sleep 1
    waited=$((waited + 1))
  done
}

stop_program() {
  [ -n "${program_pid:-}" ] || return 0
  kill -TERM "$program_pid" 2>/dev/null || true
  local waited=0
  while kill -0 "$program_pid" 2>/dev/null && [ $waited -lt 60 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  kill -KILL "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}

refused_while_running() {
  local before
  before=$(sha256sum <"$install_dir/vidrella.exe")
  if install_silently; then
    echo "     the installer ran while the program ran" >&2
    return 1
  fi
  if uninstall_silently; then
    echo "     the uninstaller ran while the program ran" >&2
    return 1
  fi
  [ "$(sha256sum <"$install_dir/vidrella.exe")" = "$before" ] && [ -f "$install_dir/uninstall.exe" ] &&
    [ -f "$install_dir/README.txt" ] && [ -f "$shortcut" ] && registry_has_uninstall_entry &&
    [ -f "$install_dir/data/setsoft.ini" ]
}

main() {
  [ $# -eq 2 ] || fail "usage: package_test.sh ZIP SETUP_EXE"
  zip=$1 setup=$2
  [ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX is not set"
  version=$(expected_version)
  work=$(mktemp -d "${TMPDIR:-/tmp}/vidrella-package-test.XXXXXX")
  trap 'stop_program; rm -rf "$work"' EXIT

  check "zip holds exactly the expected files" zip_holds_expected_files
  unzip -q "$zip" -d "$work/portable"
  check "zip's read-me is UTF-8 with a BOM and CRLF" notepad_text "$work/portable/vidrella-$version/README.txt"
  check "zip's vidrella.exe answers --version with $version" answers_version "$work/portable/vidrella-$version/vidrella.exe"

  install_dir_windows="$(windows_variable LOCALAPPDATA)\\Programs\\Vidrella"
  install_dir=$(unix_path "$install_dir_windows")
  shortcut="$(unix_path "$(windows_variable APPDATA)")/Microsoft/Windows/Start Menu/Programs/Vidrella.lnk"
  [ -n "$install_dir" ] || fail "no LOCALAPPDATA in the prefix"
  [ ! -e "$install_dir" ] || fail "$install_dir exists before the install"

  check "installer runs silently" install_silently
  check "installed vidrella.exe is in $install_dir_windows" test -f "$install_dir/vidrella.exe"
  check "installed vidrella.exe answers --version with $version" answers_version "$install_dir/vidrella.exe"
  check "Start-menu shortcut exists" test -f "$shortcut"
  check "uninstall entry under HKCU exists" registry_has_uninstall_entry

  mkdir -p "$install_dir/data/list" "$install_dir/huancun/tavro1"
  echo '[设置]' >"$install_dir/data/setsoft.ini"
  echo '{}' >"$install_dir/data/list/1.json"
  echo 'profile' >"$install_dir/huancun/tavro1/Preferences"
  check "an install over an existing one runs" install_silently
  check "an install over an existing one keeps the data" grep -q '设置' "$install_dir/data/setsoft.ini"

  check "silent uninstall runs" uninstall_silently
  check "uninstall removes the program, the shortcut and the entry" program_gone
  check "uninstall keeps the data" test -f "$install_dir/data/setsoft.ini" -a -f "$install_dir/data/list/1.json" \
    -a -f "$install_dir/huancun/tavro1/Preferences"

  check "installer runs again over the kept data" install_silently
  check "installed vidrella.exe starts (headless, practice platform)" start_program
  check "while it runs, installer and uninstaller refuse and change nothing" refused_while_running
  stop_program
  check "silent uninstall with /REMOVEDATA runs" uninstall_silently /REMOVEDATA
  check "uninstall with /REMOVEDATA removes the whole folder" test ! -e "$install_dir"
  check "and the shortcut and the entry" program_gone
  echo "package test: all checks passed"
}

main "$@"
