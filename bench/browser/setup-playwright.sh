#!/bin/sh
# Installs the comparison peer (npm package playwright-core, no bundled browsers) next to its script.
set -eu
cd "$(dirname "$0")/playwright"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund
