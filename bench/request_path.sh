#!/usr/bin/env bash
# The request path side by side, in one run, on a Release build and a stack of its own:
#  - GET /system/version, GET /category (size 20, 40 categories) and GET /user/info (token of a
#    seeded reader) through the whole server, each against the same statements run directly
#    through Connector/C (bench_db_direct) at the same concurrency;
#  - CPU per request of the server, of MariaDB and of Redis (utime+stime from /proc/<pid>/stat
#    over each run, divided by the requests wrk completed);
#  - resident memory of the server (VmRSS sampled during the run, VmHWM) at 64 and 256
#    connections;
#  - the access log's cost: /category on a server at logger.level info (log file) against one at
#    warning, as the difference per request.
# Medians of ROUNDS (3) alternated rounds, each run DURATION (4s) long, CONNECTIONS (64).
# Goals: server/direct >= 0.6; server CPU <= 80 us per /category request; RSS < 64 MB at 256.
# BASE_BIN=path/to/an/older/brimlet: that binary also serves (on PORT+2) and runs each route
# right after this build's server in every round, so a before/after table comes from one run.
# BASE_ENV="APP_SERVER_INLINEHANDLERS=64 ...": settings (APP_* overrides) of that second server
# only; BASE_BIN defaults to this build when BASE_ENV is given, which compares two settings.
# Informational: always exits 0. Ports: PORT (and PORT+1, PORT+2), MYSQL_PORT, REDIS_PORT, S3_PORT.
set -u
DURATION="${DURATION:-4s}"
source "$(dirname "$0")/lib.sh"
ROUNDS="${ROUNDS:-3}"
CONNECTIONS="${CONNECTIONS:-64}"
WIDE="${WIDE:-256}"
WORKERS="${WORKERS:-64}"
POOL="${POOL:-32}"
SECONDS_RUN="${DURATION%s}"
TICK_US=$((1000000 / $(getconf CLK_TCK)))
ACCESS_LOG="$BUILD/bench-access.log"
MAIN_PORT=$PORT
INFO_PORT=$((PORT + 1))
BASE_PORT=$((PORT + 2))
BASE_ENV="${BASE_ENV:-}"
BASE_BIN="${BASE_BIN:-${BASE_ENV:+$BUILD/brimlet}}"
MAIN_SERVER="" INFO_SERVER="" BASE_SERVER=""
WORK="$BUILD/request_path"

cleanup() {
  [[ -n $INFO_SERVER ]] && kill "$INFO_SERVER" 2>/dev/null && wait "$INFO_SERVER" 2>/dev/null
  [[ -n $BASE_SERVER ]] && kill "$BASE_SERVER" 2>/dev/null && wait "$BASE_SERVER" 2>/dev/null
  SERVER=$MAIN_SERVER
  bench_cleanup
  rm -f "$ACCESS_LOG"
}
trap cleanup EXIT

if ! command -v wrk >/dev/null 2>&1; then
  echo "request_path: wrk is not installed; skipped"
  exit 0
fi
bench_build brimlet bench_db_direct || { echo "request_path: build failed ($BUILD/bench-build.log)"; exit 0; }
bench_stack_start || { echo "request_path: stack failed ($BUILD/bench-stack.log)"; exit 0; }
mkdir -p "$WORK"
MARIADB_PID=$(cat "$STACK_DIR/mysql/mysqld.pid" 2>/dev/null)
REDIS_PID=$(cat "$STACK_DIR/redis/redis.pid" 2>/dev/null)

{
  echo "DELETE FROM categories; DELETE FROM \`system\`; DELETE FROM users WHERE email = 'reader@bench.example';"
  echo "INSERT INTO \`system\` (\`key\`, \`value\`) VALUES ('version', '{\"ios\":{\"version\":\"1.0.0\"},\"android\":{\"version\":\"1.0.0\"}}');"
  for i in $(seq 40); do
    echo "INSERT INTO categories (name, channel, created_at, updated_at) VALUES ('分类$i', $((i % 2 + 1)), UTC_TIMESTAMP(), UTC_TIMESTAMP());"
  done
} | bench_sql

