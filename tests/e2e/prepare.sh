#!/usr/bin/env bash
# What the browser tests need beside a host: Debian's chromium when neither $CHROMIUM nor chromium on
# PATH is there, and the pinned playwright-core, installed with npm ci when node_modules is missing
# or older than the lock file. Used by run.sh and by the install test, which runs a browser test
# against the installed host.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [ -z "${CHROMIUM:-}" ] && ! command -v chromium >/dev/null 2>&1; then
  "$root/scripts/bootstrap.sh"  # chromium is one of its packages
fi
if [ ! -f "$here/node_modules/.package-lock.json" ] ||
   [ "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]; then
  (cd "$here" && npm ci --no-audit --no-fund >&2)
fi
