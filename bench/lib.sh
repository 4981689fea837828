# Pieces shared by the wrk benchmarks. Source it, with the build folder, from a script that runs
# with set -euo pipefail:
#
#   . "$root/bench/lib.sh" "${1:-$root/build}"  # sets build, host_bin (the build's virn-host)
#   bench_require wrk nginx
#   bench_start_nginx "$html_dir"               # sets nginx_pid, nginx_port
#   bench_start_host --module "$m"              # sets host_pid, host_port
#   rps=$(bench_wrk run1 "http://127.0.0.1:$host_port/m.so" -t4 -c64)
#   p99=$(bench_p99 run1)                       # milliseconds
#   bench_idle_sessions "$url" 10000            # that many new sessions, left alive
#   bench_open_sessions "$url" 64 "$file"       # that many sessions, "identifier key" per line
#   bench_new_sessions "$url" new1 -t4 -c4      # first visits; rate, checked against sessions created
#   bench_in_session "$url" run2 "$file"        # one session per connection; rate, all checked
#   bench_module_wrk "$url" run4 -t4 -c64       # a module's rate, checked against its 200 answers
#   bench_agree "run4 answers" "$seen" "$counted" 64  # wrk's count and the host's agree, or exit
#   bench_record_sessions "$url" 10000 "$file"  # that many new sessions, noted like bench_open_sessions
#   bench_rotating "$url" run3 "$file"          # 64 connections posting to the file's sessions in turn
#   bench_stop "$host_pid"
#   echo "ratio: $(bench_ratio "$a" "$b")"
#   bench_row_head nginx host; bench_row 1 nginx1 host1  # a round's rates and p99s side by side
#
# Everything lives in the scratch folder $bench_work; servers are started on free ports of
# 127.0.0.1, and whatever is still running at exit is stopped and the folder removed. wrk runs for
# $BENCH_DURATION (default 10s).

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
host_bin=$build/host/virn-host
bench_work=$(mktemp -d)
bench_duration=${BENCH_DURATION:-10s}
bench_pids=()

bench_cleanup() {
    local pid
    for pid in "${bench_pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$bench_work"
}
trap bench_cleanup EXIT
trap 'exit 1' INT TERM

# Fails unless every named program is on the PATH or in /usr/sbin.
bench_require() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "missing: $tool" >&2; exit 1; }
    done
}

# Fails unless every named file exists; the message says what to build.
bench_require_files() {
    local hint=$1 f
    shift
    for f; do
        [ -e "$f" ] || { echo "missing: $f ($hint)" >&2; exit 1; }
    done
}

# Waits (bounded) until something answers HTTP on 127.0.0.1:$1.
bench_wait_port() {
    local _
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
        sleep 0.05
    done
    echo "nothing listens on port $1" >&2
    exit 1
}

# Stops a server started here and forgets it.
bench_stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    local kept=() pid
    for pid in "${bench_pids[@]}"; do
        [ "$pid" = "$1" ] || kept+=("$pid")
    done
    bench_pids=("${kept[@]}")
}

# nginx serving the files of folder $1 at /, from a temporary prefix and configuration, in the
# foreground and as the current user (nginx started by root would switch its workers to nobody).
bench_start_nginx() {
    local prefix=$bench_work/nginx nginx_bin
    nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
    mkdir -p "$prefix/logs" "$prefix/tmp"
    nginx_port=$("$bench_root/scripts/free-port.sh")
    cat > "$prefix/nginx.conf" <<CONF
user $(id -un) $(id -gn);
worker_processes auto;
daemon off;
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $prefix/tmp;
    proxy_temp_path $prefix/tmp;
    fastcgi_temp_path $prefix/tmp;
    uwsgi_temp_path $prefix/tmp;
    scgi_temp_path $prefix/tmp;
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:$nginx_port;
        root $1;
    }
}
CONF
    "$nginx_bin" -p "$prefix" -c "$prefix/nginx.conf" 2>"$prefix/stderr" &
    nginx_pid=$!
    bench_pids+=("$nginx_pid")
    bench_wait_port "$nginx_port"
}

# virn-host on a free port of 127.0.0.1 with the options given; waits for its "listening on" line.
bench_start_host() {
    local _
    "$host_bin" --listen 127.0.0.1:0 "$@" >"$bench_work/host.out" 2>"$bench_work/host.err" &
    host_pid=$!
    bench_pids+=("$host_pid")
    for _ in $(seq 100); do
        grep -q '^listening on ' "$bench_work/host.out" 2>/dev/null && break
        sleep 0.05
    done
    host_port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$bench_work/host.out")
    [ -n "$host_port" ] || { echo "virn-host did not start:" >&2; cat "$bench_work/host.err" >&2; exit 1; }
}

