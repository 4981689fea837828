#!/usr/bin/env bash
# Memory and time of data sets over one query, as a thousand sessions open them: shared snapshots
# against one copy each. Build first (scripts/build.sh all); <build> is build/ or $VIRN_BUILD_DIR.
#   bench/datasets/run.sh [sessions]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${VIRN_BUILD_DIR:-build}"
exec "$build/bench/datasets/bench_datasets" "$@"
