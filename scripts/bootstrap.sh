#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need. Idempotent: asks apt only
# for what is missing, and refreshes the package lists once when it must install something.
#   scripts/bootstrap.sh          build, run and test packages
#   scripts/bootstrap.sh --run    only what building and serving the demos needs
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libssl-dev
  libsqlite3-dev sqlite3 libpq-dev
)
# Servers, clients and the browser that the tests and benchmarks drive; the Debian package checker;
# the metrics format's parser; libFuzzer with a clang whose library support has std::source_location,
# for the fuzz targets; the profilers that read where the benchmarks' time and memory go (perf
# record, heaptrack); the C++ formatter that scripts/format.sh applies and tests/format checks; the
# coverage report of scripts/test.sh --coverage.
TEST_PACKAGES=(postgresql nginx-light wrk curl chromium iproute2 dpkg-dev lintian python3-prometheus-client
               clang-16 libclang-rt-16-dev linux-perf heaptrack clang-format gcovr)
[ "${1:-}" = "--run" ] || PACKAGES+=("${TEST_PACKAGES[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The browser tests need Node.js with npm. A machine may carry a Node.js build of its own that
# bundles npm; Debian's packages come in only when the commands are missing.
if [ "${1:-}" != "--run" ] && { ! command -v node >/dev/null || ! command -v npm >/dev/null; }; then
  missing+=(nodejs npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "bootstrap: installing ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
