#!/usr/bin/env bash
# Throughput of virn-host against nginx on this machine, measured one after the other in one run:
# nginx serving a 2048-byte file, then virn-host answering /echo.so?big=2048 (2048 bytes from the
# echo module). Each gets wrk -t4 -c64 -d10s with keep-alive on 127.0.0.1. Prints both request
# rates (the host's once its metrics show an answer of the module for every request wrk completed),
# the ratio host/nginx and the host's peak resident memory (VmHWM).
#
#   bench/host/run.sh [BUILD_DIR]      (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/lib.sh" "${1:-$root/build}"
echo_module=$build/tests/modules/echo/echo.so

bench_require wrk nginx
bench_require_files "build the virn-host and echo targets first" "$host_bin" "$echo_module"

# Both sides must answer 200 with 2048 body bytes, or the comparison means nothing.
check_answer() {
    local got
    got=$(curl -s -o /dev/null -w "%{http_code} %{size_download}" "$1")
    [ "$got" = "200 2048" ] || { echo "$1 answered '$got', expected '200 2048'" >&2; exit 1; }
}

# --- nginx serving a 2048-byte file ---
mkdir -p "$bench_work/html"
head -c 2048 /dev/zero | tr '\0' 'x' > "$bench_work/html/file2048.txt"
bench_start_nginx "$bench_work/html"
check_answer "http://127.0.0.1:$nginx_port/file2048.txt"
echo "== nginx: /file2048.txt" >&2
nginx_rps=$(bench_wrk nginx "http://127.0.0.1:$nginx_port/file2048.txt" -t4 -c64)
bench_stop "$nginx_pid"

# --- virn-host with the echo module ---
bench_start_host --module "$echo_module"
check_answer "http://127.0.0.1:$host_port/echo.so?big=2048"
echo "== virn-host: /echo.so?big=2048" >&2
host_rps=$(bench_module_wrk "http://127.0.0.1:$host_port/echo.so?big=2048" host -t4 -c64)
host_hwm=$(awk '/^VmHWM:/ { print $2 " " $3 }' "/proc/$host_pid/status")
bench_stop "$host_pid"

echo "nginx requests/s:     $nginx_rps"
echo "virn-host requests/s: $host_rps"
echo "ratio host/nginx:     $(bench_ratio "$host_rps" "$nginx_rps") (goal: 0.5 or more)"
echo "virn-host VmHWM:      $host_hwm"
