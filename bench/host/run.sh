#!/usr/bin/env bash
# Throughput of virn-host against nginx on this machine, measured one after the other in one run:
# nginx serving a 2048-byte file, then virn-host answering /echo.so?big=2048 (2048 bytes from the
# echo module). Each gets wrk -t4 -c64 -d10s with keep-alive on 127.0.0.1. Prints both request
# rates, the ratio host/nginx and the host's peak resident memory (VmHWM).
#
#   bench/host/run.sh [BUILD_DIR]      (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
host_bin=$build/host/virn-host
echo_module=$build/tests/modules/echo/echo.so
duration=${BENCH_DURATION:-10s}

for tool in wrk nginx; do
    command -v "$tool" >/dev/null || { [ -x "/usr/sbin/$tool" ] || { echo "missing: $tool" >&2; exit 1; }; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
for f in "$host_bin" "$echo_module"; do
    [ -e "$f" ] || { echo "missing: $f (build the virn-host and echo targets first)" >&2; exit 1; }
done

work=$(mktemp -d)
nginx_pid=
host_pid=
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Waits (bounded) until something answers on 127.0.0.1:$1.
wait_port() {
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
        sleep 0.05
    done
    echo "nothing listens on port $1" >&2
    exit 1
}

# Both sides must answer 200 with 2048 body bytes, or the comparison means nothing.
check_answer() {
    local got
    got=$(curl -s -o /dev/null -w "%{http_code} %{size_download}" "$1")
    [ "$got" = "200 2048" ] || { echo "$1 answered '$got', expected '200 2048'" >&2; exit 1; }
}

requests_per_second() {
    wrk -t4 -c64 -d"$duration" "$1" | tee "$work/wrk.txt" >&2
    awk '/^Requests\/sec:/ { print $2 }' "$work/wrk.txt"
}

# --- nginx: a temporary prefix and configuration, run as the current user in the foreground ---
mkdir -p "$work/nginx/html" "$work/nginx/logs" "$work/nginx/tmp"
head -c 2048 /dev/zero | tr '\0' 'x' > "$work/nginx/html/file2048.txt"
nginx_port=$(free_port)
# "user" keeps the workers under the current user (nginx started by root would switch to nobody).
cat > "$work/nginx/nginx.conf" <<CONF
user $(id -un) $(id -gn);
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx/tmp;
    proxy_temp_path $work/nginx/tmp;
    fastcgi_temp_path $work/nginx/tmp;
    uwsgi_temp_path $work/nginx/tmp;
    scgi_temp_path $work/nginx/tmp;
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/nginx/html;
    }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/stderr" &
nginx_pid=$!
wait_port "$nginx_port"
check_answer "http://127.0.0.1:$nginx_port/file2048.txt"
echo "== nginx: /file2048.txt" >&2
nginx_rps=$(requests_per_second "http://127.0.0.1:$nginx_port/file2048.txt")
kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=

# --- virn-host with the echo module ---
"$host_bin" --listen 127.0.0.1:0 --module "$echo_module" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
for _ in $(seq 100); do
    grep -q '^listening on ' "$work/host.out" 2>/dev/null && break
    sleep 0.05
done
host_port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/host.out")
[ -n "$host_port" ] || { echo "virn-host did not start:" >&2; cat "$work/host.err" >&2; exit 1; }
check_answer "http://127.0.0.1:$host_port/echo.so?big=2048"
echo "== virn-host: /echo.so?big=2048" >&2
host_rps=$(requests_per_second "http://127.0.0.1:$host_port/echo.so?big=2048")
host_hwm=$(awk '/^VmHWM:/ { print $2 " " $3 }' "/proc/$host_pid/status")
kill "$host_pid"; wait "$host_pid" 2>/dev/null || true; host_pid=

ratio=$(awk -v h="$host_rps" -v n="$nginx_rps" 'BEGIN { printf "%.2f", h / n }')
echo "nginx requests/s:     $nginx_rps"
echo "virn-host requests/s: $host_rps"
echo "ratio host/nginx:     $ratio (goal: 0.5 or more)"
echo "virn-host VmHWM:      $host_hwm"
