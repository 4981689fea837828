#!/usr/bin/env bash
# Builds the host and the demos (nothing else, so a first run is quick), creates their databases
# when missing, and serves both on http://127.0.0.1:8080/ (or $VIRN_LISTEN) until interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh --run
scripts/build.sh
scripts/seed.sh
build="${VIRN_BUILD_DIR:-build}"
exec "$build/host/virn-host" --listen "${VIRN_LISTEN:-127.0.0.1:8080}" --web web \
  --module "$build/apps/quillet/quillet.so" --module "$build/apps/vornek/vornek.so"
