#!/usr/bin/env bash
# docs/writing-a-module.md shows every file that `virn-new greeter` writes, each under a line
# "`FILE`:" as a fenced block; this fails when a block differs from the file, or a file is missing.
#   tests/scaffold/guide.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
folder="$work/greeter"
bash "$root/scripts/virn-new" greeter "$folder" >/dev/null
guide="$root/docs/writing-a-module.md"
status=0
for file in "$folder"/*; do
  name="$(basename "$file")"
  shown="$(awk -v header="\`$name\`:" '
    $0 == header { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```$/ { exit }
    found == 2 { print }' "$guide")"
  if [ "$shown" != "$(cat "$file")" ]; then
    echo "guide: docs/writing-a-module.md does not show $name as virn-new writes it:" >&2
    diff -u <(printf '%s\n' "$shown") "$file" >&2 || true
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "guide: docs/writing-a-module.md shows the scaffold's $(ls "$folder" | wc -l) files as written"
exit "$status"
