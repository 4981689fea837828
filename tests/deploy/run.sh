#!/usr/bin/env bash
# Starts deploy/start.sh's three sites behind nginx on loopback and checks what a deployment
# promises: start.sh fails, naming the port, when the front's port is taken; the settings files are
# readable by their owner only; first visits spread evenly over the sites and every later request of a session reaches the
# site its identifier names; a full site sends new visitors to the next; first visits are limited
# per client; a stopped site loses only its own sessions, whose visitors start again elsewhere,
# while the others keep serving and first visits no longer go to it.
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

# 4. Site 2 stops: its sessions start again elsewhere, the others keep serving, first visits avoid it.
pid2="$(awk '$1 == "site" && $2 == 2 { print $3 }' "$VIRN_DEPLOY_DIR/state")"
kill "$pid2"
stopped=
for _ in $(seq 1 200); do kill -0 "$pid2" 2>/dev/null || { stopped=1; break; }; sleep 0.05; done
[ -n "$stopped" ] || fail "site 2 (process $pid2) was still running 10 seconds after it was told to stop"
read -r _ field2 i2 < <(awk '$1 == 2' "$work/sessions" | head -n 1)
answer="$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' -b "$work/jar$i2" \
  --data-urlencode "_VIRN_SESSIONID=$field2" "$front/site2/quillet.so")"
# Sent to the front's own address of the module, which picks a running site; never back to site 2.
[[ "$answer" =~ ^302\ https?://[^/]+/quillet\.so$ ]] || fail "a session of the stopped site got '$answer'"
while read -r site field i; do
  [ "$(revisit quillet.so "$site" "$field" "$work/jar$i")" = "$field" ] || fail "session $field of site $site was lost"
done < <(awk '$1 != 2 && NR % 15 == 0' "$work/sessions")
sleep 1  # past the burst the limiter allowed in step 3
for i in $(seq 1 20); do
  read -r site _ < <(first_visit vornek.so "$work/after$i") || fail "a first visit after the stop failed"
  [ "$site" != 2 ] || fail "a first visit went to the stopped site"
done
echo "deploy test: first visits per site ${per_site[1]}/${per_site[2]}/${per_site[3]}; routing, limits and a stopped site as expected"
