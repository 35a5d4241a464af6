#!/usr/bin/env bash
# Builds the Windows packages of Vidrella from a clean clone, in build/package/:
#   vidrella-<version>-windows-x64.zip        portable: a folder vidrella-<version> with vidrella.exe,
#                                             the read-me and the licence notices
#   vidrella-<version>-windows-x64-setup.exe  per-user installer (NSIS), same files
# Gets Qt for Windows, cpp-httplib and Boost's headers (scripts/build-qt-windows.sh,
# scripts/fetch-httplib-windows.sh, scripts/fetch-boost-windows.sh: each fills a cache outside the
# checkout the first time), configures build/windows-cross with them unless it already is, builds only
# the target vidrella and packs a stripped copy. So it works from a clean clone and a fresh build folder.
#   --configure  only gets the three and configures build/windows-cross (scripts/test-windows.sh)
# Signing (optional): VIDRELLA_SIGN_CERT and VIDRELLA_SIGN_KEY name a certificate and its private key
# (PEM or DER files), VIDRELLA_SIGN_PASSWORD_FILE a file holding the key's password, and
# VIDRELLA_SIGN_TIMESTAMP_URL a timestamp server; vidrella.exe is signed before packing, the installer
# after. Needs the packages scripts/setup-debian.sh installs (mingw-w64, nsis, zip, osslsigncode).
# Sourcing the script defines its functions without running it (the tests call sign_file).
set -euo pipefail

project=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$project/build/windows-cross"
package_dir="$project/build/package"
packaging="$project/packaging/windows"

say() { echo "package-windows: $*"; }
fail() {
  say "$*" >&2
  exit 1
}

# The version has one source: project(... VERSION x.y) in the top CMakeLists.txt.
project_version() {
  sed -n 's/^project([A-Za-z]* VERSION \([0-9][0-9.]*\).*/\1/p' "$project/CMakeLists.txt" | head -n 1
}

# Runs a helper script that prints its result folder on its last line; its output shows as it goes (on
# stderr), the last line is the result.
last_line_of() {
  bash "$@" | tee >(cat >&2) | tail -n 1
}

cached_value() {
  sed -n "s|^$1:[A-Z]*=||p" "$build_dir/CMakeCache.txt" 2>/dev/null
}

# Sets qt, httplib and boost to the cache folders of Qt for Windows, cpp-httplib and Boost's headers,
# building or fetching each the first time.
get_dependencies() {
  qt=$(last_line_of "$project/scripts/build-qt-windows.sh") || fail "no Qt for Windows"
  httplib=$(last_line_of "$project/scripts/fetch-httplib-windows.sh") || fail "no cpp-httplib for Windows"
  boost=$(last_line_of "$project/scripts/fetch-boost-windows.sh") || fail "no Boost headers for Windows"
  [ -f "$qt/.complete" ] || fail "no finished Qt build in '$qt'"
  [ -f "$httplib/httplib.h" ] || fail "no httplib.h in '$httplib'"
  [ -f "$boost/boost/beast.hpp" ] || fail "no boost/beast.hpp in '$boost'"
}

# Configures the build folder with the three unless it already has them; a folder that has them is
# never configured again.
configure_when_needed() {
  if [ -f "$build_dir/build.ninja" ] && [ "$(cached_value VIDRELLA_QT_WINDOWS)" = "$qt" ] &&
    [ "$(cached_value VIDRELLA_HTTPLIB_WINDOWS)" = "$httplib" ] &&
    [ "$(cached_value VIDRELLA_BOOST_WINDOWS)" = "$boost" ]; then
    return 0
  fi
  say "configuring $build_dir with Qt $qt, cpp-httplib $httplib and Boost $boost"
  (cd "$project" && cmake --preset windows-cross -DVIDRELLA_QT_WINDOWS="$qt" -DVIDRELLA_HTTPLIB_WINDOWS="$httplib" \
    -DVIDRELLA_BOOST_WINDOWS="$boost" >/dev/null) || fail "the configure of $build_dir failed"
}

# Builds only the program.
build_program() {
  say "building vidrella"
  cmake --build "$build_dir" -j "$(nproc)" --target vidrella || fail "the build of vidrella failed"
}