# Runs wrk against URL $2 with the wrk options after it for $BENCH_DURATION, shows its report (with
# the latency distribution) on stderr, keeps it as $bench_work/$1.txt and prints the request rate.
bench_wrk() {
    local name=$1 url=$2
    shift 2
    wrk --latency "$@" -d"$bench_duration" "$url" | tee "$bench_work/$name.txt" >&2
    bench_rps "$name"
}

# The 99th percentile latency of wrk run $1, in milliseconds with two decimals.
bench_p99() {
    awk '$1 == "99%" {
        v = $2; unit = v; sub(/^[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v)
        f = unit == "us" ? 0.001 : unit == "s" ? 1000 : unit == "m" ? 60000 : 1
        printf "%.2f", v * f
    }' "$bench_work/$1.txt"
}

# The live sessions of all modules of the host at base URL $1, from its metrics.
bench_live_sessions() {
    curl -s "$1/_virn/metrics" | awk '/^virn_app_sessions_live/ { n += $2 } END { print n + 0 }'
}

# The sessions the modules of the host at base URL $1 have created, from its metrics.
bench_created_sessions() {
    curl -s "$1/_virn/metrics" | awk '/^virn_app_sessions_created_total/ { n += $2 } END { printf "%d", n }'
}

# wrk run $2 of first visits at URL $1 (no cookie, so every request makes a session), with the wrk
# options after them; prints the request rate once the host's metrics show that its modules created
# a session for every request the run completed.
bench_new_sessions() {
    local url=$1 name=$2 before rps completed created
    shift 2
    before=$(bench_created_sessions "${url%/*}")
    rps=$(bench_wrk "$name" "$url" "$@")
    created=$(($(bench_created_sessions "${url%/*}") - before))
    bench_agree "run $name: first visits against the sessions the modules created" \
        "$(bench_completed "$name")" "$created" "$(bench_connections "$@")"
    echo "$rps"
}

# Opens $2 new sessions at URL $1 (first visits on four connections, no cookie) and leaves them
# alive (or to the store, with IdleToStore): wrk stops each connection after its share, and the
# host's metrics say when all are made.
bench_idle_sessions() {
    local url=$1 count=$2 wrk_pid _ before made=0
    before=$(bench_created_sessions "${url%/*}")
    IDLE_PER_CONNECTION=$((count / 4)) wrk -t4 -c4 -d600s -s "$bench_root/bench/idle-sessions.lua" "$url" \
        >/dev/null &
    wrk_pid=$!
    for _ in $(seq 6000); do
        made=$(($(bench_created_sessions "${url%/*}") - before))
        [ "$made" -ge "$count" ] && break
        sleep 0.1
    done
    kill "$wrk_pid" 2>/dev/null
    wait "$wrk_pid" 2>/dev/null || true
    [ "$made" -ge "$count" ] || { echo "only $made of $count idle sessions were made" >&2; exit 1; }
}

# Opens $2 sessions at URL $1, each by a first visit, and writes a line "identifier cookie" for
# each to file $3, the cookie as it is sent back: "_VIRN_SESSIONKEY_<number>=<key>".
bench_open_sessions() {
    local url=$1 count=$2 file=$3 i id cookie
    : > "$file"
    for i in $(seq "$count"); do
        curl -s -D "$bench_work/open.head" -o "$bench_work/open.html" "$url"
        id=$(sed -n 's/.*name="_VIRN_SESSIONID" value="\([^"]*\)".*/\1/p' "$bench_work/open.html")
        cookie=$(sed -n "s/^Set-Cookie: \(_VIRN_SESSIONKEY_${id%%:*}=[0-9a-f]*\).*/\1/p" "$bench_work/open.head")
        [ -n "$id" ] && [ -n "$cookie" ] || { echo "visit $i of $url opened no session" >&2; exit 1; }
        echo "$id $cookie" >> "$file"
    done
}

# The requests that the modules of the host at base URL $1 answered in their sessions, from its
# metrics.
bench_session_requests() {
    curl -s "$1/_virn/metrics" | awk '/^virn_app_session_requests_total/ { n += $2 } END { printf "%d", n }'
}

# wrk run $2 at URL $1 with one connection for each session of file $3 (bench_open_sessions), every
# request a post to the connection's session (in-session.lua). Prints the request rate. The answers
# are not handed to wrk's script, which would spend the client's time on the cores that serve them:
# the host's metrics must show instead that its sessions answered every request the run completed.
bench_in_session() {
    local connections
    connections=$(wc -l < "$3")
    bench_session_wrk "$1" "$2" "$3" in-session.lua "$connections" "$connections"
}

