#!/usr/bin/env bash
# Puts cpp-httplib's single header, from Debian's own cpp-httplib source package (the same version and
# patches as the Linux library), into a cache folder outside the checkout for the Windows build: Debian's
# libcpp-httplib-dev ships only the declarations, its implementation is compiled for Linux.
# Prints the folder that holds httplib.h on its last line.
set -euo pipefail
. "$(dirname "$0")/lib/debian_source.sh"

version=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev)
dir="$vidrella_cache_root/cpp-httplib-${version//[:+~]/_}"
if [ ! -f "$dir/httplib.h" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/vidrella-httplib.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  echo "httplib-windows: fetching Debian's cpp-httplib $version source"
  fetch_debian_source cpp-httplib "$version" "$work/src"
  mkdir -p "$work/out"
  cp "$work/src/httplib.h" "$work/src/LICENSE" "$work/out/"
  mkdir -p "$(dirname "$dir")"
  rm -rf "$dir" && mv "$work/out" "$dir"
fi
echo "$dir"
