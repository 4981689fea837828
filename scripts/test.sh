#!/usr/bin/env bash
# Builds everything and runs every test: unit, integration and end-to-end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh
build="${VIRN_BUILD_DIR:-build}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
