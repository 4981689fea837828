#!/usr/bin/env bash
# Stops what deploy/start.sh started: the front, the sites (each finishes what is in flight and
# unloads its modules) and the database cluster.
#   deploy/stop.sh            (VIRN_DEPLOY_DIR as for start.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VIRN_BUILD_DIR:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
dir="${VIRN_DEPLOY_DIR:-$build/deploy}"
state="$dir/state"
[ -f "$state" ] || { echo "deploy: nothing is running (no $state)"; exit 0; }

stop_pid() {  # SIGTERM, then up to ten seconds for the process to end
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 1 200); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.05; done
  kill -9 "$1" 2>/dev/null || true
}

# The front first, so nothing new arrives; the database last, after the sites let go of it.
awk '$1 == "nginx" { print $2 }' "$state" | while read -r pid; do stop_pid "$pid"; done
# A site upgraded in place (SIGHUP) runs on as the copy that its log names last.
site_pid() {  # site number, the process start.sh started
  local copy
  copy=$(sed -n 's/^virn-host: upgrade: process \([0-9]*\) serves now.*/\1/p' "$dir/site$1/host.err" 2>/dev/null | tail -1)
  if [ -n "$copy" ] && [ "$(basename "$(readlink "/proc/$copy/exe" 2>/dev/null)")" = virn-host ]; then
    echo "$copy"
  else
    echo "$2"
  fi
}
awk '$1 == "site" { print $2, $3 }' "$state" | while read -r n pid; do stop_pid "$(site_pid "$n" "$pid")"; done
awk '$1 == "pg" { print $2 }' "$state" | while read -r pg; do "$root/scripts/pg-cluster.sh" stop "$pg"; done
rm -f "$state" "$state.new"
echo "deploy: stopped"
