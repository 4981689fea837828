#!/usr/bin/env bash
# The deployment of deploy/ under wrk through its nginx front on 127.0.0.1, with one, two and three
# sites on this machine (64 connections, one per wrk thread):
#   first visits/s   a first visit asks the front, follows its redirect and starts a session there
#                    (first-visit.lua; counted as completed first visits, not requests);
#   in-session/s     each connection's own session, posted to on its site (in-session.lua).
# Prints each figure beside the one-site figure, with the ratio.
#
#   bench/deploy/run.sh [BUILD_DIR]      (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/bench/lib.sh" "${1:-$root/build}"
bench_require wrk nginx curl

export VIRN_BUILD_DIR="$build" VIRN_DEPLOY_DIR="$bench_work/deploy"
# No first-visit limit and no session limit that the benchmark would reach.
export VIRN_DEPLOY_FIRST_VISITS=1000000 VIRN_DEPLOY_MAX_SESSIONS=-1
trap '"$root/deploy/stop.sh" >/dev/null 2>&1 || true; bench_cleanup' EXIT

declare -A first in_session
for sites in 1 2 3; do
  export VIRN_DEPLOY_SITES=$sites VIRN_DEPLOY_LISTEN="127.0.0.1:$("$root/scripts/free-port.sh")"
  "$root/deploy/start.sh" >/dev/null
  url="http://$VIRN_DEPLOY_LISTEN"
  echo "== $sites site(s): first visits" >&2
  bench_wrk "first$sites" "$url/quillet.so" -t64 -c64 -s "$here/first-visit.lua" >/dev/null
  visits=$(awk '/^first visits:/ { print $3 }' "$bench_work/first$sites.txt")
  first[$sites]=$(awk -v n="$visits" -v d="${bench_duration%s}" 'BEGIN { printf "%.0f", n / d }')
  echo "== $sites site(s): in-session pages" >&2
  in_session[$sites]=$(bench_wrk "session$sites" "$url/quillet.so" -t64 -c64 -s "$here/in-session.lua")
  misses=$(awk '/^session misses:/ { print $3 }' "$bench_work/session$sites.txt")
  [ "$misses" = 0 ] || { echo "$misses in-session requests did not reach their session" >&2; exit 1; }
  "$root/deploy/stop.sh" >/dev/null
done

printf '%-7s %16s %8s %16s %8s\n' sites "first visits/s" ratio "in-session/s" ratio
for sites in 1 2 3; do
  printf '%-7s %16s %8s %16s %8s\n' "$sites" "${first[$sites]}" "$(bench_ratio "${first[$sites]}" "${first[1]}")" \
    "${in_session[$sites]}" "$(bench_ratio "${in_session[$sites]}" "${in_session[1]}")"
done
