# Shared by the scripts that run jobs at once. Source it; it defines jobs_that_fit.

# jobs_that_fit MB: as many jobs as there are cores, but no more than the memory available now holds
# when each takes up to MB megabytes; at least one.
jobs_that_fit() {
  local cores available fit
  cores=$(nproc)
  available=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo 2>/dev/null || true)
  fit=$(( ${available:-0} / $1 ))
  if (( fit < 1 )); then fit=1; fi
  echo $(( fit < cores ? fit : cores ))
}
