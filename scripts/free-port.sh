#!/usr/bin/env bash
# Prints a TCP port on 127.0.0.1 that no socket uses now, picked at random outside the kernel's
# ephemeral range (net.ipv4.ip_local_port_range): a port from that range may be handed to an
# outgoing connection at any moment, and a client reconnecting to a server there can end up
# connected to itself, leaving the server unable to start. Below the range when it leaves room
# there (from 10000 on), above it otherwise.
# VIRN_PORT_RANGE_FILE names another file of the form "LOW HIGH" to read the range from.
set -euo pipefail
range_file=${VIRN_PORT_RANGE_FILE:-/proc/sys/net/ipv4/ip_local_port_range}
read -r low high < "$range_file" 2>/dev/null || { low=32768; high=60999; }
floor=10000
if [ "$low" -gt $((floor + 1000)) ]; then
  first=$floor last=$((low - 1))
elif [ "$high" -lt 64535 ]; then
  first=$((high + 1)) last=65535
else
  echo "free-port: the ephemeral range $low-$high leaves no room for a fixed port" >&2
  exit 1
fi
# Every local port in use, listening or connected.
used=$(ss -Htan | awk '{print $4}' | sed 's/.*://')
for _ in $(seq 1 200); do
  port=$((first + (RANDOM * 32768 + RANDOM) % (last - first + 1)))
  grep -qx "$port" <<<"$used" || { echo "$port"; exit 0; }
done
echo "free-port: no free port found" >&2
exit 1
