#!/usr/bin/env bash
# Configures and builds into build/ (or $VIRN_BUILD_DIR): everything, or only the targets named.
# Warnings are errors under CI. $VIRN_JOBS sets how many compile jobs run at once (default: one a core).
#   scripts/build.sh                      everything
#   scripts/build.sh virn-host quillet    those targets and what they need
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VIRN_BUILD_DIR:-build}"
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B "$build" -G Ninja -DVIRN_WERROR="$werror" >/dev/null
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build" -j "${VIRN_JOBS:-$(nproc)}" "${targets[@]}"
