#!/usr/bin/env bash
# Creates the demo databases beside the modules that open them, when they are missing:
#   <build>/apps/quillet/orders.db   table "orders"  (quillet: "Provider=SQLite;Data Source=orders.db")
#   <build>/apps/vornek/vornek.db    table "CDField" (vornek:  "Provider=SQLite;Data Source=vornek.db")
# A module resolves a relative Data Source against its own directory. Builds nothing: it runs
# <build>/apps/seed/virn-seed, so build first. <build> is build/ or $VIRN_BUILD_DIR.
#   scripts/seed.sh           create what is missing
#   scripts/seed.sh --force   write both again
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VIRN_BUILD_DIR:-build}"
seed="$build/apps/seed/virn-seed"
[ -x "$seed" ] || { echo "seed: $seed is missing; build first (scripts/build.sh)" >&2; exit 1; }
force=0
[ "${1:-}" = "--force" ] && force=1

write() {  # write <table option> <file>
  local file="$2"
  [ "$force" -eq 0 ] && [ -s "$file" ] && return 0
  mkdir -p "$(dirname "$file")"
  # Written beside and moved into place, so a module never opens a half-written file.
  rm -f "$file.new"
  "$seed" "$1" "Provider=SQLite;Data Source=$(realpath -m "$file.new")" >/dev/null
  mv -f "$file.new" "$file"
  echo "seed: wrote $file"
}

write --orders "$build/apps/quillet/orders.db"
write --fields "$build/apps/vornek/vornek.db"