bench_server_start "$WORKERS" "$POOL" || exit 0
MAIN_SERVER=$SERVER
PORT=$INFO_PORT LOG_LEVEL=info LOG_PATH="$ACCESS_LOG" bench_server_start "$WORKERS" "$POOL" || exit 0
INFO_SERVER=$SERVER
SERVER=""
if [[ -n $BASE_BIN ]]; then
  read -r -a base_settings <<<"$BASE_ENV"
  for setting in "${base_settings[@]}"; do export "${setting?}"; done
  PORT=$BASE_PORT SERVER_BIN=$BASE_BIN bench_server_start "$WORKERS" "$POOL" || exit 0
  for setting in "${base_settings[@]}"; do unset "${setting%%=*}"; done
  BASE_SERVER=$SERVER
  SERVER=""
fi
PORT=$MAIN_PORT

curl -fs -XPOST "http://127.0.0.1:$PORT/user/register" -H 'Content-Type: application/json' \
  -d '{"email":"reader@bench.example","password":"Bench#123","password2":"Bench#123"}' >/dev/null
TOKEN=$(curl -fs -XPOST "http://127.0.0.1:$PORT/user/login" -H 'Content-Type: application/json' \
  -d '{"email":"reader@bench.example","password":"Bench#123"}' |
  sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
READER_ID=$(echo "SELECT id FROM users WHERE email = 'reader@bench.example';" | bench_sql -N)
if [[ ! ${READER_ID:-} =~ ^[0-9]+$ ]]; then
  echo "request_path: note: the seeded reader was not found; direct user_info reads id 1"
  READER_ID=1
fi
AUTH=(-H "Authorization: Bearer $TOKEN")
if ! curl -fs "http://127.0.0.1:$PORT/user/info" "${AUTH[@]}" | grep -q '"code":0'; then
  echo "request_path: note: GET /user/info with the reader's token does not answer code 0"
fi

ROUTES=(version category user_info)
declare -A PATHS=([version]="/system/version" [category]="/category?size=20" [user_info]="/user/info")

ticks() {  # ticks PID: utime+stime of a process in clock ticks
  sed 's/^.*) //' "/proc/${1:-0}/stat" 2>/dev/null | awk '{t = $12 + $13} END {print t + 0}'
}
memory_kb() {  # memory_kb PID FIELD: VmRSS or VmHWM in kB
  awk -v f="$2:" '$1 == f {v = $2} END {print v + 0}' "/proc/${1:-0}/status" 2>/dev/null || echo 0
}

# server_run ROUTE CONNECTIONS SERVER_PID PORT: one wrk run; prints
# "rate requests server_ticks mariadb_ticks redis_ticks rss_kb"
server_run() {
  local route=$1 connections=$2 pid=$3 port=$4 args=() out="$WORK/wrk.out"
  [[ $route == user_info ]] && args=("${AUTH[@]}")
  local s0 m0 r0 s1 m1 r1 rss
  s0=$(ticks "$pid") m0=$(ticks "$MARIADB_PID") r0=$(ticks "$REDIS_PID")
  wrk -t4 -c"$connections" -d"$DURATION" "${args[@]}" "http://127.0.0.1:$port${PATHS[$route]}" \
    >"$out" 2>/dev/null &
  local load=$!
  sleep $((SECONDS_RUN > 1 ? SECONDS_RUN - 1 : 1))
  rss=$(memory_kb "$pid" VmRSS)
  wait "$load"
  s1=$(ticks "$pid") m1=$(ticks "$MARIADB_PID") r1=$(ticks "$REDIS_PID")
  if grep -q "Non-2xx" "$out"; then
    echo "request_path: note: $route answered non-2xx: $(grep Non-2xx "$out")" >&2
  fi
  awk -v s=$((s1 - s0)) -v m=$((m1 - m0)) -v r=$((r1 - r0)) -v rss="${rss:-0}" '
    /^Requests\/sec:/ {rate = $2} / requests in / {n = $1}
    END {print (rate ? rate : 0), (n ? n : 0), s, m, r, rss}' "$out"
}

# direct_run ROUTE: prints "rate mariadb_ticks redis_ticks"
direct_run() {
  local m0 r0 m1 r1 rate
  m0=$(ticks "$MARIADB_PID") r0=$(ticks "$REDIS_PID")
  rate=$("$BUILD/bench/bench_db_direct" "$1" "$CONNECTIONS" "$SECONDS_RUN" "$READER_ID")
  m1=$(ticks "$MARIADB_PID") r1=$(ticks "$REDIS_PID")
  echo "${rate:-0} $((m1 - m0)) $((r1 - r0))"
}

per_request() {  # per_request TICKS REQUESTS: microseconds of CPU per request
  awk -v t="$1" -v n="$2" -v us="$TICK_US" 'BEGIN { if (n > 0) printf "%.1f", t * us / n; else print "?" }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR ? v[int((NR + 1) / 2)] : "?")}'; }

# Warm-up: pools filled, caches warm.
for route in "${ROUTES[@]}"; do
  DURATION=1s server_run "$route" "$CONNECTIONS" "$MAIN_SERVER" "$MAIN_PORT" >/dev/null
done
DURATION=1s server_run category "$CONNECTIONS" "$INFO_SERVER" "$INFO_PORT" >/dev/null
if [[ -n $BASE_SERVER ]]; then
  for route in "${ROUTES[@]}"; do
    DURATION=1s server_run "$route" "$CONNECTIONS" "$BASE_SERVER" "$BASE_PORT" >/dev/null
  done
fi

declare -A SRV_RATE SRV_CPU DB_CPU REDIS_CPU DIRECT_RATE DIRECT_DB RSS64 RSS256
declare -A BASE_RATE BASE_CPU BASE_DB BASE_RSS
for round in $(seq "$ROUNDS"); do
  for route in "${ROUTES[@]}"; do
    read -r rate n s m r rss < <(server_run "$route" "$CONNECTIONS" "$MAIN_SERVER" "$MAIN_PORT")
    SRV_RATE[$route]+="$rate "
    SRV_CPU[$route]+="$(per_request "$s" "$n") "
    DB_CPU[$route]+="$(per_request "$m" "$n") "
    REDIS_CPU[$route]+="$(per_request "$r" "$n") "
    RSS64[$route]+="$rss "
    read -r drate dm _ < <(direct_run "$route")
    DIRECT_RATE[$route]+="$drate "
    DIRECT_DB[$route]+="$(per_request "$dm" "$(awk -v r="$drate" -v d="$SECONDS_RUN" 'BEGIN {printf "%d", r * d}')") "
    if [[ -n $BASE_SERVER ]]; then
      read -r rate n s m r rss < <(server_run "$route" "$CONNECTIONS" "$BASE_SERVER" "$BASE_PORT")
      BASE_RATE[$route]+="$rate "
      BASE_CPU[$route]+="$(per_request "$s" "$n") "
      BASE_DB[$route]+="$(per_request "$m" "$n") "
      BASE_RSS[$route]+="$rss "
    fi
  done
  echo "request_path: round $round of $ROUNDS done" >&2
done
HWM64=$(memory_kb "$MAIN_SERVER" VmHWM)
for route in "${ROUTES[@]}"; do
  read -r _ _ _ _ _ rss < <(server_run "$route" "$WIDE" "$MAIN_SERVER" "$MAIN_PORT")
  RSS256[$route]=$rss
done
HWM256=$(memory_kb "$MAIN_SERVER" VmHWM)

# The access log: the same route on the info-level server and on the warning-level one.
WARN_RATE="" WARN_CPU="" INFO_RATE="" INFO_CPU=""
for round in $(seq "$ROUNDS"); do
  read -r rate n s _ _ _ < <(server_run category "$CONNECTIONS" "$MAIN_SERVER" "$MAIN_PORT")
  WARN_RATE+="$rate " WARN_CPU+="$(per_request "$s" "$n") "
  read -r rate n s _ _ _ < <(server_run category "$CONNECTIONS" "$INFO_SERVER" "$INFO_PORT")
  INFO_RATE+="$rate " INFO_CPU+="$(per_request "$s" "$n") "
done
LOG_LINES=$(wc -l <"$ACCESS_LOG" 2>/dev/null || echo 0)

mb() { awk -v k="${1:-0}" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo
echo "Request path, $CONNECTIONS connections, medians of $ROUNDS alternated rounds of $DURATION, Release, logger at warning"
echo "(CPU in microseconds per request from /proc; direct = the same statements through Connector/C)"
printf '%-18s %11s %11s %7s %9s %10s %10s %9s %11s %11s\n' route "server r/s" "direct r/s" ratio \
  "srv us/r" "mdb us/r" "mdb direct" "redis us" "RSS@$CONNECTIONS MB" "RSS@$WIDE MB"
for route in "${ROUTES[@]}"; do
  # shellcheck disable=SC2086 # the lists are space-separated numbers
  server=$(median ${SRV_RATE[$route]}) direct=$(median ${DIRECT_RATE[$route]})
  # shellcheck disable=SC2086
  printf '%-18s %11s %11s %7s %9s %10s %10s %9s %11s %11s\n' "GET ${PATHS[$route]%%\?*}" \
    "$server" "$direct" "$(awk -v a="$server" -v b="$direct" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "?" }')" \
    "$(median ${SRV_CPU[$route]})" "$(median ${DB_CPU[$route]})" "$(median ${DIRECT_DB[$route]})" \
    "$(median ${REDIS_CPU[$route]})" "$(mb "$(median ${RSS64[$route]})")" "$(mb "${RSS256[$route]}")"
done
if [[ -n $BASE_SERVER ]]; then
  echo "the same rounds, $BASE_BIN${BASE_ENV:+ with $BASE_ENV} (run right after this build's server each time):"
  for route in "${ROUTES[@]}"; do
    # shellcheck disable=SC2086
    base=$(median ${BASE_RATE[$route]}) direct=$(median ${DIRECT_RATE[$route]})
    # shellcheck disable=SC2086
    printf '%-18s %11s %11s %7s %9s %10s %10s %9s %11s\n' "GET ${PATHS[$route]%%\?*}" \
      "$base" "$direct" "$(awk -v a="$base" -v b="$direct" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "?" }')" \
      "$(median ${BASE_CPU[$route]})" "$(median ${BASE_DB[$route]})" "$(median ${DIRECT_DB[$route]})" \
      "-" "$(mb "$(median ${BASE_RSS[$route]})")"
  done
fi
echo "goals: ratio >= 0.6; server CPU <= 80 us per /category request; RSS < 64 MB at $WIDE connections"
echo "server peak resident memory (VmHWM): $(mb "$HWM64") MB after the $CONNECTIONS-connection runs, $(mb "$HWM256") MB after $WIDE"
# shellcheck disable=SC2086
awk -v wr="$(median $WARN_RATE)" -v ir="$(median $INFO_RATE)" -v wc="$(median $WARN_CPU)" \
  -v ic="$(median $INFO_CPU)" -v lines="$LOG_LINES" 'BEGIN {
    printf "access log on /category (info, log file, %d lines written) vs warning: %s vs %s req/s, ", lines, ir, wr
    printf "server CPU %s vs %s us/request: %+.1f us CPU per request", ic, wc, ic - wc
    if (ir > 0 && wr > 0) printf ", %+.2f us wall per request at %s connections", 1e6 / ir - 1e6 / wr, '"$CONNECTIONS"'
    printf "\n" }'
exit 0
