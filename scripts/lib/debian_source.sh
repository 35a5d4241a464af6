# Shared by the scripts that build Windows dependencies from Debian's own source packages.
# Source it; it defines vidrella_cache_root, ensure_deb_src and fetch_debian_source.

vidrella_cache_root=${VIDRELLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vidrella}

vidrella_sudo=()
if [ "$(id -u)" -ne 0 ]; then vidrella_sudo=(sudo); fi

# `apt-get source` needs a deb-src entry for the suites the machine installs from.
ensure_deb_src() {
  if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ || grep -qs '^deb-src' /etc/apt/sources.list; then
    return 0
  fi
  echo "deb-src: adding the deb-src entries of the machine's suites"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list
  fi | "${vidrella_sudo[@]}" tee /etc/apt/sources.list.d/vidrella-deb-src.sources >/dev/null
  if [ ! -f /etc/apt/sources.list.d/debian.sources ]; then
    "${vidrella_sudo[@]}" mv /etc/apt/sources.list.d/vidrella-deb-src.sources /etc/apt/sources.list.d/vidrella-deb-src.list
  fi
  "${vidrella_sudo[@]}" apt-get update -q
}

# fetch_debian_source PACKAGE VERSION DEST: the source package at exactly VERSION, with Debian's
# patches applied, unpacked into DEST (which must not exist yet).
fetch_debian_source() {
  local package=$1 version=$2 dest=$3 download
  ensure_deb_src
  download=$(mktemp -d "${TMPDIR:-/tmp}/vidrella-src.XXXXXX")
  (cd "$download" && apt-get source -q --download-only "$package=$version" >/dev/null 2>&1 &&
    dpkg-source -x --no-check ./*.dsc "$dest" >/dev/null) || { rm -rf "$download"; return 1; }
  rm -rf "$download"
}
