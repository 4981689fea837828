#!/usr/bin/env bash
# Sessions of quillet.so in virn-host under wrk on 127.0.0.1, with 64 connections:
#   1. new sessions: every request is a new visitor (plain wrk -t4 -c64: no identifier, no cookie), so
#      every answer creates a session;
#   2. existing sessions: one session per connection (wrk -t64 -c64), created by the connection's
#      first request, then posted to with its identifier and key cookie (existing-session.lua);
#   3. the resident memory the sessions of run 1 hold, per 10,000 live sessions;
#   4. bench/host/run.sh beside it (nginx and the host's echo module) as the reference.
#
#   bench/sessions/run.sh [BUILD_DIR]      (default: build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
host_bin=$build/host/virn-host
module=$build/apps/quillet/quillet.so
duration=${BENCH_DURATION:-10s}

command -v wrk >/dev/null || { echo "missing: wrk" >&2; exit 1; }
for f in "$host_bin" "$module"; do
    [ -e "$f" ] || { echo "missing: $f (build the virn-host and quillet targets first)" >&2; exit 1; }
done

work=$(mktemp -d)
host_pid=
cleanup() {
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$host_pid/status"; }

"$host_bin" --listen 127.0.0.1:0 --web "$root/web" --module "$module" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
for _ in $(seq 100); do
    grep -q '^listening on ' "$work/host.out" 2>/dev/null && break
    sleep 0.05
done
port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/host.out")
[ -n "$port" ] || { echo "virn-host did not start:" >&2; cat "$work/host.err" >&2; exit 1; }
url="http://127.0.0.1:$port/quillet.so"

# The module must answer a page with a session identifier, or nothing below means anything.
curl -s "$url" | grep -q 'name="_VIRN_SESSIONID"' || { echo "$url answers no session page" >&2; exit 1; }

# 1. New sessions.
rss_before=$(rss_kb)
echo "== new sessions: $url" >&2
wrk -t4 -c64 -d"$duration" "$url" | tee "$work/new.txt" >&2
new_rps=$(awk '/^Requests\/sec:/ { print $2 }' "$work/new.txt")
new_sessions=$(awk '/requests in/ { print $1 }' "$work/new.txt")
rss_after=$(rss_kb)

# 2. Existing sessions.
echo "== existing sessions: $url" >&2
wrk -t64 -c64 -d"$duration" -s "$here/existing-session.lua" "$url" | tee "$work/existing.txt" >&2
existing_rps=$(awk '/^Requests\/sec:/ { print $2 }' "$work/existing.txt")

# Every answer of run 2 after a connection's first must have come from that connection's session.
misses=$(awk '/^session misses:/ { print $3 }' "$work/existing.txt")
[ "$misses" = 0 ] || { echo "$misses requests of run 2 did not reach their session" >&2; exit 1; }

per_10k=$(awk -v a="$rss_after" -v b="$rss_before" -v n="$new_sessions" 'BEGIN { printf "%.1f", (a - b) / n * 10000 / 1024 }')
kill "$host_pid"; wait "$host_pid" 2>/dev/null || true; host_pid=

echo "== reference: bench/host/run.sh" >&2
"$root/bench/host/run.sh" "$build" > "$work/host-bench.txt"

echo "quillet new sessions requests/s:      $new_rps ($new_sessions sessions created)"
echo "quillet existing sessions requests/s: $existing_rps"
echo "resident memory per 10,000 sessions:  $per_10k MB (VmRSS $rss_before kB before, $rss_after kB after)"
cat "$work/host-bench.txt"
new_ratio=$(awk -v s="$new_rps" -v h="$(awk '/^virn-host requests/ { print $3 }' "$work/host-bench.txt")" 'BEGIN { printf "%.2f", s / h }')
existing_ratio=$(awk -v s="$existing_rps" -v h="$(awk '/^virn-host requests/ { print $3 }' "$work/host-bench.txt")" 'BEGIN { printf "%.2f", s / h }')
echo "ratio new sessions / host echo:       $new_ratio"
echo "ratio existing sessions / host echo:  $existing_ratio"
