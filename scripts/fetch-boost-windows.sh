#!/usr/bin/env bash
# Gives the Windows build Boost's headers (Beast and Asio, header-only) from Debian's libboost-dev:
# they are platform-neutral, but the cross toolchain does not search the host's /usr/include, so a cache
# folder outside the checkout holds `boost` as a link to them (a copy where links do not work).
# Prints the folder that holds boost/ on its last line.
set -euo pipefail
. "$(dirname "$0")/lib/debian_source.sh"

version=$(dpkg-query -W -f='${Version}' libboost-dev)
dir="$vidrella_cache_root/boost-headers-${version//[:+~]/_}"
if [ ! -f "$dir/boost/beast.hpp" ]; then
  [ -f /usr/include/boost/beast.hpp ] || { echo "boost-windows: libboost-dev is missing" >&2; exit 1; }
  mkdir -p "$dir"
  rm -rf "$dir/boost"
  ln -s /usr/include/boost "$dir/boost" 2>/dev/null || cp -r /usr/include/boost "$dir/boost"
fi
echo "$dir"
