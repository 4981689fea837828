#!/usr/bin/env bash
# Starts a three-site deployment on this machine, over loopback: one PostgreSQL database (seeded
# afresh at every start) that every site's demos read, three sites (virn-host with quillet and vornek, site numbers
# 1 to 3, each routing new visitors to the other two when it is full) and the nginx front of
# deploy/nginx/virn-front.conf on http://127.0.0.1:8090/ (or $VIRN_DEPLOY_LISTEN). deploy/stop.sh
# stops it all.
#
#   deploy/start.sh                   build the programs when missing, start, print the front's address;
#                                     when the front cannot listen, stop it all and fail, naming the port
#   VIRN_DEPLOY_DIR=...               where the deployment lives (default: <build>/deploy)
#   VIRN_DEPLOY_MAX_SESSIONS=N        each module's session limit per site (default 2000)
#   VIRN_DEPLOY_FIRST_VISITS=R        first visits per second and client address (default 20)
#   VIRN_DEPLOY_SITES=N               1, 2 or 3 sites (default 3)
#   VIRN_DEPLOY_SESSION_STORE=KIND    postgresql (default): the sites keep their sessions in the
#                                     database, and a site's visitors go on at another site when
#                                     it is lost; none: sessions live in their site's memory only
#
# The layout under VIRN_DEPLOY_DIR mirrors a real deployment (docs/deploy.md): etc/siteN.ini (the
# sites' settings), lib/ (the modules), siteN/ (each site's working folder and log), nginx/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VIRN_BUILD_DIR:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
dir="${VIRN_DEPLOY_DIR:-$build/deploy}"
listen="${VIRN_DEPLOY_LISTEN:-127.0.0.1:8090}"
max_sessions="${VIRN_DEPLOY_MAX_SESSIONS:-2000}"
first_visits="${VIRN_DEPLOY_FIRST_VISITS:-20}"
sites=($(seq 1 "${VIRN_DEPLOY_SITES:-3}"))
case "${#sites[@]}" in 1|2|3) ;; *) echo "deploy: VIRN_DEPLOY_SITES is 1, 2 or 3" >&2; exit 2 ;; esac
session_store="${VIRN_DEPLOY_SESSION_STORE:-postgresql}"
case "$session_store" in postgresql|none) ;; *) echo "deploy: VIRN_DEPLOY_SESSION_STORE is postgresql or none" >&2; exit 2 ;; esac

[ -f "$dir/state" ] && { echo "deploy: already running (state in $dir/state); deploy/stop.sh first" >&2; exit 1; }

"$root/scripts/bootstrap.sh"
for program in host/virn-host apps/seed/virn-seed apps/quillet/quillet.so apps/vornek/vornek.so; do
  if [ ! -e "$build/$program" ]; then
    VIRN_BUILD_DIR="$build" "$root/scripts/build.sh" >/dev/null
    break
  fi
done

mkdir -p "$dir/etc" "$dir/lib" "$dir/nginx/logs" "$dir/nginx/tmp"
chmod 700 "$dir/etc"
state="$dir/state"
# Whatever is started is written down at once, so that stop.sh can end it even if a later step fails.
: >"$state.new"
record() { echo "$1" >>"$state.new"; }
failed() {
  trap - ERR
  echo "deploy: $*" >&2
  mv -f "$state.new" "$state"
  "$root/deploy/stop.sh" >&2 || true
  exit 1
}
trap 'failed "a step failed (start.sh line $LINENO)"' ERR

# The database: a throwaway cluster on a free loopback port, its demo tables written anew.
eval "$("$root/scripts/pg-cluster.sh" start)" || failed "PostgreSQL did not start"
record "pg $VIRN_PG_DIR"
VIRN_PG_CONNECTION=$(sed -n 's/^VIRN_PG_CONNECTION=//p' "$VIRN_PG_ENV")
"$build/apps/seed/virn-seed" --orders "$VIRN_PG_CONNECTION" --fields "$VIRN_PG_CONNECTION" >/dev/null ||
  failed "seeding the database failed"

# One copy of the modules for every site, as under /usr/lib/virn.
ln -sfn "$build/apps/quillet/quillet.so" "$dir/lib/quillet.so"
ln -sfn "$build/apps/vornek/vornek.so" "$dir/lib/vornek.so"

