# Starting virn-host from test scripts. Source it:
#   . "$root/scripts/host.sh"
#   virn_start_host DIR HOST_BINARY [virn-host options ...]   # sets host_pid and address
#   virn_stop_host                                            # at exit
# The host listens on a free port of 127.0.0.1 (address is 127.0.0.1:PORT); its output goes to
# DIR/host.out and DIR/host.err. Fails, with the host's errors, when it exits or does not listen
# within ten seconds. The host is a child of the calling shell, which can kill and wait for it.
virn_start_host() {
  local dir=$1 bin=$2 _
  shift 2
  "$bin" --listen 127.0.0.1:0 "$@" >"$dir/host.out" 2>"$dir/host.err" </dev/null &
  host_pid=$!
  for _ in $(seq 1 200); do
    address="$(sed -n 's/^listening on //p' "$dir/host.out")"
    [ -n "$address" ] && return 0
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "virn-host did not start:" >&2
  cat "$dir/host.err" >&2
  return 1
}

# Stops the host that virn_start_host started, if any, and waits for it to finish.
virn_stop_host() {
  if [ -n "${host_pid:-}" ]; then
    kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
    host_pid=""
  fi
  return 0
}
