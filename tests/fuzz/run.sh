#!/usr/bin/env bash
# Runs the libFuzzer targets over their seed corpus (tests/fuzz/corpus/<target>/).
#   tests/fuzz/run.sh                          every target for 60 seconds
#   tests/fuzz/run.sh -max_total_time=600 multipart cookies
#   tests/fuzz/run.sh -runs=2000 fields        what the test command runs
# Flags (words beginning with "-") go to libFuzzer; other words name targets. Inputs found on the
# way are kept under the work folder for the run only; an input that breaks a target is written
# there as crash-*, leak-* or timeout-* and its path printed: add it to the target's corpus once the
# fault is mended. VIRN_FUZZ_BIN and VIRN_FUZZ_WORK name the folders of the binaries and of the work
# (default: build/tests/fuzz/clang and build/tests/fuzz/work).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${VIRN_FUZZ_BIN:-$root/${VIRN_BUILD_DIR:-build}/tests/fuzz/clang}"
work="${VIRN_FUZZ_WORK:-$root/${VIRN_BUILD_DIR:-build}/tests/fuzz/work}"

flags=()
targets=()
for arg in "$@"; do
  case "$arg" in
    -*) flags+=("$arg") ;;
    *) targets+=("$arg") ;;
  esac
done
[ ${#flags[@]} -eq 0 ] && flags=(-max_total_time=60)
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$here"/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

for t in "${targets[@]}"; do
  exe="$bin/fuzz_$t"
  [ -x "$exe" ] || { echo "run.sh: no fuzz target $exe (build with clang found?)" >&2; exit 2; }
  mkdir -p "$work/$t"
  found="$(mktemp -d "$work/$t/inputs.XXXXXX")"
  trap 'rm -rf "$found"' EXIT
  # Deterministic for a fixed number of runs, so a test run finds the same as the last one.
  seed=()
  for f in "${flags[@]}"; do case "$f" in -runs=*) seed=(-seed=1) ;; esac; done
  "$exe" "${flags[@]}" "${seed[@]}" -timeout=10 -artifact_prefix="$work/$t/" "$found" "$here/corpus/$t"
  rm -rf "$found"
  trap - EXIT
done
