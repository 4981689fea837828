#!/usr/bin/env bash
# Prints a TCP port on 127.0.0.1 that nothing listens on now (picked at random from 20000-59999,
# checked against the listening sockets).
set -euo pipefail
used=$(ss -Htln | awk '{print $4}' | sed 's/.*://')
for _ in $(seq 1 200); do
  port=$((20000 + RANDOM % 40000))
  grep -qx "$port" <<<"$used" || { echo "$port"; exit 0; }
done
echo "free-port: no free port found" >&2
exit 1