# sign_file FILE: signs FILE in place with the certificate and key of VIDRELLA_SIGN_CERT and
# VIDRELLA_SIGN_KEY (and the password in VIDRELLA_SIGN_PASSWORD_FILE). The password goes to
# osslsigncode as a file (-readpass), never on a command line.
sign_file() {
  local file=$1 signed
  local -a options=(sign -certs "$VIDRELLA_SIGN_CERT" -key "$VIDRELLA_SIGN_KEY" -n Vidrella -h sha256)
  if [ -n "${VIDRELLA_SIGN_PASSWORD_FILE:-}" ]; then
    [ -r "$VIDRELLA_SIGN_PASSWORD_FILE" ] || fail "VIDRELLA_SIGN_PASSWORD_FILE is not a readable file"
    options+=(-readpass "$VIDRELLA_SIGN_PASSWORD_FILE")
  fi
  if [ -n "${VIDRELLA_SIGN_TIMESTAMP_URL:-}" ]; then options+=(-ts "$VIDRELLA_SIGN_TIMESTAMP_URL"); fi
  signed="$file.signed"
  rm -f "$signed"
  osslsigncode "${options[@]}" -in "$file" -out "$signed" || {
    rm -f "$signed"
    fail "signing $(basename "$file") failed"
  }
  mv -f "$signed" "$file"
  say "signed $(basename "$file")"
}

signing_requested() {
  if [ -n "${VIDRELLA_SIGN_CERT:-}" ] || [ -n "${VIDRELLA_SIGN_KEY:-}" ]; then
    [ -r "${VIDRELLA_SIGN_CERT:-}" ] || fail "VIDRELLA_SIGN_CERT is not a readable file"
    [ -r "${VIDRELLA_SIGN_KEY:-}" ] || fail "VIDRELLA_SIGN_KEY is not a readable file"
    command -v osslsigncode >/dev/null || fail "osslsigncode is missing (scripts/setup-debian.sh installs it)"
    return 0
  fi
  return 1
}

package_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo unknown; }

# A text file for Notepad: UTF-8 with a byte order mark and CRLF line ends, placeholders filled in.
windows_text() {
  local source=$1 target=$2
  shift 2
  {
    printf '\xef\xbb\xbf'
    sed "$@" -e 's/\r$//' -e 's/$/\r/' "$source"
  } >"$target"
}

stage_files() {
  local stage=$1 version=$2 httplib=$3 qt_debian
  qt_debian=$(package_version qt6-base-dev-tools)
  mkdir -p "$stage/licenses"
  x86_64-w64-mingw32-strip -o "$stage/vidrella.exe" "$build_dir/src/app/vidrella.exe"
  local -a fill=(-e "s|@VERSION@|$version|g" -e "s|@QT_VERSION@|${qt_debian%%+*}|g"
    -e "s|@QT_DEBIAN_VERSION@|$qt_debian|g" -e "s|@HTTPLIB_VERSION@|$(package_version libcpp-httplib-dev)|g"
    -e "s|@JSON_VERSION@|$(package_version nlohmann-json3-dev)|g"
    -e "s|@MINGW_VERSION@|$(package_version mingw-w64-x86-64-dev)|g"
    -e "s|@GCC_VERSION@|$(package_version g++-mingw-w64-x86-64-posix)|g")
  windows_text "$packaging/README.txt.in" "$stage/README.txt" "${fill[@]}"
  windows_text "$packaging/LICENSE-NOTICES.txt.in" "$stage/LICENSE-NOTICES.txt" "${fill[@]}"
  local name source
  while read -r name source; do
    [ -r "$source" ] || fail "licence text $source is missing"
    windows_text "$source" "$stage/licenses/$name"
  done <<EOF
LGPL-3.0.txt /usr/share/common-licenses/LGPL-3
GPL-3.0.txt /usr/share/common-licenses/GPL-3
qt6-base-copyright.txt /usr/share/doc/qt6-base-dev/copyright
cpp-httplib-LICENSE.txt $httplib/LICENSE
nlohmann-json-copyright.txt /usr/share/doc/nlohmann-json3-dev/copyright
mingw-w64-copyright.txt /usr/share/doc/mingw-w64-x86-64-dev/copyright
gcc-runtime-copyright.txt /usr/share/doc/gcc-mingw-w64-base/copyright
EOF
}

