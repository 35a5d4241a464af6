#!/usr/bin/env bash
# A Selenium Grid 4 on this machine for tests and trials: a hub and two nodes on 127.0.0.1, each node
# granting Chromium sessions through Debian's chromedriver.
#
#   local-grid.sh start [--state DIR] [--node-sessions N,M] [--session-request-timeout SECONDS]
#                       [--hub-port P] [--node-ports P1,P2]
#       Starts the Grid and prints its address on the last line once it is ready with both nodes.
#   local-grid.sh stop --state DIR
#       Ends every process the start left running, and the browsers they started.
#   local-grid.sh fetch
#       Only puts the Selenium server into its cache (tests that start Grids at once then share it).
#
# The Selenium server comes from the npm package @nightwatch/selenium-server (it ships the jar), kept in
# ${VIDRELLA_CACHE:-$HOME/.cache/vidrella}/selenium-server-4.20.0.
set -euo pipefail

readonly selenium_version=4.20.0
readonly cache_dir="${VIDRELLA_CACHE:-$HOME/.cache/vidrella}/selenium-server-$selenium_version"
readonly jar="$cache_dir/node_modules/@nightwatch/selenium-server/lib/selenium-server-$selenium_version.jar"
readonly ready_timeout=120
readonly port_taken=3 # launch_grid's status when a process found its port taken

die() {
  echo "local-grid: $*" >&2
  exit 1
}

