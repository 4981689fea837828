#!/usr/bin/env bash
# The deployment of deploy/ under wrk through its nginx front on 127.0.0.1, with one, two and three
# sites on this machine (64 connections, one per wrk thread), once without a session store and once
# with the shared PostgreSQL store:
#   first visits/s   a first visit asks the front, follows its redirect and starts a session there
#                    (first-visit.lua; counted as completed first visits, not requests);
#   in-session/s     each connection's own session, posted to on its site (in-session.lua).
# With the store, the in-session run starts once the store has written every session the first
# visits made (the database is asked), so that it does not measure that writing.
# Each count is checked against the sites' own metrics before its rate is printed: the first visits
# against the sessions the sites created, the in-session requests against those their sessions
# answered (bench_agree: within the requests that may have been in flight and 1%).
# Prints each figure beside the one-site figure without a store, and each figure with the store
# beside the same run without it. Then, with the store and three sites, a site is killed (-9) a
# second and a half after its sessions last changed: how long its visitors waited for their next
# answer from another site, and how many of its sessions went on as they were left.
#
#   bench/deploy/run.sh [BUILD_DIR]      (default: build)
#   BENCH_FAILOVER_SESSIONS=N            sessions made for the kill (default 300, a third on each site)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/bench/lib.sh" "${1:-$root/build}"
bench_require wrk nginx curl psql

export VIRN_BUILD_DIR="$build" VIRN_DEPLOY_DIR="$bench_work/deploy"
# No first-visit limit and no session limit that the benchmark would reach.
export VIRN_DEPLOY_FIRST_VISITS=1000000 VIRN_DEPLOY_MAX_SESSIONS=-1
trap '"$root/deploy/stop.sh" >/dev/null 2>&1 || true; bench_cleanup' EXIT

# The sum of a count of bench/lib.sh (bench_created_sessions, bench_session_requests) over the
# running sites, each asked at its own port: the front keeps the metrics from the world.
sites_count() {
  local total=0 port
  for port in $(awk '$1 == "site" { print $4 }' "$VIRN_DEPLOY_DIR/state"); do
    total=$((total + $("$1" "http://127.0.0.1:$port")))
  done
  echo "$total"
}

# The sessions of quillet that the shared store holds written (a snapshot, not only a number), read
# from the deployment's database.
store_written() {
  local cs
  cs=$(sed -n 's/^VIRN_PG_CONNECTION=//p' "$(awk '$1 == "pg" { print $2 }' "$VIRN_DEPLOY_DIR/state")/env")
  value() { tr ';' '\n' <<<"$cs" | sed -n "s/^$1=//p"; }
  PGHOST=$(value Host) PGPORT=$(value Port) PGDATABASE=$(value Database) PGUSER=$(value "User ID") \
    PGPASSWORD=$(value Password) psql -Atc \
    "SELECT count(*) FROM virn_sessions WHERE module = 'quillet' AND length(snapshot) > 0"
}

# With the store, the sites write the sessions of the first visits in the background; the
# in-session run waits (at most two minutes) until every one is written, so that it measures its
# own requests and not the writing of the sessions made before it. Prints how long that took.
await_store() {
  local created=$1 start=$SECONDS written=0 _
  for _ in $(seq 1 1200); do
    written=$(store_written)
    [ "$written" -ge "$created" ] && { echo $((SECONDS - start)); return; }
    sleep 0.1
  done
  echo "the store holds $written of the $created sessions made, two minutes after the first visits" >&2
  exit 1
}

declare -A first in_session drained
for store in none postgresql; do
  for sites in 1 2 3; do
    export VIRN_DEPLOY_SESSION_STORE=$store VIRN_DEPLOY_SITES=$sites
    export VIRN_DEPLOY_LISTEN="127.0.0.1:$("$root/scripts/free-port.sh")"
    "$root/deploy/start.sh" >/dev/null
    url="http://$VIRN_DEPLOY_LISTEN"
    run="$store-$sites"
    echo "== $sites site(s), store $store: first visits" >&2
    created=$(sites_count bench_created_sessions)
    bench_wrk "first$run" "$url/quillet.so" -t64 -c64 -s "$here/first-visit.lua" >/dev/null
    visits=$(awk '/^first visits:/ { print $3 }' "$bench_work/first$run.txt")
    bench_agree "run first$run: first visits against the sessions the sites created" \
      "$visits" "$(($(sites_count bench_created_sessions) - created))" 64
    first[$run]=$(awk -v n="$visits" -v d="${bench_duration%s}" 'BEGIN { printf "%.0f", n / d }')
    if [ "$store" = postgresql ]; then
      drained[$sites]=$(await_store "$(sites_count bench_created_sessions)")
      echo "== the store has written the first visits' sessions ${drained[$sites]} s after the run" >&2
    fi
    echo "== $sites site(s), store $store: in-session pages" >&2
    answered=$(sites_count bench_session_requests)
    in_session[$run]=$(bench_wrk "session$run" "$url/quillet.so" -t64 -c64 -s "$here/in-session.lua")
    misses=$(awk '/^session misses:/ { print $3 }' "$bench_work/session$run.txt")
    [ "$misses" = 0 ] || { echo "$misses in-session requests did not reach their session" >&2; exit 1; }
    # Each connection's first two requests (the front's redirect and the first page) are no
    # session's, and one more may be in flight at either end.
    bench_agree "run session$run: requests against those the sites' sessions answered" \
      "$(bench_completed "session$run")" "$(($(sites_count bench_session_requests) - answered))" $((3 * 64))
    [ "$store" = postgresql ] && [ "$sites" = 3 ] || "$root/deploy/stop.sh" >/dev/null
  done
