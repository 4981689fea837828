#!/usr/bin/env bash
# Sessions of quillet.so in virn-host under wrk on 127.0.0.1:
#   1. new sessions against nginx serving the new-session page's bytes, in $BENCH_ROUNDS rounds
#      (default 3) that take turns: nginx at 64 connections, then new sessions at 16 and at 64
#      connections, each on a freshly started host (after its first page), then the same two again
#      on fresh hosts with 10,000 idle sessions alive; every run lasts $BENCH_NEW_SESSIONS_DURATION
#      (default 3s), and every request of a host's run is a new visitor (no identifier, no cookie),
#      so every answer creates a session; then once at 1 and 4 connections; all with the 99th
#      percentile latency;
#   2. the resident memory of exactly 10,000 live sessions (each made by a first visit, so its page
#      was rendered once and its grid's data set is open), per session;
#   3. existing sessions (64 connections, one session each, opened before the run and posted to with
#      its identifier and key cookie: bench/in-session.lua; the host's metrics must show that its
#      sessions answered every request) with those 10,000 idle sessions alive;
#   4. the reference bench/host/run.sh (nginx and the host's echo module);
#   5. memory given back: the resident memory of a host with vornek.so (whose sessions take the
#      manager's time-out) before a flood of
#      $BENCH_FLOOD_SESSIONS (default 20,000) first visits, with those sessions alive, and after
#      they all expired ($BENCH_FLOOD_TIMEOUT seconds, default 20, from the site settings file);
#   6. the sessions kept in a file session store, beside the same runs without one:
#      bench/sessions/store.sh (its options $BENCH_STORE_SESSIONS and $BENCH_RESTART_SESSIONS).
#
#   bench/sessions/run.sh [BUILD_DIR]      (default: build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/bench/lib.sh" "${1:-$root/build}"
module=$build/apps/quillet/quillet.so
new_duration=${BENCH_NEW_SESSIONS_DURATION:-3s}

bench_require wrk nginx
vornek=$build/apps/vornek/vornek.so
flood=${BENCH_FLOOD_SESSIONS:-20000}
flood_timeout=${BENCH_FLOOD_TIMEOUT:-20}
bench_require_files "build the virn-host, quillet and vornek targets first" "$host_bin" "$module" "$vornek"

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$host_pid/status"; }
# A host with quillet that has served its first page: the module's first page reads its
# description and opens its database, which is start-up, not the cost of a session.
start_quillet() {
    bench_start_host --web "$root/web" --module "$module"
    url="http://127.0.0.1:$host_port/quillet.so"
    curl -s -o "$bench_work/first.html" "$url"
}

# The module must answer a page with a session identifier, or nothing below means anything.
start_quillet
grep -q 'name="_VIRN_SESSIONID"' "$bench_work/first.html" || { echo "$url answers no session page" >&2; exit 1; }
bench_stop "$host_pid"

# 1. New sessions; a fresh host for each run, so that the sessions of one run (each lives for its
# time-out) do not weigh on the next.
mkdir -p "$bench_work/html"
cp "$bench_work/first.html" "$bench_work/html/first.html"
bench_start_nginx "$bench_work/html"
nginx_url="http://127.0.0.1:$nginx_port/first.html"
new_run() {  # new_run <connections> <run name> [idle]: on a fresh host
    local c=$1
    start_quillet
    [ -z "${3:-}" ] || bench_idle_sessions "$url" 10000
    echo "== new sessions, $c connection(s)${3:+, 10,000 idle sessions alive}: $url" >&2
    bench_duration=$new_duration bench_new_sessions "$url" "$2" -t$((c < 8 ? c : 8)) -c"$c" >/dev/null
    bench_stop "$host_pid"
}
rounds=${BENCH_ROUNDS:-3}
for r in $(seq "$rounds"); do
    echo "== round $r: nginx $nginx_url" >&2
    bench_duration=$new_duration bench_wrk "nginx$r" "$nginx_url" -t8 -c64 >/dev/null
    new_run 16 "new16-$r"
    new_run 64 "new64-$r"
    new_run 16 "idle16-$r" idle
    new_run 64 "idle64-$r" idle
done
bench_stop "$nginx_pid"
new_run 1 new1
new_run 4 new4

# 2. Memory of 10,000 idle sessions.
start_quillet
rss_before=$(rss_kb)
echo "== 10,000 idle sessions: $url" >&2
bench_idle_sessions "$url" 10000
rss_after=$(rss_kb)
per_session=$(awk -v a="$rss_after" -v b="$rss_before" 'BEGIN { printf "%.1f", (a - b) / 10000 }')

