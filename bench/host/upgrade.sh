#!/usr/bin/env bash
# Upgrading virn-host in place under load: two wrk runs side by side for $BENCH_DURATION (default
# 10s), one at a 2048-byte static file and one at /echo.so?big=2048 (the echo module), each -t2 -c32
# with keep-alive on 127.0.0.1, while the host is sent SIGHUP twice (at a third and at two thirds of
# the run). Each SIGHUP starts a new copy of the host on the same listening socket; the old process
# finishes what it holds and exits. Prints, for each upgrade, how long the copy took to serve and
# the old process to exit, and for each run its requests, its answers other than 2xx and 3xx and
# its socket errors (connect errors are refused connections). Each run's count is checked against
# the 200 answers of all the host processes: those that handed over log theirs as they exit.
#
#   bench/host/upgrade.sh [BUILD_DIR]      (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/lib.sh" "${1:-$root/build}"
echo_module=$build/tests/modules/echo/echo.so

bench_require wrk
bench_require_files "build the virn-host and echo targets first" "$host_bin" "$echo_module"

mkdir -p "$bench_work/web"
head -c 2048 /dev/zero | tr '\0' 'x' > "$bench_work/web/file2048.txt"
bench_start_host --web "$bench_work/web" --module "$echo_module"
for target in file2048.txt echo.so?big=2048; do
    got=$(curl -s -o /dev/null -w "%{http_code} %{size_download}" "http://127.0.0.1:$host_port/$target")
    [ "$got" = "200 2048" ] || { echo "/$target answered '$got', expected '200 2048'" >&2; exit 1; }
done

base=http://127.0.0.1:$host_port
# The 200 answers counted for the runs: each process that handed over logs its counts as it exits,
# and the last one's metrics are read at the end; less what the checks above made.
static_counted=$((-$(bench_module_answers "$base" static)))
module_counted=$((-$(bench_module_answers "$base" echo.so)))
# Adds the 200 answers that process $1 logged as it exited.
count_exited() {
    local line static module
    line=$(grep "answers of process $1: " "$bench_work/host.err") ||
        { echo "process $1 did not log its answers as it exited" >&2; exit 1; }
    static=$(sed -n 's/.* static 200:\([0-9]*\).*/\1/p' <<<"$line")
    module=$(sed -n 's/.* echo\.so 200:\([0-9]*\).*/\1/p' <<<"$line")
    static_counted=$((static_counted + ${static:-0}))
    module_counted=$((module_counted + ${module:-0}))
}

seconds=${bench_duration%s}
wrk -t2 -c32 -d"$bench_duration" "http://127.0.0.1:$host_port/file2048.txt" > "$bench_work/static.txt" &
static_wrk=$!
wrk -t2 -c32 -d"$bench_duration" "http://127.0.0.1:$host_port/echo.so?big=2048" > "$bench_work/module.txt" &
module_wrk=$!

now_ms() { date +%s%3N; }
# The process is gone once /proc no longer lists it, or lists it as a zombie (the copy of an earlier
# upgrade is no child of this shell, so nothing here waits for it).
running() { [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

# SIGHUP to the serving process; waits for its copy (its child) to take over and for it to end.
upgrade() {
    local old=$1 start copy="" _
    start=$(now_ms)
    kill -HUP "$old"
    for _ in $(seq 600); do
        grep -q "upgrade: process [0-9]* serves now; process $old " "$bench_work/host.err" && break
        running "$old" || break
        sleep 0.01
    done
    copy=$(sed -n "s/.*upgrade: process \([0-9]*\) serves now; process $old .*/\1/p" "$bench_work/host.err")
    [ -n "$copy" ] || { echo "upgrade of process $old failed:" >&2; cat "$bench_work/host.err" >&2; exit 1; }
    bench_pids+=("$copy")
    serving_ms=$(($(now_ms) - start))
    for _ in $(seq 3000); do running "$old" || break; sleep 0.01; done
    running "$old" && { echo "process $old did not exit after its upgrade" >&2; exit 1; }
    exited_ms=$(($(now_ms) - start))
    echo "upgrade $old -> $copy: the copy served after $serving_ms ms, the old process exited after $exited_ms ms"
    count_exited "$old"
    serving=$copy
}

serving=$host_pid
sleep "$(awk -v s="$seconds" 'BEGIN { print s / 3 }')"
upgrade "$serving"
sleep "$(awk -v s="$seconds" 'BEGIN { print s / 3 }')"
upgrade "$serving"
wait "$static_wrk" "$module_wrk"
static_counted=$((static_counted + $(bench_module_answers "$base" static)))
module_counted=$((module_counted + $(bench_module_answers "$base" echo.so)))
bench_agree "static run: requests against the static 200 answers" \
    "$(bench_completed static)" "$static_counted" 32
bench_agree "module run: requests against the 200 answers of echo.so" \
    "$(bench_completed module)" "$module_counted" 32

# wrk prints the error lines only when there were errors.
report() {
    awk -v name="$1" '
        /requests in/ { requests = $1 }
        /Non-2xx or 3xx responses:/ { bad = $5 }
        /Socket errors:/ { gsub(",", ""); connect = $4; read = $6; write = $8; timeout = $10 }
        /^Requests\/sec:/ { rate = $2 }
        END {
            printf "%-7s requests %d (%s/s), non-2xx/3xx %d, refused (connect errors) %d, read errors %d, write errors %d, timeouts %d\n",
                   name, requests, rate, bad, connect, read, write, timeout
        }' "$2"
}
report static "$bench_work/static.txt"
report module "$bench_work/module.txt"
echo "goal: 0 refused connections and 0 non-2xx answers in both runs"
kill "$serving" 2>/dev/null || true
