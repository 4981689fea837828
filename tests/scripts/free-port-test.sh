#!/usr/bin/env bash
# free-port.sh never answers a port of the kernel's ephemeral range: below the range when it leaves
# room there, above it otherwise, and an error when neither has room.
set -euo pipefail
script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every answer for the range (file contents "LOW HIGH") lies within first..last.
check() {
  echo "$1" > "$scratch/range"
  for _ in $(seq 1 100); do
    port=$(VIRN_PORT_RANGE_FILE="$scratch/range" bash "$script")
    if [ "$port" -lt "$2" ] || [ "$port" -gt "$3" ]; then fail "range $1 gave $port"; return; fi
  done
}
check "32768 60999" 10000 32767
check "1024 50000" 50001 65535
echo "10500 65535" > "$scratch/range"
if VIRN_PORT_RANGE_FILE="$scratch/range" bash "$script" 2>/dev/null; then fail "a range that leaves no room gave a port"; fi

# The machine's own range.
read -r low high < /proc/sys/net/ipv4/ip_local_port_range
for _ in $(seq 1 50); do
  port=$(bash "$script")
  if [ "$port" -ge "$low" ] && [ "$port" -le "$high" ]; then fail "port $port lies in the ephemeral range $low-$high"; fi
done

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "free-port: every answer lies outside the ephemeral range"
