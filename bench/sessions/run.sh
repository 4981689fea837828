#!/usr/bin/env bash
# Sessions of quillet.so in virn-host under wrk on 127.0.0.1, with 64 connections:
#   1. new sessions, for $BENCH_NEW_SESSIONS_DURATION (default 3s): every request is a new visitor
#      (plain wrk -t4 -c64: no identifier, no cookie), so every answer creates a session;
#   2. existing sessions: one session per connection (wrk -t64 -c64), created by the connection's
#      first request, then posted to with its identifier and key cookie (existing-session.lua);
#   3. the resident memory the sessions of run 1 hold, per 10,000 live sessions;
#   4. bench/host/run.sh beside it (nginx and the host's echo module) as the reference.
#
#   bench/sessions/run.sh [BUILD_DIR]      (default: build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/bench/lib.sh" "${1:-$root/build}"
module=$build/apps/quillet/quillet.so

bench_require wrk
bench_require_files "build the virn-host and quillet targets first" "$host_bin" "$module"

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$host_pid/status"; }

bench_start_host --web "$root/web" --module "$module"
url="http://127.0.0.1:$host_port/quillet.so"

# The module must answer a page with a session identifier, or nothing below means anything.
curl -s -o "$bench_work/first.html" "$url"
grep -q 'name="_VIRN_SESSIONID"' "$bench_work/first.html" || { echo "$url answers no session page" >&2; exit 1; }

# 1. New sessions.
rss_before=$(rss_kb)
echo "== new sessions: $url" >&2
# Every request of this run leaves a session that lives for its time-out (about 130 KB each, and
# over 10,000 a second): a short run keeps the host's memory well inside the machine's.
new_rps=$(bench_duration=${BENCH_NEW_SESSIONS_DURATION:-3s} bench_wrk new "$url" -t4 -c64)
new_sessions=$(awk '/requests in/ { print $1 }' "$bench_work/new.txt")
rss_after=$(rss_kb)

# 2. Existing sessions.
echo "== existing sessions: $url" >&2
existing_rps=$(bench_wrk existing "$url" -t64 -c64 -s "$here/existing-session.lua")

# Every answer of run 2 after a connection's first must have come from that connection's session.
misses=$(awk '/^session misses:/ { print $3 }' "$bench_work/existing.txt")
[ "$misses" = 0 ] || { echo "$misses requests of run 2 did not reach their session" >&2; exit 1; }

per_10k=$(awk -v a="$rss_after" -v b="$rss_before" -v n="$new_sessions" 'BEGIN { printf "%.1f", (a - b) / n * 10000 / 1024 }')
bench_stop "$host_pid"

echo "== reference: bench/host/run.sh" >&2
"$root/bench/host/run.sh" "$build" > "$bench_work/host-bench.txt"

echo "quillet new sessions requests/s:      $new_rps ($new_sessions sessions created)"
echo "quillet existing sessions requests/s: $existing_rps"
echo "resident memory per 10,000 sessions:  $per_10k MB (VmRSS $rss_before kB before, $rss_after kB after)"
cat "$bench_work/host-bench.txt"
host_echo_rps=$(awk '/^virn-host requests/ { print $3 }' "$bench_work/host-bench.txt")
echo "ratio new sessions / host echo:       $(bench_ratio "$new_rps" "$host_echo_rps")"
echo "ratio existing sessions / host echo:  $(bench_ratio "$existing_rps" "$host_echo_rps")"
