#!/usr/bin/env bash
# End-to-end tests: headless chromium drives pages that virn-host serves on 127.0.0.1.
#
#   tests/e2e/run.sh            (VIRN_BUILD_DIR names the build folder, default build/)
#
# Prepares the browser and playwright-core (prepare.sh), starts the host on a free port with the echo
# and confirm modules, the demo and example modules that are built, the module virn-new writes (as
# tests/scaffold builds it), and a web folder made of web/, the examples' web/ folders and the test fixtures,
# then runs every *.test.mjs with node's test runner.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${VIRN_BUILD_DIR:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

"$here/prepare.sh"

host="$build/host/virn-host"
[ -x "$host" ] || { echo "e2e: $host is not built" >&2; exit 1; }
modules=(--module "$build/tests/modules/echo/echo.so" --module "$build/tests/modules/confirm/confirm.so")
for module in "$build"/apps/*/*.so; do
  [ -f "$module" ] && modules+=(--module "$module")
done
# The module that virn-new writes, as the build makes it inside the source tree (tests/scaffold).
[ -f "$build/tests/scaffold/scaffolded/scaffolded.so" ] && modules+=(--module "$build/tests/scaffold/scaffolded/scaffolded.so")
# Example modules: examples/<name>/ builds <name>.so; its web/ folder (pictures) is served too.
examples=()
for folder in "$root"/examples/*/; do
  name="$(basename "$folder")"
  [ -f "$build/examples/$name/$name.so" ] || continue
  modules+=(--module "$build/examples/$name/$name.so")
  examples+=("$folder")
done

work="$(mktemp -d)"
. "$root/scripts/host.sh"
cleanup() {
  virn_stop_host
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/web"
cp -R "$root/web/." "$work/web/"
cp -R "$here/fixtures/." "$work/web/"
for folder in "${examples[@]}"; do
  [ -d "$folder/web" ] && cp -R "$folder/web/." "$work/web/"
done

virn_start_host "$work" "$host" --web "$work/web" "${modules[@]}"

export VIRN_BASE_URL="http://$address"
cd "$here"
node --test --test-concurrency=1 ./*.test.mjs
