#!/usr/bin/env bash
# Configures and builds into build/ (or $VIRN_BUILD_DIR) the targets named; without any, what
# scripts/run.sh serves: the host, the demo database writer and the two demos. Warnings are errors
# under CI. $VIRN_JOBS sets how many compile jobs run at once (default: one a core).
#   scripts/build.sh                      virn-host virn-seed quillet vornek
#   scripts/build.sh virn-host hello      those targets and what they need
#   scripts/build.sh all                  everything: libraries, examples, tests, fuzz targets
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VIRN_BUILD_DIR:-build}"
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B "$build" -G Ninja -DVIRN_WERROR="$werror" >/dev/null
[ $# -gt 0 ] || set -- virn-host virn-seed quillet vornek
cmake --build "$build" -j "${VIRN_JOBS:-$(nproc)}" --target "$@"
