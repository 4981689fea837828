#!/usr/bin/env bash
# Builds everything and runs every test: unit, integration and end-to-end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh all
build="${VIRN_BUILD_DIR:-build}"
# A throwaway PostgreSQL cluster for the data-access tests, stopped however the run ends.
if pg_env=$(scripts/pg-cluster.sh start); then
  eval "$pg_env"
  trap 'scripts/pg-cluster.sh stop "$VIRN_PG_DIR"' EXIT
  trap 'exit 130' INT TERM
else
  echo "test: no PostgreSQL cluster; its tests are skipped (and fail under CI)" >&2
fi
ctest --test-dir "$build" --output-on-failure -j "${VIRN_JOBS:-$(nproc)}"
