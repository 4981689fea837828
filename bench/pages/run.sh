#!/usr/bin/env bash
# The orders demo's main page (VIRN_HTML2, with its grid showing 20 orders x 24 columns) through
# virn-host against nginx serving the same bytes, on 127.0.0.1 with 64 connections (wrk -t64 -c64),
# each run for $BENCH_DURATION (default 10s), in $BENCH_ROUNDS rounds (default 3) that take turns:
# nginx, then the host, then nginx again, so that both meet the same load of the shared machine:
#   - virn-host with quillet.so (orders.db seeded beside it): 64 sessions are opened first, and every
#     connection posts the identifier and key cookie of its own (bench/in-session.lua), so every
#     answer renders the page for that session; the host's metrics must show that its sessions
#     answered every request of the run;
#   - nginx serving one page of such a session, saved as a static file;
#   - the same rounds again with 10,000 idle sessions alive beside the 64 (each made by a first visit);
#   - once, nginx with the client work of the host's run (bench/pages/same-client-work.lua: each
#     request made by the script), which wrk spends on the same cores.
# Prints a row per round: both rates with their 99th percentile latency, and host/nginx of each
# (goals: a rate of 0.9 or more in every round, a p99 of 1.5 or less), then the in-process figures
# of bench_pages when it has been built (the page on one thread and on eight, the grid alone and
# over 1,000 and 100,000 orders, a session's page-state save, and the memory of 10,000 live
# sessions).
#
#   bench/pages/run.sh [BUILD_DIR]      (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/lib.sh" "${1:-$root/build}"
module=$build/apps/quillet/quillet.so

bench_require wrk nginx
bench_require_files "build the virn-host, quillet and virn-seed targets first" \
    "$host_bin" "$module" "$build/apps/seed/virn-seed"
VIRN_BUILD_DIR=$build "$root/scripts/seed.sh" >&2

# --- virn-host: one page of an existing session, saved for nginx, then the measurement ---
bench_start_host --web "$root/web" --module "$module"
url="http://127.0.0.1:$host_port/quillet.so"
sessions=$bench_work/sessions.txt
bench_open_sessions "$url" 64 "$sessions"
read -r id cookie < "$sessions"
mkdir -p "$bench_work/html"
page=$bench_work/html/page.html
curl -s -o "$page" -w "%{http_code}" -b "$cookie" --data-raw "_VIRN_SESSIONID=$id" "$url" \
    > "$bench_work/page.status"
grep -qF "value=\"$id\"" "$page" && [ "$(cat "$bench_work/page.status")" = 200 ] ||
    { echo "the post of session $id did not answer its page" >&2; exit 1; }
page_bytes=$(wc -c < "$page")

bench_start_nginx "$bench_work/html"
nginx_url="http://127.0.0.1:$nginx_port/page.html"
got=$(curl -s -o /dev/null -w "%{http_code} %{size_download}" "$nginx_url")
[ "$got" = "200 $page_bytes" ] || { echo "nginx answered '$got', expected '200 $page_bytes'" >&2; exit 1; }

# Both servers run throughout; only the one measured has work.
rounds=${BENCH_ROUNDS:-3}
take_turns() {  # take_turns <suffix of the run names>
    local r
    for r in $(seq "$rounds"); do
        echo "== round $r$1: nginx $nginx_url" >&2
        bench_wrk "nginx$r$1" "$nginx_url" -t64 -c64 >/dev/null
        echo "== round $r$1: virn-host $url, one session per connection" >&2
        bench_in_session "$url" "host$r$1" "$sessions" >/dev/null
    done
}
take_turns ""
echo "== 10,000 idle sessions: $url" >&2
bench_idle_sessions "$url" 10000
take_turns "-idle"
echo "== nginx: /page.html, with the client work of the host's run" >&2
PAGE_SESSION_COOKIE=$cookie bench_wrk nginx-same "$nginx_url" -t64 -c64 \
    -s "$root/bench/pages/same-client-work.lua" >/dev/null
bench_stop "$host_pid"
bench_stop "$nginx_pid"

echo "page VIRN_HTML2: $page_bytes bytes; in-session pages, virn-host against nginx serving them"
echo "(goals: host/nginx rate 0.90 or more in every round, p99 1.5 or less)"
bench_row_head nginx host
for r in $(seq "$rounds"); do bench_row "$r" "nginx$r" "host$r"; done
echo "with 10,000 idle sessions alive:"
for r in $(seq "$rounds"); do bench_row "$r" "nginx$r-idle" "host$r-idle"; done
echo "nginx with the host run's client work: $(bench_rps nginx-same)/s (p99 $(bench_p99 nginx-same) ms);" \
    "host/that, last round: $(bench_ratio "$(bench_rps "host$rounds")" "$(bench_rps nginx-same)")"

in_process=$build/bench/pages/bench_pages
if [ -x "$in_process" ]; then
    echo "== in process: $in_process" >&2
    "$in_process" --benchmark_counters_tabular=true
fi
