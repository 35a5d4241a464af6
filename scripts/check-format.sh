#!/usr/bin/env bash
# Lists the tracked C++ files (src/, tests/, bench/) that clang-format 14 would change under .clang-format
# and exits non-zero naming them on a line "== format: FAILED: <file>" each. It changes no file: run
# `clang-format-14 -i <file>` on the ones it names.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$formatter" >/dev/null; then
  echo "== format: FAILED: $formatter is not installed (scripts/setup-debian.sh installs it)"
  exit 1
fi
if ! files=$(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc'); then
  echo "== format: FAILED: the tracked files could not be listed (not a git checkout?)"
  exit 1
fi

# --dry-run -Werror: a file that would change makes its run fail; one run per file so each is named.
differing=$(printf '%s\n' "$files" | xargs -r -P "$(nproc)" -I{} \
  sh -c '"$1" --dry-run -Werror --ferror-limit=1 "$2" >/dev/null 2>&1 || echo "$2"' _ "$formatter" {} | sort)
count=$(printf '%s\n' "$files" | grep -c .)
if [ -z "$differing" ]; then
  echo "== format: all $count files as clang-format writes them"
  exit 0
fi
echo "== format: $(printf '%s\n' "$differing" | grep -c .) of $count files differ from what clang-format writes:"
printf '%s\n' "$differing" | sed 's/^/== format: FAILED: /'
exit 1
