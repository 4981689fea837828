#!/usr/bin/env bash
# Starts deploy/start.sh's three sites behind nginx on loopback and checks what a deployment
# promises: start.sh fails, naming the port, when the front's port is taken; the settings files are
# readable by their owner only; first visits spread evenly over the sites and every later request of a session reaches the
# site its identifier names; a full site sends new visitors to the next; first visits are limited
# per client; a site killed with -9 loses nothing older than a second: its sessions go on at the
# other sites and stay there when it returns, while first visits avoid it; a database that goes
# away for ten seconds leaves every site serving from memory; without a store, a stopped site's
# visitors start again elsewhere; a site upgraded in place fails no request.
#   tests/deploy/run.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
export VIRN_BUILD_DIR="$build" VIRN_DEPLOY_DIR="$work/deploy"
export VIRN_DEPLOY_LISTEN="127.0.0.1:$("$root/scripts/free-port.sh")"
export VIRN_DEPLOY_MAX_SESSIONS=150 VIRN_DEPLOY_FIRST_VISITS=100
front="http://$VIRN_DEPLOY_LISTEN"
cleanup() {
  "$root/deploy/stop.sh" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "deploy test: $*" >&2; exit 1; }

# 0. A front whose port another program holds: start.sh fails, names the port and leaves nothing.
taken="$("$root/scripts/free-port.sh")"
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(8); print("ready", flush=True); time.sleep(120)' "$taken" \
  >"$work/holder.out" &
holder=$!
for _ in $(seq 1 100); do grep -q ready "$work/holder.out" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$work/holder.out" || fail "no program could hold port $taken for the test"
status=0
VIRN_DEPLOY_DIR="$work/taken" VIRN_DEPLOY_LISTEN="127.0.0.1:$taken" VIRN_DEPLOY_SITES=1 \
  "$root/deploy/start.sh" >"$work/taken.out" 2>"$work/taken.err" || status=$?
kill "$holder"
[ "$status" -ne 0 ] || fail "start.sh succeeded although port $taken was taken: $(cat "$work/taken.out")"
grep -q "port $taken" "$work/taken.err" || fail "start.sh's failure does not name port $taken: $(cat "$work/taken.err")"
[ ! -f "$work/taken/state" ] || fail "a failed start.sh left $(cat "$work/taken/state") running"

"$root/deploy/start.sh" >/dev/null
for n in 1 2 3; do
  mode="$(stat -c %a "$VIRN_DEPLOY_DIR/etc/site$n.ini")"
  [ "$mode" = 600 ] || fail "site $n's settings file has mode $mode"
done