# Each site's settings: its number, its limit, the other sites as its route list, the database.
# They hold the database password: the file is created inside the subshell, under its umask (0600).
for n in "${sites[@]}"; do
  others=()
  for m in "${sites[@]}"; do [ "$m" = "$n" ] || others+=("$m"); done
  rm -f "$dir/etc/site$n.ini"
  (
    umask 077
    exec >"$dir/etc/site$n.ini"
    for module in quillet vornek; do
      routes=""
      for m in "${others[@]}"; do routes+="${routes:+,}/site$m/$module.so"; done
      cat <<INI
[$module]
SiteID=$n
SiteName=site$n
MaxSessions=$max_sessions
MaxIdenticalUser=-1
RouteSites=$routes
RouteWhen=$([ ${#others[@]} -gt 0 ] && echo 1 || echo 0)
RouteHow=1
DefaultSessionTimeout=600
CheckTimeOutInterval=60
GarbageCollection=1
GatherStatistics=0
NetworkStatistics=0
WebAdmin=the WEB administrator
ConnectString=$VIRN_PG_CONNECTION
SitePrefix=/site$n
$([ "$session_store" = postgresql ] && echo "SessionStore=postgresql:$VIRN_PG_CONNECTION")

INI
    done
  )
done

# The sites, each in its own working folder (uploads and logs), on a free loopback port.
. "$root/scripts/host.sh"
declare -A port
for n in "${sites[@]}"; do
  mkdir -p "$dir/site$n"
  pushd "$dir/site$n" >/dev/null
  VIRN_SITE_SETTINGS="$dir/etc/site$n.ini" virn_start_host "$dir/site$n" "$build/host/virn-host" \
    --web "$root/web" --public-path "/site$n" --trusted-proxy 127.0.0.1 \
    --module "$dir/lib/quillet.so" --module "$dir/lib/vornek.so" || failed "site $n did not start"
  popd >/dev/null
  port[$n]=${address##*:}
  record "site $n $host_pid ${port[$n]}"
done

# The front.
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
# The configuration names three sites; the lines of sites that are not started are left out. With
# the shared store, each site's requests go to the other sites when it does not answer.
site_lines=()
for n in 1 2 3; do
  if [ -n "${port[$n]:-}" ]; then
    backups=""
    if [ "$session_store" = postgresql ]; then
      for m in "${sites[@]}"; do [ "$m" = "$n" ] || backups+="server 127.0.0.1:${port[$m]} backup; "; done
    fi
    site_lines+=(-e "s|@SITE${n}_PORT@|${port[$n]}|g" -e "s|@SITE${n}_BACKUPS@|$backups|g")
  else
    site_lines+=(-e "/@SITE${n}_PORT@/d")
  fi
done
sed "${site_lines[@]}" \
    -e "s|@FRONT_LISTEN@|$listen|g" -e "s|@WEB_DIR@|$root/web|g" \
    -e "s|@FIRST_VISIT_RATE@|$first_visits|g" -e "s|@FIRST_VISIT_BURST@|$((first_visits * 2))|g" \
    "$root/deploy/nginx/virn-front.conf" >"$dir/nginx/virn-front.conf"
cat >"$dir/nginx/nginx.conf" <<CONF
user $(id -un) $(id -gn);
worker_processes auto;
daemon off;
pid $dir/nginx/nginx.pid;
error_log $dir/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
    access_log $dir/nginx/logs/access.log;
    client_body_temp_path $dir/nginx/tmp;
    proxy_temp_path $dir/nginx/tmp;
    fastcgi_temp_path $dir/nginx/tmp;
    uwsgi_temp_path $dir/nginx/tmp;
    scgi_temp_path $dir/nginx/tmp;
    include mime.types;
    include $dir/nginx/virn-front.conf;
}
CONF
cp /etc/nginx/mime.types "$dir/nginx/mime.types"
"$nginx_bin" -p "$dir/nginx" -c "$dir/nginx/nginx.conf" -t >/dev/null 2>"$dir/nginx/test.err" ||
  failed "the front's configuration is refused: $(cat "$dir/nginx/test.err")"
rm -f "$dir/nginx/nginx.pid"
"$nginx_bin" -p "$dir/nginx" -c "$dir/nginx/nginx.conf" >"$dir/nginx/stdout" 2>"$dir/nginx/stderr" </dev/null &
nginx_pid=$!
record "nginx $nginx_pid"
# nginx writes its pid file only once it holds its listening socket; a port that another program
# holds makes it give up and exit (after a few retries), while that program may well answer.
for _ in $(seq 1 200); do
  [ -s "$dir/nginx/nginx.pid" ] && break
  kill -0 "$nginx_pid" 2>/dev/null || break
  sleep 0.05
done
if ! kill -0 "$nginx_pid" 2>/dev/null || [ ! -s "$dir/nginx/nginx.pid" ]; then
  failed "the front cannot listen on $listen (port ${listen##*:}): $(grep -m1 -o 'bind() to .*' "$dir/nginx/stderr" "$dir/nginx/logs/error.log" 2>/dev/null | head -n 1 | cut -d: -f2- || true)"
fi
curl -s -o /dev/null "http://$listen/AjaxCtrl.js" || failed "the front does not answer on $listen (port ${listen##*:})"

mv -f "$state.new" "$state"
echo "deploy: front on http://$listen/ (quillet.so, vornek.so); sites:$(for n in "${sites[@]}"; do printf ' /site%s -> 127.0.0.1:%s' "$n" "${port[$n]}"; done)"
