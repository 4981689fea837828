#!/usr/bin/env bash
# Sessions of quillet.so kept in a file session store, each figure beside the same run without one:
#   1. the size of a session's snapshot after a sort, a page move and a selection;
#   2. in-session requests/s of 64 sessions on 64 connections (bench/in-session.lua), with the store
#      and without;
#   3. the 99th percentile time of a request that restores a session stored away (IdleToStore 1),
#      beside that of the same request to a session in memory;
#   4. $BENCH_STORE_SESSIONS (default 1,000,000) sessions made by first visits with IdleToStore 5,
#      1% of them kept active by 64 connections posting to them in turn: the host's resident memory,
#      and the active ones' rate beside the same load on a host without the idle ones;
#   5. a graceful restart of a host holding $BENCH_RESTART_SESSIONS (default 100,000) sessions: from
#      SIGTERM until the new host has answered a stored session's request.
#
#   bench/sessions/store.sh [BUILD_DIR]      (default: build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/bench/lib.sh" "${1:-$root/build}"
module=$build/apps/quillet/quillet.so
many=${BENCH_STORE_SESSIONS:-1000000}
restart_count=${BENCH_RESTART_SESSIONS:-100000}
active=$(((many / 100 + 3) / 4 * 4))

bench_require wrk
bench_require_files "build the virn-host and quillet targets first" "$host_bin" "$module"

store=$bench_work/store
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$host_pid/status"; }
# A host with quillet, with the store (and IdleToStore $1, when given) or without (no argument).
start() {
    local settings=$bench_work/site.ini
    printf '[quillet]\nIdleToStore=%s\n' "${2:-0}" > "$settings"
    if [ "$1" = store ]; then
        VIRN_SESSION_STORE=file:$store VIRN_SITE_SETTINGS=$settings bench_start_host --web "$root/web" --module "$module"
    else
        VIRN_SITE_SETTINGS=$settings bench_start_host --web "$root/web" --module "$module"
    fi
    base="http://127.0.0.1:$host_port"
    url="$base/quillet.so"
    curl -s -o /dev/null "$url"  # the module's first page opens its database: start-up
}
# Waits (bounded) until the host holds at most $1 sessions in memory.
wait_live_at_most() {
    local _
    for _ in $(seq 600); do
        [ "$(bench_live_sessions "$base")" -le "$1" ] && return 0
        sleep 0.1
    done
    echo "the host still holds $(bench_live_sessions "$base") sessions (waited for $1)" >&2
    exit 1
}
post() { curl -s -o /dev/null -w '%{time_total}\n' -b "_VIRN_SESSIONKEY=$2" --data-urlencode "_VIRN_SESSIONID=$1" "${@:3}" "$url"; }
p99_ms() { sort -n | awk '{ v[NR] = $1 } END { i = int(NR * 0.99); if (i < 1) i = 1; printf "%.2f", v[i] * 1000 }'; }

# 1. A snapshot's size.
rm -rf "$store"
start store
bench_open_sessions "$url" 1 "$bench_work/one.txt"
read -r id key < "$bench_work/one.txt"
post "$id" "$key" --data-urlencode "_VIRN_EVENTID=12:VIRN_DBGrid1:3" >/dev/null
post "$id" "$key" --data-urlencode "_VIRN_EVENTID=2:VIRN_Button6:" --data-urlencode "VIRN_ComboBox2=1" >/dev/null
post "$id" "$key" --data-urlencode "VIRN_DBGrid1=,1021,1023" --data-urlencode "VIRN_Button7=x" \
    --data-urlencode "VIRN_ComboBox2=2" >/dev/null
sleep 1.5
number=${id%%:*}
snapshot_bytes=$(stat -c %s "$store/quillet-$((number & 0xFFFFFFFF)).snap")
bench_stop "$host_pid"