# 3. Existing sessions with them alive.
echo "== existing sessions, 10,000 idle alive: $url" >&2
bench_open_sessions "$url" 64 "$bench_work/sessions.txt"
existing_rps=$(bench_in_session "$url" existing "$bench_work/sessions.txt")
existing_p99=$(bench_p99 existing)
bench_stop "$host_pid"

# 4. References.
echo "== reference: bench/host/run.sh" >&2
"$root/bench/host/run.sh" "$build" > "$bench_work/host-bench.txt"
host_echo_rps=$(awk '/^virn-host requests/ { print $3 }' "$bench_work/host-bench.txt")
echo "== the session store: bench/sessions/store.sh" >&2
"$here/store.sh" "$build" > "$bench_work/store-bench.txt"

# 5. Memory given back after a flood of sessions that all expire. The garbage pass runs every second.
printf '[vornek]\nDefaultSessionTimeout=%s\nCheckTimeOutInterval=1\nGatherStatistics=0\n' "$flood_timeout" \
    > "$bench_work/flood.ini"
VIRN_SITE_SETTINGS=$bench_work/flood.ini bench_start_host --module "$vornek"
flood_url="http://127.0.0.1:$host_port/vornek.so"
curl -s -o /dev/null "$flood_url"  # the module's start-up, not the flood's cost
rss_flood_before=$(rss_kb)
echo "== a flood of $flood sessions expiring after ${flood_timeout}s: $flood_url" >&2
bench_idle_sessions "$flood_url" "$flood"
rss_flood_alive=$(rss_kb)
for _ in $(seq $((flood_timeout * 10 + 600))); do
    [ "$(bench_live_sessions "http://127.0.0.1:$host_port")" = 0 ] && break
    sleep 0.1
done
[ "$(bench_live_sessions "http://127.0.0.1:$host_port")" = 0 ] || { echo "the flood's sessions did not expire" >&2; exit 1; }
sleep 2  # the pass that ended the last ones has finished
rss_flood_expired=$(rss_kb)
bench_stop "$host_pid"

# One row of the new-session rounds: nginx, the host at 16 and 64 connections (rate, p99), and
# the ratios 64/nginx and 64/16.
new_row() {  # new_row <round> <nginx run> <16 run> <64 run>
    printf '%-6s %10s %8s %10s %8s %10s %8s %9s %7s\n' "$1" "$(bench_rps "$2")" "$(bench_p99 "$2")" \
        "$(bench_rps "$3")" "$(bench_p99 "$3")" "$(bench_rps "$4")" "$(bench_p99 "$4")" \
        "$(bench_ratio "$(bench_rps "$4")" "$(bench_rps "$2")")" "$(bench_ratio "$(bench_rps "$4")" "$(bench_rps "$3")")"
}
echo "new sessions/s of virn-host, nginx serving the new-session page's $(wc -c < "$bench_work/first.html") bytes"
echo "(goals: 64/nginx 0.25 or more; p99 at 64 connections 10 ms or less; 64/16 0.90 or more)"
printf '%-6s %10s %8s %10s %8s %10s %8s %9s %7s\n' round nginx/s "p99 ms" "16 conn/s" "p99 ms" "64 conn/s" "p99 ms" \
    64/nginx 64/16
for r in $(seq "$rounds"); do new_row "$r" "nginx$r" "new16-$r" "new64-$r"; done
echo "with 10,000 idle sessions alive:"
for r in $(seq "$rounds"); do new_row "$r" "nginx$r" "idle16-$r" "idle64-$r"; done
for c in 1 4; do
    printf 'quillet new sessions/s, %d connection(s): %s (p99 %s ms)\n' "$c" "$(bench_rps "new$c")" "$(bench_p99 "new$c")"
done
echo "resident memory per live session:       $per_session KB (VmRSS $rss_before kB, $rss_after kB with 10,000) (goal: 30 or less)"
echo "resident memory, vornek, $flood sessions: $rss_flood_before kB before, $rss_flood_alive kB alive, $rss_flood_expired kB after they expired"
echo "quillet existing sessions requests/s:   $existing_rps (p99 $existing_p99 ms), 10,000 idle sessions alive"
cat "$bench_work/host-bench.txt"
echo "ratio new sessions (64, last round) / host echo: $(bench_ratio "$(bench_rps "new64-$rounds")" "$host_echo_rps")"
echo "ratio existing sessions / host echo:    $(bench_ratio "$existing_rps" "$host_echo_rps")"
cat "$bench_work/store-bench.txt"
