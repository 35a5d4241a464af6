#!/usr/bin/env bash
# Installs what the console's end-to-end tests need beside them: npm's playwright-core at the version
# package-lock.json names (no browser of its own: the tests drive Debian's Chromium, /usr/bin/chromium,
# which scripts/setup-debian.sh installs). Does nothing, and needs no network, when that version is
# installed already.
set -euo pipefail
cd "$(dirname "$0")"

die() {
  echo "console tests: $*" >&2
  exit 1
}
command -v npm >/dev/null 2>&1 || die "npm is missing (scripts/setup-debian.sh installs it)"
[ -x /usr/bin/chromium ] || die "/usr/bin/chromium is missing (scripts/setup-debian.sh installs it)"

locked=$(node -p 'require("./package-lock.json").packages["node_modules/playwright-core"].version')
installed=$(node -p 'try { require("./node_modules/playwright-core/package.json").version } catch { "" }')
if [ "$installed" = "$locked" ]; then
  echo "console tests: playwright-core $installed installed"
  exit 0
fi
# playwright-core downloads no browser; --ignore-scripts keeps any install step from trying.
npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2
echo "console tests: playwright-core $locked installed"