done

# The kill, on the last deployment (the store, three sites): sessions on page 2, a second and a
# half of quiet, kill -9 of site 2, then each of its visitors asks for its page again at once.
echo "== a site killed" >&2
front="http://$VIRN_DEPLOY_LISTEN"
count=${BENCH_FAILOVER_SESSIONS:-300}
mkdir -p "$bench_work/jars"
for i in $(seq 1 "$count"); do
  jar="$bench_work/jars/$i"
  page=$(curl -sfL -c "$jar" -b "$jar" -w '\n%{url_effective}' "$front/quillet.so")
  site=$(tail -n 1 <<<"$page" | sed -n 's|.*/site\([1-3]\)/quillet\.so$|\1|p')
  field=$(sed -n 's/.*name="_VIRN_SESSIONID" value="\([^"]*\)".*/\1/p' <<<"$page")
  order=$(curl -sf -b "$jar" -c "$jar" --data-urlencode "_VIRN_SESSIONID=$field" \
    -d _VIRN_EVENTID=2:VIRN_Button6: -d VIRN_ComboBox2=1 "$front/site$site/quillet.so" |
    sed -n 's/.*"VIRN_DBGrid1","3,\([0-9]*\)").*/\1/p' | head -n 1)
  echo "$site $field $i $order"
done >"$bench_work/sessions"
sleep 1.5
kill -9 "$(awk '$1 == "site" && $2 == 2 { print $3 }' "$VIRN_DEPLOY_DIR/state")"
killed=$(date +%s%N)
export front bench_work killed
# Prints the milliseconds from the kill to the session's answer, or "lost".
again() {
  local page
  page=$(curl -sfL -b "$bench_work/jars/$3" -c "$bench_work/jars/$3" "$front/site$1/quillet.so?_VIRN_SESSIONID=$2") || { echo lost; return; }
  local at=$(( ($(date +%s%N) - killed) / 1000000 ))
  # The first order of page 2, as it was left; anything else is a session that did not go on.
  grep -qF "\"VIRN_DBGrid1\",\"3,$4\")" <<<"$page" && echo "$at" || echo lost
}
export -f again
awk '$1 == 2' "$bench_work/sessions" | xargs -P 16 -L 1 bash -c 'again "$@"' _ >"$bench_work/failover"
moved=$(grep -c -v lost "$bench_work/failover" || true)
total=$(wc -l <"$bench_work/failover")
slowest=$(grep -v lost "$bench_work/failover" | sort -n | tail -n 1)
"$root/deploy/stop.sh" >/dev/null

# Two tables: first visits, then in-session pages; each rate beside the one-site rate without a
# store, and the store's beside the same run without it.
for kind in first in_session; do
  declare -n rate=$kind
  label=$([ "$kind" = first ] && echo "first visits/s" || echo "in-session/s")
  printf '%-7s %16s %8s %16s %8s %8s\n' sites "$label" ratio "with store/s" ratio "vs off"
  for sites in 1 2 3; do
    printf '%-7s %16s %8s %16s %8s %8s\n' "$sites" "${rate[none-$sites]}" \
      "$(bench_ratio "${rate[none-$sites]}" "${rate[none-1]}")" "${rate[postgresql-$sites]}" \
      "$(bench_ratio "${rate[postgresql-$sites]}" "${rate[none-1]}")" \
      "$(bench_ratio "${rate[postgresql-$sites]}" "${rate[none-$sites]}")"
  done
  unset -n rate
done
echo "  (goal: in-session with the store 0.8 or more of the same run without it; it starts once the"
echo "  store has written the first visits' sessions: $(for n in 1 2 3; do printf '%s s, ' "${drained[$n]}"; done | sed 's/, $//') after them)"
echo "site killed (-9): its sessions that changed 1.5 s before the kill and went on elsewhere: $moved of $total (goal: all)"
echo "  from the kill to its visitors' next answer elsewhere: ${slowest:-?} ms at the slowest (goal: 2000 or less)"
