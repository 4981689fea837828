#!/usr/bin/env bash
# Builds everything and runs every test: unit, integration and end-to-end; then the unit tests once
# more under the address, leak and undefined-behaviour sanitizers.
#   scripts/test.sh              all of it
#   scripts/test.sh --coverage   only the unit and integration tests, built with coverage in a build
#                                folder of their own, and the lines they ran per folder of
#                                framework/, platform/ and host/
set -euo pipefail
cd "$(dirname "$0")/.."
coverage=""
case "${1:-}" in
  "") ;;
  --coverage) coverage=1 ;;
  *) echo "usage: scripts/test.sh [--coverage]" >&2; exit 2 ;;
esac
scripts/bootstrap.sh
build="${VIRN_BUILD_DIR:-build}"
jobs="${VIRN_JOBS:-$(nproc)}"

# The unit and integration test programs of a configured build folder, one a line, as
# tests/CMakeLists.txt lists them; their tests carry the program's name as their label.
test_programs() {
  cat "$1/unit-tests.txt" "$1/integration-tests.txt"
}
label_of() {  # label_of PROGRAM...: the ctest label expression of exactly those programs
  echo "^($(IFS='|'; echo "$*"))\$"
}

if [ -n "$coverage" ]; then
  # Counted without optimisation, so that each line's count is the line's own, and atomically, as
  # threads run the same lines at once. The test programs and what they run (the host, the
  # modules) write their counts when they exit.
  covered="${build}-coverage"
  flags="--coverage -fprofile-update=atomic"
  cmake -S . -B "$covered" -G Ninja -DVIRN_WERROR=OFF -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$flags" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$flags" "-DCMAKE_MODULE_LINKER_FLAGS=$flags" >/dev/null
  mapfile -t programs < <(test_programs "$covered")
  cmake --build "$covered" -j "$jobs" --target "${programs[@]}"
  # Counts of an earlier run would be added to this one's.
  find "$covered" -name '*.gcda' -delete
fi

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

if [ -n "$coverage" ]; then
  status=0
  ctest --test-dir "$covered" --output-on-failure -j "$jobs" -L "$(label_of "${programs[@]}")" || status=$?
  # gcov's working files are written where gcovr runs: in the build folder, not the tree.
  here=$PWD
  (cd "$covered" && gcovr --root "$here" --filter "$here/framework/" --filter "$here/platform/" \
    --filter "$here/host/" -j "$jobs" --json-summary coverage.json . >/dev/null)
  scripts/coverage-report.py "$covered/coverage.json"
  exit "$status"
fi

scripts/build.sh all
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The unit test programs once more with AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer, in a build folder of their own that builds nothing else; any finding
# fails the run. Warnings are the main build's to report: the sanitizers make the compiler warn
# where nothing is wrong.
sanitized="${build}-sanitize"
cmake -S . -B "$sanitized" -G Ninja -DVIRN_WERROR=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
mapfile -t unit_tests < "$sanitized/unit-tests.txt"
cmake --build "$sanitized" -j "$jobs" --target "${unit_tests[@]}"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$sanitized" --output-on-failure -j "$jobs" -L "$(label_of "${unit_tests[@]}")"
