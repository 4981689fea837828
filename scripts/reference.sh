#!/usr/bin/env bash
# Writes docs/reference.md: every class that the platform layer and the framework register, with
# its published properties (type, default), stored values and events, made from what
# `virn-host --classes` prints for examples/hello's module, which links the whole framework.
#   scripts/reference.sh            build the host and the example, write docs/reference.md
#   scripts/reference.sh --check    build nothing; fail, showing the difference, when it is stale
# The build is build/ or $VIRN_BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VIRN_BUILD_DIR:-build}"
check=0
[ "${1:-}" = "--check" ] && check=1
[ "$check" -eq 1 ] || scripts/build.sh virn-host hello >/dev/null

classes="$("$build/host/virn-host" --classes "$build/examples/hello/hello.so")"
reference="$(awk '
  # Input: "class NAME[: PARENT] (FILE)", then "  property NAME: TYPE[ = DEFAULT]", "  stored NAME",
  # "  event NAME: SIGNATURE" lines. Only classes of platform/ and framework/ are kept, grouped by
  # folder in the order below, by name within a folder.
  function code(text) { gsub(/\|/, "\\|", text); return "`" text "`" }
  function flush() {
    if (name == "") return
    entry = "### " name "\n\n"
    entry = entry (parent == "" ? "A root class" : "Inherits from [" parent "](#" tolower(parent) ")")
    entry = entry "; registered in `" file "`.\n"
    if (props != "") entry = entry "\n| property | type | default |\n|---|---|---|\n" props
    if (stored != "") entry = entry "\nAlso stored: " stored ".\n"
    if (events != "") entry = entry "\n| event | handler |\n|---|---|\n" events
    folder = file; sub(/\/[^\/]*$/, "", folder)
    text[folder] = text[folder] "\n" entry
    name = ""
  }
  /^class / {
    flush()
    line = substr($0, 7)
    file = line; sub(/.*\(/, "", file); sub(/\)$/, "", file)
    sub(/ \(.*$/, "", line)
    parent = ""
    if (index(line, ": ")) { parent = substr(line, index(line, ": ") + 2); line = substr(line, 1, index(line, ": ") - 1) }
    name = (file ~ /^(platform|framework)\//) ? line : ""
    props = stored = events = ""
    next
  }
  name == "" { next }
  /^  property / {
    line = substr($0, 12)
    prop = substr(line, 1, index(line, ": ") - 1); line = substr(line, index(line, ": ") + 2)
    def = ""
    if (index(line, " = ")) { def = code(substr(line, index(line, " = ") + 3)); line = substr(line, 1, index(line, " = ") - 1) }
    else if (line != "reference" && line != "object" && line != "collection") def = "always written"
    props = props "| " prop " | " line " | " def " |\n"
    next
  }
  /^  stored / { stored = stored (stored == "" ? "" : ", ") "`" substr($0, 10) "`"; next }
  /^  event / {
    line = substr($0, 9)
    events = events "| " substr(line, 1, index(line, ": ") - 1) " | " code(substr(line, index(line, ": ") + 2)) " |\n"
    next
  }
  END {
    flush()
    n = split("platform/vcl platform/db framework/request framework/controls framework/script framework/pages framework/session", order, " ")
    for (i = 1; i <= n; i++) if (order[i] in text) { printf "\n## %s\n%s", order[i], text[order[i]]; delete text[order[i]] }
    for (f in text) printf "\n## %s\n%s", f, text[f]
  }' <<<"$classes")"

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
cat >"$out" <<HEAD
# Class reference

Every class that the platform layer and the framework register, as a module description names them:
its published properties with their type and declared default, the values it stores besides them,
and its events with the handler each one takes. Each class lists only what it declares itself; the
rest comes from the class it inherits from.

- A property whose default reads *always written* has no declared default: the description writer
  writes it whatever its value. The others are written only when they differ from the default.
- An *object* property is a nested object, written as \`Name.Property = value\` lines; a
  *reference* names another component of the module; a *collection* is a list of items.
- An event is bound by naming a handler of the module class, which the module registers with
  \`TClassRegistrar<...>::Handler\` and whose parameters match the ones shown.

This file is made by \`scripts/reference.sh\` from \`virn-host --classes MODULE.so\`, which prints the
same for any module, its own classes included (docs/host.md); a test fails when it is stale.
$reference
HEAD
if [ "$check" -eq 1 ]; then
  diff -u docs/reference.md "$out" || { echo "reference: docs/reference.md is stale; run scripts/reference.sh" >&2; exit 1; }
  echo "reference: docs/reference.md is fresh"
else
  cp "$out" docs/reference.md
  echo "reference: wrote docs/reference.md"
fi
