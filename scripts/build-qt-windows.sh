#!/usr/bin/env bash
# Builds Qt 6 for Windows (static Core, Gui, Widgets with the `windows` platform plugin and style) from
# Debian's own qt6-base source, with the MinGW-w64 posix toolchain and the host Qt tools Debian installs.
# The result goes to a cache folder outside the checkout, keyed by the Qt version and the options below,
# and is reused whenever it is there: a cold build takes 35 to 45 minutes on two cores, a warm one no time.
# Prints the install folder on its last line. Needs the packages scripts/setup-debian.sh installs.
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
. "$project/scripts/lib/debian_source.sh"

qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools | sed 's/+.*//')
options=(
  -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  # Debian's source drops the wintab and iaccessible2 sources.
  -DFEATURE_tabletevent=OFF -DFEATURE_accessibility=OFF
  # The windows platform plugin of 6.4 needs OpenGL; a static plugin links only without DirectWrite 3.
  -DINPUT_opengl=desktop -DFEATURE_directwrite3=OFF
  # Only what the program uses.
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_libpng=OFF -DFEATURE_system_libjpeg=OFF
)
# The key holds the toolchain's content, not its path: every checkout on the machine shares the cache.
key=$(printf '%s\n' "$qt_version" "${options[@]}" "$(sha256sum <"$project/cmake/mingw-w64-x86_64.cmake")" |
  sha256sum | cut -c1-12)
install_dir="$vidrella_cache_root/qt-$qt_version-mingw-static-$key"

if [ -f "$install_dir/.complete" ]; then
  echo "qt-windows: cached in $install_dir"
  echo "$install_dir"
  exit 0
fi

started=$(date +%s)
work=$(mktemp -d "${TMPDIR:-/tmp}/vidrella-qt.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "qt-windows: fetching Debian's qt6-base $qt_version source"
fetch_debian_source qt6-base "$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)" "$work/src"

echo "qt-windows: configuring into $install_dir"
cmake -S "$work/src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$project/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_INSTALL_PREFIX="$install_dir" "${options[@]}" >"$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log"; exit 1; }
echo "qt-windows: building (about 990 steps)"
cmake --build "$work/build" -j "$(nproc)"
rm -rf "$install_dir"
cmake --install "$work/build" >/dev/null
touch "$install_dir/.complete"
echo "qt-windows: built in $(($(date +%s) - started)) s"
echo "$install_dir"