# wrk run $2 at URL $1 with script bench/$4 over the sessions of file $3, on $5 threads and $6
# connections; prints the request rate once the host's metrics show that its sessions answered
# every request the run completed.
bench_session_wrk() {
    local url=$1 name=$2 file=$3 script=$4 threads=$5 connections=$6 before rps completed answered
    before=$(bench_session_requests "${url%/*}")
    rps=$(BENCH_SESSIONS=$file BENCH_THREADS=$threads bench_wrk "$name" "$url" -t"$threads" -c"$connections" \
        -s "$bench_root/bench/$script")
    answered=$(($(bench_session_requests "${url%/*}") - before))
    bench_agree "run $name: requests against those the sessions answered" \
        "$(bench_completed "$name")" "$answered" "$connections"
    echo "$rps"
}

# Like bench_open_sessions for many sessions: $2 first visits at URL $1 on four connections, each
# new session noted as "identifier key" in file $3 (record-sessions.lua). $2 must divide by four.
bench_record_sessions() {
    local url=$1 count=$2 file=$3 wrk_pid _
    : > "$file"
    IDLE_PER_CONNECTION=$((count / 4)) BENCH_SESSIONS_OUT=$file \
        wrk -t4 -c4 -d600s -s "$bench_root/bench/record-sessions.lua" "$url" >/dev/null &
    wrk_pid=$!
    for _ in $(seq 6000); do
        [ "$(wc -l < "$file")" -ge "$count" ] && break
        sleep 0.1
    done
    kill "$wrk_pid" 2>/dev/null
    wait "$wrk_pid" 2>/dev/null || true
    [ "$(wc -l < "$file")" -ge "$count" ] || { echo "only $(wc -l < "$file") of $count sessions were noted" >&2; exit 1; }
}

# wrk run $2 at URL $1 on 64 connections (8 threads) posting to the sessions of file $3 in turn
# (rotating-sessions.lua); prints the request rate, checked like bench_in_session's.
bench_rotating() { bench_session_wrk "$1" "$2" "$3" rotating-sessions.lua 8 64; }

# The requests wrk run $1 completed.
bench_completed() {
    awk '$2 == "requests" && $3 == "in" { print $1 }' "$bench_work/$1.txt"
}

# The connections that the wrk options given ask for (-cN or -c N; wrk's default is 10).
bench_connections() {
    local c=10
    while [ $# -gt 0 ]; do
        case "$1" in
            -c) c=$2; shift ;;
            -c*) c=${1#-c} ;;
        esac
        shift
    done
    echo "$c"
}

# Exits, naming $1, unless a count wrk saw ($2) and the same count in the host's metrics ($3) agree
# within what may have been in flight when wrk stopped or started ($4 requests, its connections or
# a few times them) and 1% of the count. A rate is printed only once its count agrees.
bench_agree() {
    local what=$1 seen=$2 counted=$3 slack=$4
    [ -n "$seen" ] && [ -n "$counted" ] &&
        awk -v a="$seen" -v b="$counted" -v s="$slack" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= s + a / 100) }' ||
        { echo "$what: wrk counted ${seen:-?}, the host's metrics ${counted:-?} (allowed apart: $slack + 1%)" >&2; exit 1; }
}

# The answers with status 200 that module $2 (echo.so) of the host at base URL $1 wrote, from its
# metrics.
bench_module_answers() {
    curl -s "$1/_virn/metrics" |
        awk -v m="$2" '$1 == "virn_http_responses_total{module=\"" m "\",code=\"200\"}" { printf "%d", $2 }'
}

# wrk run $2 at URL $1 (a module's, no script) with the wrk options after them; prints the request
# rate once the host's metrics show a 200 answer of the module for every request the run completed.
bench_module_wrk() {
    local url=$1 name=$2 base module before rps
    shift 2
    base=${url%/*}
    module=${url##*/}
    module=${module%%\?*}
    before=$(bench_module_answers "$base" "$module")
    rps=$(bench_wrk "$name" "$url" "$@")
    bench_agree "run $name: requests against the 200 answers of $module" \
        "$(bench_completed "$name")" "$(($(bench_module_answers "$base" "$module") - before))" \
        "$(bench_connections "$@")"
    echo "$rps"
}

# $1 / $2 with two decimals.
bench_ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

# The request rate of wrk run $1.
bench_rps() {
    awk '/^Requests\/sec:/ { print $2 }' "$bench_work/$1.txt"
}

# One row of a round: its label $1, then reference run $2 and run $3 of the same round (rate and
# 99th percentile), then run / reference for both.
bench_row() {
    printf '%-6s %12s %9s %12s %9s %9s %9s\n' "$1" "$(bench_rps "$2")" "$(bench_p99 "$2")" "$(bench_rps "$3")" \
        "$(bench_p99 "$3")" "$(bench_ratio "$(bench_rps "$3")" "$(bench_rps "$2")")" \
        "$(bench_ratio "$(bench_p99 "$3")" "$(bench_p99 "$2")")"
}

# The head of the rows of bench_row: what the reference ($1) and the run ($2) are.
bench_row_head() {
    printf '%-6s %12s %9s %12s %9s %9s %9s\n' round "$1/s" "p99 ms" "$2/s" "p99 ms" "rate" "p99"
}
