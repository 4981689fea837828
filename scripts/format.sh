#!/usr/bin/env bash
# Formats the tracked C++ sources in place by .clang-format:
#   scripts/format.sh            every tracked .h and .cpp
#   scripts/format.sh FILE ...   those files
# tests/format checks that the tree stays so (the test `format`).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  git ls-files -z '*.h' '*.cpp' | xargs -0 -r clang-format -i
else
  clang-format -i "$@"
fi
