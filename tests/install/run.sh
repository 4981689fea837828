#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds examples/hello against the installed package as a
# user outside the project would, serves it with the installed virn-host and clicks its button over
# HTTP; then builds the Debian package and checks what it holds.
#   tests/install/run.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
. "$root/scripts/host.sh"
cleanup() {
  virn_stop_host
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/virn-host bin/virn-seed lib/virn/quillet.so lib/virn/vornek.so lib/libvirn_framework.a \
         include/virn/framework/session/VIRN_SessionMgr.h lib/cmake/Virn/VirnConfig.cmake \
         share/virn/web/AjaxCtrl.js; do
  [ -e "$work/prefix/$f" ] || fail "$f was not installed"
done

# Out of tree: only the example's own folder and the installed package.
cp -R "$root/examples/hello" "$work/hello"
cmake -S "$work/hello" -B "$work/hello-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/hello-build" >/dev/null
[ -f "$work/hello-build/hello.so" ] || fail "hello.so was not built against the package"

virn_start_host "$work" "$work/prefix/bin/virn-host" --web "$work/prefix/share/virn/web" \
  --module "$work/hello-build/hello.so"

page="$(curl -sf -c "$work/cookies" "http://$address/hello.so")"
grep -q 'Nobody has been greeted yet.' <<<"$page" || fail "the first page lacks the label: $page"
session="$(sed -n 's/.*name="_VIRN_SESSIONID" value="\([^"]*\)".*/\1/p' <<<"$page")"
[ -n "$session" ] || fail "the first page carries no session field"
answer="$(curl -sf -b "$work/cookies" --data-urlencode "_VIRN_SESSIONID=$session" \
  --data-urlencode "_VIRN_EVENTID=2:Greet:" "http://$address/hello.so")"
grep -q 'Hello, world! (1)' <<<"$answer" || fail "the click did not reach its handler: $answer"

# The Debian package holds the same files.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$work"/package/*.deb)"
contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/virn-host ./usr/lib/cmake/Virn/VirnConfig.cmake ./usr/share/virn/web/AjaxCtrl.js; do
  grep -qF "$f" <<<"$contents" || fail "the package lacks $f"
done
grep -q '^ Depends:.*libpq' <<<"$(dpkg-deb -I "$deb")" || fail "the package does not depend on libpq"
echo "install: package $(basename "$deb"), $(du -h "$deb" | cut -f1); out-of-tree module served its page"
