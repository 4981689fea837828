#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds examples/hello against the installed package as a
# user outside the project would (a Release build, as none is named), and the module that the
# installed virn-new writes; serves both with the installed virn-host, clicks hello's button over
# HTTP and greets in Chromium on the new module's page (tests/e2e/scaffold.test.mjs); serves the new
# module with --dev and rebuilds it under an open page (tests/e2e/reload.dev.mjs); then builds the
# Debian package and checks what it holds and says about itself, and that lintian finds no error in it.
#   tests/install/run.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
. "$root/scripts/host.sh"
# The processes that served after a reload in dev mode, as the old ones logged them (not children of
# this shell); the last one serves.
dev_copies() { sed -n 's/^virn-host: upgrade: process \([0-9]*\) serves now.*/\1/p' "$work/host.err" 2>/dev/null; }
cleanup() {
  virn_stop_host
  for pid in $(dev_copies); do
    grep -qs virn-host "/proc/$pid/cmdline" && kill "$pid"
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/virn-host bin/virn-seed bin/virn-new lib/virn/quillet.so lib/virn/vornek.so lib/libvirn_core.a \
         lib/libvirn_controls.a lib/libvirn_script.a lib/libvirn_pages.a lib/libvirn_session.a include/virn/framework/core/VIRN_Context.h \
         include/virn/framework/session/VIRN_SessionMgr.h lib/cmake/Virn/VirnConfig.cmake \
         share/virn/web/AjaxCtrl.js; do
  [ -e "$work/prefix/$f" ] || fail "$f was not installed"
done

# Out of tree: only the example's own folder and the installed package.
cp -R "$root/examples/hello" "$work/hello"
cmake -S "$work/hello" -B "$work/hello-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/hello-build" >/dev/null
[ -f "$work/hello-build/hello.so" ] || fail "hello.so was not built against the package"
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$work/hello-build/CMakeCache.txt" ||
  fail "a module built with no build type is not a Release build: $(grep CMAKE_BUILD_TYPE: "$work/hello-build/CMakeCache.txt")"
# The web folder holds what browsers load, and an icon; no notes or sources.
strays="$(find "$work/prefix/share/virn/web" -type f ! -regex '.*\.\(html\|js\|css\|gif\|png\|ico\)')"
[ -z "$strays" ] || fail "the web folder holds files that are not for browsers: $strays"
[ -s "$work/prefix/share/virn/web/favicon.ico" ] || fail "the web folder has no favicon.ico"

# The scaffold, written by the installed virn-new and built the way its own build file says.
"$work/prefix/bin/virn-new" scaffolded "$work/scaffolded" >/dev/null
cmake -S "$work/scaffolded" -B "$work/scaffolded/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/scaffolded/build" >/dev/null
[ -f "$work/scaffolded/build/scaffolded.so" ] || fail "the scaffold did not build against the package"
! "$work/prefix/bin/virn-new" scaffolded "$work/scaffolded" 2>/dev/null || fail "virn-new wrote into a folder that is not empty"

virn_start_host "$work" "$work/prefix/bin/virn-host" --web "$work/prefix/share/virn/web" \
  --module "$work/hello-build/hello.so" --module "$work/scaffolded/build/scaffolded.so"

page="$(curl -sf -c "$work/cookies" "http://$address/hello.so")"
grep -q 'Nobody has been greeted yet.' <<<"$page" || fail "the first page lacks the label: $page"
session="$(sed -n 's/.*name="_VIRN_SESSIONID" value="\([^"]*\)".*/\1/p' <<<"$page")"
[ -n "$session" ] || fail "the first page carries no session field"
answer="$(curl -sf -b "$work/cookies" --data-urlencode "_VIRN_SESSIONID=$session" \
  --data-urlencode "_VIRN_EVENTID=2:Greet:" "http://$address/hello.so")"
grep -q 'Hello, world! (1)' <<<"$answer" || fail "the click did not reach its handler: $answer"

"$root/tests/e2e/prepare.sh"
(cd "$root/tests/e2e" && VIRN_BASE_URL="http://$address" node --test scaffold.test.mjs >"$work/scaffold.log" 2>&1) ||
  { cat "$work/scaffold.log" >&2; fail "the scaffold's page did not greet in the browser"; }

# Dev mode: the page follows a rebuild of its module. The host that serves after the reload is the
# copy the upgrade started, named in the old process's log.
virn_stop_host
virn_start_host "$work" "$work/prefix/bin/virn-host" --dev --web "$work/prefix/share/virn/web" \
  --module "$work/scaffolded/build/scaffolded.so"
dev_store="$(sed -n 's/^virn-host: dev: sessions are kept in \(.*\) across reloads$/\1/p' "$work/host.err")"
[ -d "$dev_store" ] || fail "the dev host named no folder for its sessions: $(cat "$work/host.err")"
(cd "$root/tests/e2e" && VIRN_BASE_URL="http://$address" VIRN_DEV_DESCRIPTION="$work/scaffolded/scaffolded.vdf" \
  VIRN_DEV_BUILD="$work/scaffolded/build" VIRN_DEV_STORE="$dev_store" node --test reload.dev.mjs >"$work/dev.log" 2>&1) ||
  { cat "$work/dev.log" "$work/host.err" >&2; fail "the page did not follow the rebuild in dev mode"; }
dev_copy="$(dev_copies | tail -1)"
[ -n "$dev_copy" ] || fail "the rebuild did not reload the host: $(cat "$work/host.err")"
kill "$dev_copy"
for _ in $(seq 1 100); do kill -0 "$dev_copy" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$dev_copy" 2>/dev/null || fail "the reloaded host did not stop"
[ ! -e "$dev_store" ] || fail "the dev store outlived the host"

# The Debian package holds the same files.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$work"/package/*.deb)"
contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/virn-host ./usr/bin/virn-new ./usr/lib/cmake/Virn/VirnConfig.cmake ./usr/share/virn/web/AjaxCtrl.js \
         ./usr/share/doc/virn/copyright ./usr/share/doc/virn/changelog.Debian.gz ./etc/virn/site1.ini \
         ./usr/lib/systemd/system/virn-site@.service; do
  grep -qF " $f" <<<"$contents" || fail "the package lacks $f"
done
info="$(dpkg-deb -I "$deb")"
grep -q '^ Depends:.*libpq' <<<"$info" || fail "the package does not depend on libpq"
grep -q '^ Depends:.*make | ninja-build' <<<"$info" || fail "the package does not depend on a build tool"
grep -q '^  VIRN builds web applications' <<<"$info" || fail "the package has no long description"
maintainer="$(dpkg-deb -f "$deb" Maintainer)"
[[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] && [[ ! "$maintainer" =~ @localhost ]] ||
  fail "the package's maintainer is not a name and an address: '$maintainer'"
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" = /etc/virn/site1.ini ] ||
  fail "the shipped settings file is not a conffile"

# What the package puts in place: the libraries and modules without debug info; the unit and the
# settings pointing at the databases that the maintainer script seeds under /var/lib/virn.
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
for f in "$work"/unpacked/usr/lib/libvirn_*.a "$work"/unpacked/usr/lib/virn/*.so "$work"/unpacked/usr/bin/virn-host; do
  ! readelf -S "$f" 2>/dev/null | grep -q '\.debug_' || fail "$(basename "$f") carries debug info"
done
grep -q '^ConnectString=Provider=SQLite;Data Source=/var/lib/virn/orders.db$' "$work/unpacked/etc/virn/site1.ini" ||
  fail "site1.ini does not name the seeded orders database"
grep -q '^WorkingDirectory=/var/lib/virn/site%i$' "$work/unpacked/usr/lib/systemd/system/virn-site@.service" ||
  fail "the unit does not work in /var/lib/virn"
postinst="$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst)"
grep -q 'virn-seed' <<<"$postinst" && grep -q '/var/lib/virn/' <<<"$postinst" ||
  fail "the maintainer script does not seed the databases under /var/lib/virn"

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian found errors"; }
echo "install: package $(basename "$deb"), $(du -h "$deb" | cut -f1); out-of-tree module served its page"
