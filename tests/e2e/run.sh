#!/usr/bin/env bash
# End-to-end tests: headless chromium drives pages that virn-host serves on 127.0.0.1.
#
#   tests/e2e/run.sh            (VIRN_BUILD_DIR names the build folder, default build/)
#
# Installs Debian's chromium when neither $CHROMIUM nor chromium on PATH is there, installs the
# pinned playwright-core with npm ci when node_modules is missing or older than the lock file,
# starts the host on a free port with the echo and confirm modules, the demo modules that are built,
# and a web folder made of web/ plus the test fixtures, then runs every *.test.mjs with node's test
# runner.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${VIRN_BUILD_DIR:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

if [ -z "${CHROMIUM:-}" ] && ! command -v chromium >/dev/null 2>&1; then
  "$root/scripts/bootstrap.sh"  # chromium is one of its packages
fi

if [ ! -f "$here/node_modules/.package-lock.json" ] ||
   [ "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]; then
  (cd "$here" && npm ci --no-audit --no-fund >&2)
fi

host="$build/host/virn-host"
[ -x "$host" ] || { echo "e2e: $host is not built" >&2; exit 1; }
modules=(--module "$build/tests/modules/echo/echo.so" --module "$build/tests/modules/confirm/confirm.so")
for app in quillet vornek; do
  [ -f "$build/apps/$app/$app.so" ] && modules+=(--module "$build/apps/$app/$app.so")
done

work="$(mktemp -d)"
host_pid=""
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/web"
cp -R "$root/web/." "$work/web/"
cp -R "$here/fixtures/." "$work/web/"

"$host" --listen 127.0.0.1:0 --web "$work/web" "${modules[@]}" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
address=""
for _ in $(seq 1 200); do
  address="$(sed -n 's/^listening on //p' "$work/host.out")"
  [ -n "$address" ] && break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$address" ]; then
  echo "e2e: the host did not start" >&2
  cat "$work/host.err" >&2
  exit 1
fi

export VIRN_BASE_URL="http://$address"
cd "$here"
node --test --test-concurrency=1 ./*.test.mjs