usage() {
  sed -n '5,12p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

need() {
  command -v "$1" >/dev/null 2>&1 || die "$1 is missing (scripts/setup-debian.sh installs it)"
}

ensure_jar() {
  if [ -f "$jar" ]; then return; fi
  need npm
  mkdir -p "$cache_dir"
  # The package's own install script downloads the jar again; the jar inside the package is enough.
  (cd "$cache_dir" && npm install --ignore-scripts --no-audit --no-fund --loglevel=error \
    "@nightwatch/selenium-server@$selenium_version" >&2)
  [ -f "$jar" ] || die "the npm package holds no $jar"
}

# Prints `count` free TCP ports of the loopback interface, one a line.
free_ports() {
  node -e '
    const net = require("net");
    const count = Number(process.argv[1]);
    const servers = [];
    const open = () => {
      if (servers.length === count) {
        console.log(servers.map((s) => s.address().port).join("\n"));
        servers.forEach((s) => s.close());
        return;
      }
      const s = net.createServer();
      s.listen(0, "127.0.0.1", () => { servers.push(s); open(); });
    };
    open();' "$1"
}

# Reads /status and prints "<ready> <number of nodes that are UP>", or nothing when it does not answer.
grid_status() {
  curl -sf --max-time 5 "http://127.0.0.1:$1/status" 2>/dev/null | node -e '
    let text = "";
    process.stdin.on("data", (d) => (text += d));
    process.stdin.on("end", () => {
      try {
        const value = JSON.parse(text).value;
        const up = (value.nodes || []).filter((n) => n.availability === "UP").length;
        console.log(`${value.ready} ${up}`);
      } catch (e) {}
    });' || true
}

write_browser_wrapper() {
  local wrapper="$1/chromium"
  cat >"$wrapper" <<'EOF'
#!/bin/sh
# Chromium for the Grid's sessions; run as root it needs --no-sandbox.
if [ "$(id -u)" -eq 0 ]; then
  exec /usr/bin/chromium --no-sandbox "$@"
fi
exec /usr/bin/chromium "$@"
EOF
  chmod +x "$wrapper"
}

write_node_config() {
  local file="$1" sessions="$2" wrapper="$3"
  cat >"$file" <<EOF
[node]
detect-drivers = false
selenium-manager = false
max-sessions = $sessions
override-max-sessions = true

[[node.driver-configuration]]
display-name = "Chromium"
webdriver-executable = "/usr/bin/chromedriver"
max-sessions = $sessions
stereotype = '{"browserName": "chrome", "goog:chromeOptions": {"binary": "$wrapper"}}'
EOF
}

# Starts a command in a session of its own (so that stop can end it and whatever it started) and records
# its process id in the state folder.
launch() {
  local name="$1"
  shift
  setsid "$@" >"$state/$name.log" 2>&1 </dev/null &
  echo $! >"$state/$name.pid"
}

start() {
  local state="" node_sessions="2,2" request_timeout="" hub_port="" node_ports=""
  while [ $# -gt 0 ]; do
    case "$1" in
      --state) state="$2"; shift 2 ;;
      --node-sessions) node_sessions="$2"; shift 2 ;;
      --session-request-timeout) request_timeout="$2"; shift 2 ;;
      --hub-port) hub_port="$2"; shift 2 ;;
      --node-ports) node_ports="$2"; shift 2 ;;
      *) usage ;;
    esac
  done
  need java
  need node
  need curl
  [ -x /usr/bin/chromedriver ] || die "/usr/bin/chromedriver is missing (package chromium-driver)"
  [ -x /usr/bin/chromium ] || die "/usr/bin/chromium is missing (package chromium)"
  [[ "$node_sessions" =~ ^[1-9][0-9]*,[1-9][0-9]*$ ]] || die "--node-sessions takes two counts, e.g. 2,2"
  [ -z "$request_timeout" ] || [[ "$request_timeout" =~ ^[1-9][0-9]*$ ]] ||
    die "--session-request-timeout takes a number of seconds"
  ensure_jar

  if [ -z "$state" ]; then state=$(mktemp -d /tmp/vidrella-grid.XXXXXX); fi
  mkdir -p "$state"
  state=$(cd "$state" && pwd)
  if ls "$state"/*.pid >/dev/null 2>&1; then die "$state already holds a Grid (stop it first)"; fi

  local sessions
  IFS=, read -r -a sessions <<<"$node_sessions"
  write_browser_wrapper "$state"

  # Free ports are picked before the Java processes bind them, so another process can take one in
  # between; the Grid then starts again on fresh ones. Ports given on the command line are kept.
  local outcome tries
  for tries in 1 2 3 4 5; do
    outcome=0
    launch_grid "$state" "$hub_port" "$node_ports" "$request_timeout" "${sessions[@]}" || outcome=$?
    if [ "$outcome" -eq 0 ]; then
      echo "state: $state"
      echo "http://127.0.0.1:$(cat "$state/hub.port")"
      return
    fi
    [ "$outcome" -eq "$port_taken" ] || exit 1
    [ -z "$hub_port$node_ports" ] || die "a port given with --hub-port or --node-ports is in use"
    echo "local-grid: a port was taken before the Grid bound it; starting again on other ports" >&2
  done
  die "the Grid found no free ports in five tries"
}

# Starts the hub and both nodes and waits until they are ready. Returns 0 when ready, $port_taken when a
# process ended because its port was in use (the Grid stopped, ready to start again), and exits otherwise.
launch_grid() {
  local state="$1" hub_port="$2" node_ports="$3" request_timeout="$4" sessions=("$5" "$6")
  local ports
  mapfile -t ports < <(free_ports 5)
  hub_port=${hub_port:-${ports[0]}}
  local publish_port=${ports[1]} subscribe_port=${ports[2]}
  local node_port=("${ports[3]}" "${ports[4]}")
  if [ -n "$node_ports" ]; then IFS=, read -r -a node_port <<<"$node_ports"; fi
  echo "$hub_port" >"$state/hub.port"

  local hub_args=(hub --host 127.0.0.1 --port "$hub_port" --publish-events "tcp://127.0.0.1:$publish_port"
    --subscribe-events "tcp://127.0.0.1:$subscribe_port" --bind-bus true)
  if [ -n "$request_timeout" ]; then
    # The queue looks at its requests' deadlines every 10 s by default; with a short timeout look often.
    hub_args+=(--session-request-timeout "$request_timeout" --session-request-timeout-period 1)
  fi
  launch hub java -jar "$jar" "${hub_args[@]}"
  local i
  for i in 0 1; do
    write_node_config "$state/node$i.toml" "${sessions[$i]}" "$state/chromium"
    launch "node$i" java -jar "$jar" node --config "$state/node$i.toml" --host 127.0.0.1 \
      --port "${node_port[$i]}" --publish-events "tcp://127.0.0.1:$publish_port" \
      --subscribe-events "tcp://127.0.0.1:$subscribe_port"
  done

  local waited=0 status name
  while true; do
    status=$(grid_status "$hub_port")
    if [ "$status" = "true 2" ]; then return 0; fi
    for name in hub node0 node1; do
      if ! kill -0 "$(cat "$state/$name.pid")" 2>/dev/null; then
        if grep -q "Address already in use" "$state/$name.log"; then
          stop_grid "$state"
          return "$port_taken"
        fi
        tail -n 20 "$state/$name.log" >&2 || true
        stop_grid "$state"
        die "the $name process ended while starting (log above)"
      fi
    done
    if [ "$waited" -ge "$ready_timeout" ]; then
      stop_grid "$state"
      die "the Grid was not ready within ${ready_timeout}s (logs in $state)"
    fi
    sleep 1
    waited=$((waited + 1))
  done
}

# Prints the process ids below `pid`, deepest last.
descendants() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null || true); do
    echo "$child"
    descendants "$child"
  done
}

stop_grid() {
  local state="$1" pid_file pid pids=() groups=()
  for pid_file in "$state"/*.pid; do
    [ -f "$pid_file" ] || continue
    pid=$(cat "$pid_file")
    if kill -0 "$pid" 2>/dev/null; then
      groups+=("$pid")
      pids+=("$pid")
      mapfile -t -O "${#pids[@]}" pids < <(descendants "$pid")
    fi
  done
  if [ ${#pids[@]} -gt 0 ]; then
    # The browsers first, then the drivers and the Java processes, each whole session group.
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${groups[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
    local waited=0
    while [ $waited -lt 100 ]; do
      local alive=0
      for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
      [ $alive -eq 0 ] && break
      sleep 0.1
      waited=$((waited + 1))
    done
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    for pid in "${groups[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  fi
  rm -f "$state"/*.pid
}

stop() {
  local state=""
  while [ $# -gt 0 ]; do
    case "$1" in
      --state) state="$2"; shift 2 ;;
      *) usage ;;
    esac
  done
  [ -n "$state" ] || die "stop needs --state DIR"
  [ -d "$state" ] || die "no state folder $state"
  stop_grid "$state"
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) shift; stop "$@" ;;
  fetch) ensure_jar ;;
  *) usage ;;
esac