# A first visit: follows the front's redirect into a site and prints "SITE SESSIONFIELD".
first_visit() {  # first_visit MODULE COOKIEJAR
  local page url
  page="$(curl -sfL -c "$2" -w '\n%{url_effective}' "$front/$1")" || return 1
  url="$(tail -n 1 <<<"$page")"
  [[ "$url" =~ /site([1-3])/$1$ ]] || { echo "first visit ended at $url" >&2; return 1; }
  echo "${BASH_REMATCH[1]} $(sed -n 's/.*name="_VIRN_SESSIONID" value="\([^"]*\)".*/\1/p' <<<"$page")"
}
# The site number an identifier text carries in its high byte.
site_of() { echo $(( (${1%%:*} >> 24) & 255 )); }
# Posts to a session on its site; prints the answer's session field.
revisit() {  # revisit MODULE SITE SESSIONFIELD COOKIEJAR
  curl -sf -b "$4" --data-urlencode "_VIRN_SESSIONID=$3" "$front/site$2/$1" |
    sed -n 's/.*name="_VIRN_SESSIONID" value="\([^"]*\)".*/\1/p'
}

# 1. 300 first visits spread evenly over the three sites (within 10% of 100 each, however many
#    worker processes the front runs); each session's next request reaches its site.
declare -A per_site=([1]=0 [2]=0 [3]=0)
: >"$work/sessions"
for i in $(seq 1 300); do
  read -r site field < <(first_visit quillet.so "$work/jar$i") || fail "first visit $i failed"
  [ "$(site_of "$field")" = "$site" ] || fail "a session of site $site carries site $(site_of "$field") ($field)"
  per_site[$site]=$((per_site[$site] + 1))
  echo "$site $field $i" >>"$work/sessions"
done
for n in 1 2 3; do
  [ "${per_site[$n]}" -ge 90 ] && [ "${per_site[$n]}" -le 110 ] ||
    fail "first visits did not spread evenly: ${per_site[1]}/${per_site[2]}/${per_site[3]}"
done
while read -r site field i; do
  [ "$(revisit quillet.so "$site" "$field" "$work/jar$i")" = "$field" ] || fail "session $field did not reach site $site"
done < <(awk 'NR % 10 == 0' "$work/sessions")

# 2. A full site sends new visitors to the next: fill site 1 up to its limit, then one more.
live1=${per_site[1]}
for i in $(seq $((live1 + 1)) 150); do
  curl -sf -o /dev/null "$front/site1/quillet.so" || fail "filling site 1 failed at $i"
done
location="$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' "$front/site1/quillet.so")"
[[ "$location" =~ ^302\ .*/site[23]/quillet\.so$ ]] || fail "a full site answered '$location' instead of a route site"

# 3. First visits are limited per client address: a burst well past the limit is partly refused.
codes="$(seq 1 600 | xargs -P 64 -I{} curl -s -o /dev/null -w '%{http_code}\n' "$front/vornek.so" | sort | uniq -c)"
grep -q ' 429$' <<<"$codes" || fail "a burst of first visits was not limited: $codes"

# 4. Every session works: sorted descending by order number, on page 2, its own text in the memo.
#    The first order on its page, the sort arrow and the memo are what it shows from then on.
export front work
post() {  # post SITE FIELD JAR [curl data options ...]: follows redirects, prints the page
  local site=$1 field=$2 jar=$3
  shift 3
  curl -sfL -b "$jar" -c "$jar" --data-urlencode "_VIRN_SESSIONID=$field" "$@" "$front/site$site/quillet.so"
}
reopen() {  # reopen SITE FIELD I: the session's address as its browser opens it again
  curl -sfL -b "$work/jar$3" -c "$work/jar$3" "$front/site$1/quillet.so?_VIRN_SESSIONID=$2"
}
shows() {  # what a quillet page shows: "FIRSTORDER ARROW MEMO"
  perl -0ne 'my ($o) = /"VIRN_DBGrid1","3,([0-9]+)"\)/; my ($a) = />OrderNo<img src="img\/([a-z]+)\.gif"/;
    my ($m) = /NAME=VIRN_Memo1 [^>]*>\s*(.*?)\s*<\/TEXTAREA>/s; print "$o $a $m\n"'
}
work_on() {  # work_on SITE FIELD I
  local jar="$work/jar$3" event
  for event in 12:VIRN_DBGrid1:3 12:VIRN_DBGrid1:3 2:VIRN_Button6:; do
    post "$1" "$2" "$jar" -o /dev/null -d "_VIRN_EVENTID=$event" -d VIRN_ComboBox2=1 || return 1
  done
  post "$1" "$2" "$jar" -d VIRN_ComboBox2=2 --data-urlencode "VIRN_Memo1=memo of visitor $3" | shows
}
expect() {  # expect SITE FIELD I WANT: the session's page shows WANT (its memo added)
  local got
  got="$(reopen "$1" "$2" "$3" | shows)"
  [ "$got" = "$4 memo of visitor $3" ] || { echo "session $2 (site $1) shows '$got', not '$4 memo of visitor $3'" >&2; return 1; }
}
next_page() {  # next_page SITE FIELD I WANT: Next shows WANT first
  local got
  got="$(post "$1" "$2" "$work/jar$3" -d _VIRN_EVENTID=2:VIRN_Button6: -d VIRN_ComboBox2=2 | shows)"
  [ "${got%% *}" = "$4" ] || { echo "Next in session $2 (site $1) shows '$got'" >&2; return 1; }
}
export -f post reopen shows work_on expect next_page
each() {  # each FILTER COMMAND [ARGS]: COMMAND SITE FIELD I ARGS for the sessions FILTER (awk) picks, 16 at a time
  local filter=$1
  shift
  awk "$filter" "$work/sessions" |
    xargs -P 16 -L 1 bash -c 'c=$0; n=$(($# - 3)); "$c" "${@:n+1:3}" "${@:1:n}" || exit 255' "$@" 2>&1
}
each '1' work_on >"$work/work.out" || fail "working on the sessions failed: $(grep -v '^1980' "$work/work.out" | head -n 3)"
[ "$(grep -c '^1980 desc memo of visitor [0-9]*$' "$work/work.out")" = 300 ] ||
  fail "working on the sessions went wrong: $(sort "$work/work.out" | uniq -c | sort -rn | head -n 3)"
each '1' expect "1980 desc" >"$work/worked.err" || fail "a worked session does not show its work: $(head -n 3 "$work/worked.err")"

# 5. Site 2 is killed (-9) a second and a half after the last change. Every one of its sessions
#    goes on at another site: the same page, sort and memo, and Next moves on. The other sites'
#    sessions are untouched, and first visits avoid the lost site.
sleep 1.5
pid2="$(awk '$1 == "site" && $2 == 2 { print $3 }' "$VIRN_DEPLOY_DIR/state")"
port2="$(awk '$1 == "site" && $2 == 2 { print $4 }' "$VIRN_DEPLOY_DIR/state")"
kill -9 "$pid2"
killed=$(date +%s%N)
read -r _ field2 i2 < <(awk '$1 == 2' "$work/sessions" | head -n 1)
expect 2 "$field2" "$i2" "1980 desc" || fail "the first visitor of the killed site did not go on"
echo "deploy test: the killed site's first visitor was answered elsewhere after $(( ($(date +%s%N) - killed) / 1000000 )) ms"
each '$1 == 2' expect "1980 desc" >"$work/moved.err" || fail "a session of the killed site was lost: $(head -n 3 "$work/moved.err")"
each '$1 == 2' next_page 1960 >"$work/next.err" || fail "Next did not go on in a moved session: $(head -n 3 "$work/next.err")"
each '$1 != 2' expect "1980 desc" >"$work/others.err" || fail "another site's session changed: $(head -n 3 "$work/others.err")"
for i in $(seq 1 20); do
  read -r site _ < <(first_visit vornek.so "$work/after$i") || fail "a first visit after the kill failed"
  [ "$site" != 2 ] || fail "a first visit went to the killed site"
done

# 6. Site 2 comes back on its port. A session that moved stays where it went: through the front it
#    is answered by the site that took it, and site 2 itself sends it there rather than serve it.
(
  cd "$VIRN_DEPLOY_DIR/site2"
  VIRN_SITE_SETTINGS="$VIRN_DEPLOY_DIR/etc/site2.ini" exec "$build/host/virn-host" --listen "127.0.0.1:$port2" \
    --web "$root/web" --public-path /site2 --trusted-proxy 127.0.0.1 \
    --module "$VIRN_DEPLOY_DIR/lib/quillet.so" --module "$VIRN_DEPLOY_DIR/lib/vornek.so" \
    >"$work/site2-again.out" 2>"$work/site2-again.err" </dev/null
) &
echo "site 2 $! $port2" >>"$VIRN_DEPLOY_DIR/state"
for _ in $(seq 1 200); do grep -q '^listening on' "$work/site2-again.out" 2>/dev/null && break; sleep 0.05; done
grep -q '^listening on' "$work/site2-again.out" || fail "site 2 did not start again: $(cat "$work/site2-again.err")"
sleep 6  # past the time the front leaves a failed site out
held_elsewhere() {  # held_elsewhere SITE FIELD I: site 2 sends the session on; the front reaches it
  local key answer
  key="$(awk -v name="_VIRN_SESSIONKEY_${2%%:*}" '$6 == name && $3 == "/site2/quillet.so" { print $7 }' "$work/jar$3")"
  answer="$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' -H "Cookie: _VIRN_SESSIONKEY_${2%%:*}=$key" \
    "http://127.0.0.1:$port2/quillet.so?_VIRN_SESSIONID=$2")"
  [[ "$answer" =~ ^302\ .*/site[13]/quillet\.so\? ]] || { echo "site 2 answered '$answer' for its moved session $2" >&2; return 1; }
  expect "$@" "1960 desc"
}
export -f held_elsewhere
export port2
each '$1 == 2' held_elsewhere >"$work/back.err" || fail "a moved session after site 2's return: $(head -n 3 "$work/back.err")"

# 7. The database stops for ten seconds under load: every site answers from memory, changes made
#    meanwhile are written once it is back (the log says so once each way), and a site killed
#    after that loses none of them.
pg_dir="$(awk '$1 == "pg" { print $2 }' "$VIRN_DEPLOY_DIR/state")"
"$root/scripts/pg-cluster.sh" pause "$pg_dir"
paused=$(date +%s)
each '$1 == 3' next_page 1960 >"$work/outage-next.err" || fail "Next failed while the store was away: $(head -n 3 "$work/outage-next.err")"
# A new visitor at a site whose pages have read the demo data before (site 3) is answered, or sent
# on when the site is full.
code="$(curl -s -o /dev/null -w '%{http_code}' "$front/site3/quillet.so")"
[[ "$code" =~ ^(200|302)$ ]] || fail "a first visit failed while the store was away: $code"
while [ $(( $(date +%s) - paused )) -lt 10 ]; do
  each '$1 != 2 && NR % 3 == 0' reopen >/dev/null || fail "a page failed while the store was away"
done
"$root/scripts/pg-cluster.sh" resume "$pg_dir"
# A site's writes fail only when one was due while the database was away; each that failed says
# so once, and once that they work again.
logged=0
for n in 1 2 3; do
  failed_lines=$(grep -c 'snapshot(s) failed' "$VIRN_DEPLOY_DIR/site$n/host.err" || true)
  [ "$failed_lines" = 0 ] && continue
  logged=1
  for _ in $(seq 1 100); do grep -q 'written to .* again' "$VIRN_DEPLOY_DIR/site$n/host.err" && break; sleep 0.1; done
  again_lines=$(grep -c 'written to .* again' "$VIRN_DEPLOY_DIR/site$n/host.err" || true)
  [ "$failed_lines" = "$again_lines" ] || fail "site $n logged $failed_lines write failures and $again_lines recoveries"
done
[ "$logged" = 1 ] || fail "no site logged that its writes failed while the store was away"
sleep 1.5
kill -9 "$(awk '$1 == "site" && $2 == 3 { print $3 }' "$VIRN_DEPLOY_DIR/state")"
each '$1 == 3' expect "1960 desc" >"$work/after-outage.err" ||
  fail "a change made while the store was away was lost: $(head -n 3 "$work/after-outage.err")"
password="$(sed -n 's/.*Password=\([^;]*\).*/\1/p' "$(awk '$1 == "pg" { print $2 }' "$VIRN_DEPLOY_DIR/state")/env")"
! grep -rqF "$password" "$VIRN_DEPLOY_DIR"/site*/ "$work"/site2-again.* "$VIRN_DEPLOY_DIR/nginx/logs" ||
  fail "the database password reached a log"

# 8. Site 1 is upgraded in place (SIGHUP): a copy takes over its socket and the old process exits,
#    no request through the front fails meanwhile, and stop.sh stops the copy.
pid1="$(awk '$1 == "site" && $2 == 1 { print $3 }' "$VIRN_DEPLOY_DIR/state")"
kill -HUP "$pid1"
for i in $(seq 1 20); do
  first_visit vornek.so "$work/upgrade$i" >/dev/null || fail "a first visit during the upgrade of site 1 failed"
done
copy1=""
for _ in $(seq 1 400); do
  copy1="$(sed -n "s/^virn-host: upgrade: process \([0-9]*\) serves now; process $pid1 .*/\1/p" "$VIRN_DEPLOY_DIR/site1/host.err")"
  [ -n "$copy1" ] && break
  sleep 0.05
done
[ -n "$copy1" ] || fail "site 1 was not upgraded: $(tail -n 3 "$VIRN_DEPLOY_DIR/site1/host.err")"
for _ in $(seq 1 400); do kill -0 "$pid1" 2>/dev/null || break; sleep 0.05; done
! kill -0 "$pid1" 2>/dev/null || fail "the old process of site 1 did not exit"
curl -sf -o /dev/null "$front/site1/vornek.so" || fail "the upgraded site 1 does not serve"
"$root/deploy/stop.sh" >/dev/null
! kill -0 "$copy1" 2>/dev/null || fail "stop.sh left the upgraded site 1 running"

# 9. Without a store, a site that stops loses its sessions: their visitors start again elsewhere.
VIRN_DEPLOY_SESSION_STORE=none VIRN_DEPLOY_SITES=2 "$root/deploy/start.sh" >/dev/null
read -r site field < <(first_visit quillet.so "$work/none.jar") || fail "a first visit without a store failed"
stopping="$(awk -v n="$site" '$1 == "site" && $2 == n { print $3 }' "$VIRN_DEPLOY_DIR/state")"
kill "$stopping"
stopped=
for _ in $(seq 1 200); do kill -0 "$stopping" 2>/dev/null || { stopped=1; break; }; sleep 0.05; done
[ -n "$stopped" ] || fail "site $site (process $stopping) was still running 10 seconds after it was told to stop"
answer="$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' -b "$work/none.jar" \
  --data-urlencode "_VIRN_SESSIONID=$field" "$front/site$site/quillet.so")"
# Sent to the front's own address of the module, which picks a running site; never back to the stopped one.
[[ "$answer" =~ ^302\ https?://[^/]+/quillet\.so$ ]] || fail "without a store, a session of a stopped site got '$answer'"
echo "deploy test: first visits per site ${per_site[1]}/${per_site[2]}/${per_site[3]}; routing, limits, a killed site's sessions going on elsewhere, its return, a store outage and an upgrade as expected"
