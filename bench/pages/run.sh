#!/usr/bin/env bash
# The orders demo's main page (VIRN_HTML2, with its grid showing 20 orders x 24 columns) through
# virn-host against nginx serving the same bytes, one after the other in one run on 127.0.0.1, each
# for 10 s with 64 connections (wrk -t64 -c64):
#   - virn-host with quillet.so (orders.db seeded beside it): 64 sessions are opened first, and every
#     connection posts the identifier and key cookie of its own (bench/in-session.lua), so every
#     answer renders the page for that session; the host's metrics must show that its sessions
#     answered every request of the run;
#   - the same again with 10,000 idle sessions alive beside them (each made by a first visit);
#   - nginx serving one page of such a session, saved as a static file: once plainly, and once with
#     the client work of the host's run (bench/pages/same-client-work.lua: each request made by the
#     script), which wrk spends on the same cores.
# Prints the page rates with their 99th percentile latency and the ratios host/nginx against both
# nginx runs, then the in-process figures of bench_pages when
# it has been built (the page, the grid alone and over 1,000 and 100,000 orders, a session's
# page-state save, and the memory of 10,000 live sessions).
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

echo "== virn-host: $url, one session per connection" >&2
host_rps=$(bench_in_session "$url" host "$sessions")
echo "== virn-host: 10,000 idle sessions, then $url again" >&2
bench_idle_sessions "$url" 10000
idle_rps=$(bench_in_session "$url" idle "$sessions")
bench_stop "$host_pid"

# --- nginx: the same page as a static file ---
bench_start_nginx "$bench_work/html"
got=$(curl -s -o /dev/null -w "%{http_code} %{size_download}" "http://127.0.0.1:$nginx_port/page.html")
[ "$got" = "200 $page_bytes" ] || { echo "nginx answered '$got', expected '200 $page_bytes'" >&2; exit 1; }
echo "== nginx: /page.html" >&2
nginx_rps=$(bench_wrk nginx "http://127.0.0.1:$nginx_port/page.html" -t64 -c64)
echo "== nginx: /page.html, with the client work of the host's run" >&2
nginx_same_rps=$(PAGE_SESSION_COOKIE=$cookie bench_wrk nginx-same \
    "http://127.0.0.1:$nginx_port/page.html" -t64 -c64 -s "$root/bench/pages/same-client-work.lua")
bench_stop "$nginx_pid"

echo "page VIRN_HTML2:                   $page_bytes bytes"
echo "nginx pages/s:                     $nginx_rps (p99 $(bench_p99 nginx) ms)"
echo "  with the host run's client work: $nginx_same_rps (p99 $(bench_p99 nginx-same) ms)"
echo "virn-host quillet pages/s:         $host_rps (p99 $(bench_p99 host) ms) (goal: p99 1.5 ms or less)"
echo "  with 10,000 idle sessions alive: $idle_rps (p99 $(bench_p99 idle) ms)"
echo "ratio host/nginx:                  $(bench_ratio "$host_rps" "$nginx_rps") (goal: 0.6 or more)"
echo "  with 10,000 idle sessions alive: $(bench_ratio "$idle_rps" "$nginx_rps")"
echo "ratio host/nginx, same client work: $(bench_ratio "$host_rps" "$nginx_same_rps")"
echo "  with 10,000 idle sessions alive: $(bench_ratio "$idle_rps" "$nginx_same_rps")"

in_process=$build/bench/pages/bench_pages
if [ -x "$in_process" ]; then
    echo "== in process: $in_process" >&2
    "$in_process" --benchmark_counters_tabular=true
fi
