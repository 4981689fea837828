#!/usr/bin/env bash
# Configures and builds everything into build/ (or $VIRN_BUILD_DIR). Warnings are errors under CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VIRN_BUILD_DIR:-build}"
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B "$build" -G Ninja -DVIRN_WERROR="$werror" >/dev/null
cmake --build "$build" -j "$(nproc)"