# 2. In-session rate with the store and without.
declare -A rate p99
for kind in none store; do
    rm -rf "$store"
    start "$kind"
    echo "== in-session, 64 connections, store: $kind" >&2
    bench_open_sessions "$url" 64 "$bench_work/sessions-$kind.txt"
    rate[$kind]=$(bench_in_session "$url" "in-$kind" "$bench_work/sessions-$kind.txt")
    p99[$kind]=$(bench_p99 "in-$kind")
    bench_stop "$host_pid"
done

# 3. Restoring sessions stored away, beside requests to sessions in memory.
rm -rf "$store"
start store 1
bench_open_sessions "$url" 200 "$bench_work/restore.txt"
wait_live_at_most 0
while read -r id key; do post "$id" "$key"; done < "$bench_work/restore.txt" > "$bench_work/restore.times"
while read -r id key; do post "$id" "$key"; done < "$bench_work/restore.txt" > "$bench_work/memory.times"
restore_p99=$(p99_ms < "$bench_work/restore.times")
memory_p99=$(p99_ms < "$bench_work/memory.times")
bench_stop "$host_pid"

# 4. Many sessions, 1% active, IdleToStore 5; the reference holds the active ones only.
declare -A many_rate
for kind in idle reference; do
    rm -rf "$store"
    start store 5
    if [ "$kind" = idle ]; then
        echo "== $many sessions to the store" >&2
        bench_idle_sessions "$url" "$many"
        wait_live_at_most $((many / 100))
    fi
    echo "== $active active sessions ($kind)" >&2
    bench_record_sessions "$url" "$active" "$bench_work/active-$kind.txt"
    many_rate[$kind]=$(bench_rotating "$url" "many-$kind" "$bench_work/active-$kind.txt")
    [ "$kind" = idle ] && many_rss=$(rss_kb) && many_live=$(bench_live_sessions "$base")
    bench_stop "$host_pid"
done

# 5. A graceful restart of a host holding many sessions.
rm -rf "$store"
start store
bench_open_sessions "$url" 1 "$bench_work/kept.txt"
read -r id key < "$bench_work/kept.txt"
echo "== $restart_count sessions, then a restart" >&2
bench_idle_sessions "$url" "$restart_count"
restart_start=$(date +%s.%N)
bench_stop "$host_pid"
stopped=$(date +%s.%N)
start store
grep -q "name=\"_VIRN_SESSIONID\" value=\"$id\"" <(curl -s -b "_VIRN_SESSIONKEY=$key" \
    --data-urlencode "_VIRN_SESSIONID=$id" "$url") || { echo "the stored session did not come back" >&2; exit 1; }
served=$(date +%s.%N)
bench_stop "$host_pid"

echo "snapshot after a sort, a page move, a selection: $snapshot_bytes bytes (goal: 2048 or less)"
echo "in-session requests/s without a store:   ${rate[none]} (p99 ${p99[none]} ms)"
echo "in-session requests/s with the store:    ${rate[store]} (p99 ${p99[store]} ms)"
echo "ratio with / without:                    $(bench_ratio "${rate[store]}" "${rate[none]}") (goal: 0.85 or more)"
echo "request restoring a stored session, p99: $restore_p99 ms; to a session in memory: $memory_p99 ms (goal: 2 or less)"
echo "$many sessions, IdleToStore 5:      resident $((many_rss / 1024)) MB, $many_live in memory (goal: 3072 or less)"
echo "  $active active: requests/s ${many_rate[idle]}; without the idle ones ${many_rate[reference]}"
echo "  ratio:                                 $(bench_ratio "${many_rate[idle]}" "${many_rate[reference]}") (goal: 0.8 or more)"
printf 'graceful restart with %s sessions:   written in %.1f s, serving again after %.1f s (goal: 10 or less)\n' \
    "$restart_count" "$(awk -v a="$restart_start" -v b="$stopped" 'BEGIN { print b - a }')" \
    "$(awk -v a="$restart_start" -v b="$served" 'BEGIN { print b - a }')"
