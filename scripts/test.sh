#!/usr/bin/env bash
# Builds everything and runs every test: unit, integration and end-to-end; then the unit tests once
# more under the address and undefined-behaviour sanitizers.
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
elif [ -n "${CI:-}" ]; then
  echo "test: no PostgreSQL cluster could be started; under CI its tests must run" >&2
  exit 1
else
  echo "test: no PostgreSQL cluster; its tests are skipped" >&2
fi
ctest --test-dir "$build" --output-on-failure -j "${VIRN_JOBS:-$(nproc)}"

# The unit test programs once more with AddressSanitizer and UndefinedBehaviorSanitizer, in a build
# folder of their own that builds nothing else. Leak reports are off until the test fixtures that
# leave objects behind are mended; every other finding fails the run. Warnings are the main
# build's to report: the sanitizers make the compiler warn where nothing is wrong.
sanitized="${build}-sanitize"
cmake -S . -B "$sanitized" -G Ninja -DVIRN_WERROR=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
mapfile -t unit_tests < "$sanitized/unit-tests.txt"
cmake --build "$sanitized" -j "${VIRN_JOBS:-$(nproc)}" --target "${unit_tests[@]}"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$sanitized" --output-on-failure -j "${VIRN_JOBS:-$(nproc)}" \
  -L "^($(IFS='|'; echo "${unit_tests[*]}"))\$"