make_zip() {
  local stage_parent=$1 folder=$2 zip_path=$3
  rm -f "$zip_path"
  (cd "$stage_parent" && zip -q -r -X "$zip_path" "$folder")
}

# The installer's file list, generated from the staged folder: the uninstaller removes exactly these.
write_file_macros() {
  local stage=$1 out=$2 file relative
  local -a files=()
  while IFS= read -r file; do files+=("$file"); done < <(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  {
    echo '!macro InstallFiles'
    for relative in "${files[@]}"; do
      echo "  SetOutPath \"\$INSTDIR$(dirname_windows "$relative")\""
      echo "  File \"$stage/$relative\""
    done
    echo '  SetOutPath "$INSTDIR"'
    echo '!macroend'
    echo '!macro UninstallFiles'
    for relative in "${files[@]}"; do echo "  Delete \"\$INSTDIR\\${relative//\//\\}\""; done
    (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r) | while IFS= read -r relative; do
      echo "  RMDir \"\$INSTDIR\\${relative//\//\\}\""
    done
    echo '!macroend'
  } >"$out"
}

dirname_windows() {
  local folder
  folder=$(dirname "$1")
  if [ "$folder" != . ]; then printf '\\%s' "${folder//\//\\}"; fi
}

make_installer() {
  local stage=$1 version=$2 setup_path=$3 work=$4
  local numbers=$version
  while [ "$(tr -cd . <<<"$numbers" | wc -c)" -lt 3 ]; do numbers="$numbers.0"; done
  write_file_macros "$stage" "$work/files.nsh"
  rm -f "$setup_path"
  makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DVERSION4="$numbers" -DSTAGE="$stage" \
    -DFILES_NSH="$work/files.nsh" -DOUTFILE="$setup_path" "$packaging/vidrella.nsi" ||
    fail "makensis failed"
}

show_package() {
  echo "$1 ($(stat -c %s "$1") bytes)"
  case $1 in
    *.zip) unzip -l "$1" | sed 's/^/  /' ;;
    *.exe)
      (cd "$2" && find . -type f -printf '  %10s  %P\n' | LC_ALL=C sort -k2)
      echo "  (and uninstall.exe, which the installer writes)"
      ;;
  esac
}

main() {
  local version started qt httplib boost folder stage zip_path setup_path
  started=$(date +%s)
  case ${1:-} in
    "") ;;
    --configure)
      get_dependencies
      configure_when_needed
      return 0
      ;;
    *) fail "unknown option $1 (only --configure)" ;;
  esac
  version=$(project_version)
  [ -n "$version" ] || fail "no project VERSION in CMakeLists.txt"
  for tool in x86_64-w64-mingw32-strip makensis zip unzip; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-debian.sh installs it)"
  done
  get_dependencies
  configure_when_needed
  build_program
  folder="vidrella-$version"
  rm -rf "$package_dir/stage" "$package_dir/work"
  mkdir -p "$package_dir/stage" "$package_dir/work"
  stage="$package_dir/stage/$folder"
  stage_files "$stage" "$version" "$httplib"
  local sign=no
  if signing_requested; then sign=yes; fi
  if [ $sign = yes ]; then sign_file "$stage/vidrella.exe"; fi
  zip_path="$package_dir/vidrella-$version-windows-x64.zip"
  setup_path="$package_dir/vidrella-$version-windows-x64-setup.exe"
  make_zip "$package_dir/stage" "$folder" "$zip_path"
  make_installer "$stage" "$version" "$setup_path" "$package_dir/work"
  if [ $sign = yes ]; then sign_file "$setup_path"; else say "the packages are unsigned (VIDRELLA_SIGN_CERT and VIDRELLA_SIGN_KEY not given)"; fi
  say "done in $(($(date +%s) - started)) s"
  show_package "$zip_path"
  show_package "$setup_path" "$stage"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then main "$@"; fi
