#!/usr/bin/env bash
# The request path against what a user would run instead, in one run, on the peers' stack
# (the comparators in $PEERS, default ../shared/peers beside the checkout: see its README.md):
#  - the seven peer routes (version category book_list chapter_list chapter_detail user_info
#    purchase) through this checkout's Release server, through the Go peer (Gin + database/sql)
#    and as bare statements through Connector/C (dbceiling, "direct"), with the peers' wrk
#    scripts (envelope check, tokens, the purchase walk); with BASE_BIN an older binary too;
#  - ROUNDS alternated rounds of each after a warm-up of each; per route the median req/s, the
#    p99 of the median runs and the ratios server/Go, server/direct (and server/base);
#  - per request, from /proc over every timed run: CPU (utime+stime) of the servers and of the
#    Go peer, context switches of the servers (voluntary and not, summed over their threads);
#  - per request, in a short sample run of its own (probes slow the process, so never in the
#    timed rounds): system calls (perf tracepoint raw_syscalls:sys_enter, else strace -c) and
#    libc malloc calls (a perf uprobe, added once as probe_libc:malloc and left in place). The
#    perf window encloses the whole sample run of wrk, so the events are divided by the requests
#    wrk completed in it, also when the probe slows the server down;
#  - resident memory (VmRSS) of the servers during GET /category at WIDE connections and with
#    IDLE_CONNECTIONS idle ones (bench/idle_connections.py holds them);
#  - the goals beside the figures, each marked met or missed.
# Usage, from anywhere (about 15 minutes with the defaults, 5 with ROUNDS=1 DURATION=5, a third
# more with BASE_BIN):
#   bash bench/request_path.sh
#   ROUNDS=1 DURATION=5 ROUTES="version category" bash bench/request_path.sh
#   BASE_BIN=/tmp/base/brimlet bash bench/request_path.sh     # a before/after table as well
# Set-up, idempotent: the peers' stack (stack.sh up; stopped again at the end if this run
# started it, unless KEEP_STACK=1), the schema through this build (brimlet migrate), the dataset
# (seed.py, only when no bench_meta row is there), the Go peer and dbceiling (built when missing
# or older than their source), this checkout's Release brimlet in BUILD_DIR (build-bench).
# The servers run with the peers' database, Redis and JWT secret, logger at warning and no bound
# of connections or running requests per client address; any other APP_* setting in the
# environment reaches both; BASE_ENV="APP_X=1 APP_Y=2" gives the base server settings of its own.
# Env: PEERS  ROUTES (all seven)  ROUNDS (3)  DURATION (10, seconds)  WARMUP (5)  CONNECTIONS (64)
#      WRK_THREADS (4)  CEILING_THREADS (CONNECTIONS)  PURCHASE_USERS (max(256, CONNECTIONS))
#      SAMPLE_SECONDS (2)  WIDE (256)  IDLE_CONNECTIONS (10000)  SERVER_PORT (8300)
#      BASE_PORT (8301)  GO_PORT (8302)  BASE_BIN  BASE_ENV  JWT_SECRET  KEEP_STACK
#      BUILD_DIR (build-bench)  GOPEER_BIN, CEILING_BIN (/tmp/peers-scratch/gopeer, /dbceiling)
#      PEERS_SCRATCH (/tmp/peers-scratch)  PYTHON  NINJA_JOBS (5)  LIBC (for the malloc probe)
# Informational: always exits 0, and stops whatever it started on every way out. The output of
# every run and the servers' logs are kept in BUILD_DIR/request_path/SERVER_PORT/.
set -u
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
PEERS="$(cd "${PEERS:-$ROOT/../shared/peers}" 2>/dev/null && pwd)" || PEERS="${PEERS:-$ROOT/../shared/peers}"
BUILD="${BUILD_DIR:-$ROOT/build-bench}"
SERVER_PORT="${SERVER_PORT:-8300}"
WORK="$BUILD/request_path/$SERVER_PORT"  # runs on other ports keep to folders of their own
LOGS="$WORK/logs"
SCRATCH="${PEERS_SCRATCH:-/tmp/peers-scratch}"
ALL_ROUTES=(version category book_list chapter_list chapter_detail user_info purchase)
read -r -a ROUTE_LIST <<<"${ROUTES:-${ALL_ROUTES[*]}}"
ROUNDS="${ROUNDS:-3}"
DURATION="${DURATION:-10}"
DURATION="${DURATION%s}"
WARMUP="${WARMUP:-5}"
WARMUP="${WARMUP%s}"
CONNS="${CONNECTIONS:-64}"
WT="${WRK_THREADS:-4}"
((WT <= CONNS)) || WT=$CONNS
CT="${CEILING_THREADS:-$CONNS}"
PU="${PURCHASE_USERS:-256}"
((PU >= CONNS)) || PU=$CONNS
((PU >= CT)) || PU=$CT
SAMPLE="${SAMPLE_SECONDS:-2}"
WIDE="${WIDE:-256}"
IDLE="${IDLE_CONNECTIONS:-10000}"
BASE_PORT="${BASE_PORT:-8301}"
GO_PORT="${GO_PORT:-8302}"
BASE_BIN="${BASE_BIN:-}"
BASE_ENV="${BASE_ENV:-}"
GOPEER_BIN="${GOPEER_BIN:-$SCRATCH/gopeer}"
CEILING_BIN="${CEILING_BIN:-$SCRATCH/dbceiling}"
LIBC="${LIBC:-/lib/x86_64-linux-gnu/libc.so.6}"
export JWT_SECRET="${JWT_SECRET:-bench-secret-0123456789abcdefghijklmno}"
export PYTHONDONTWRITEBYTECODE=1
PY="${PYTHON:-}"
if [[ -z $PY ]]; then
  if [[ -x /usr/bin/python3 ]]; then PY=/usr/bin/python3; else PY=python3; fi
fi
TICK_US=$((1000000 / $(getconf CLK_TCK)))

say() { echo "request_path: $*"; }
note() { echo "request_path: note: $*"; }

# --- stopping everything this run started ------------------------------------------------------
SERVER_PID="" BASE_PID="" GO_PID="" HOLD_PID=""
MDB_STARTED=0 REDIS_STARTED=0
stop_pid() {  # stop_pid PID: SIGTERM, then wait up to 15 s for it to go
  local pid=$1
  [[ -n $pid ]] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid" 2>/dev/null
}
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  trap '' INT TERM HUP
  local job
  [[ -n $HOLD_PID ]] && kill "$HOLD_PID" 2>/dev/null
  for job in $(jobs -p); do
    [[ $job == "$SERVER_PID" || $job == "$BASE_PID" || $job == "$GO_PID" ]] || kill "$job" 2>/dev/null
  done
  stop_pid "$SERVER_PID"
  stop_pid "$BASE_PID"
  stop_pid "$GO_PID"
  if [[ ${KEEP_STACK:-0} != 1 ]]; then
    if ((MDB_STARTED && REDIS_STARTED)); then
      env -u MYSQL_HOST SCRATCH="$SCRATCH" "$PEERS/stack.sh" down >/dev/null 2>&1
    elif ((REDIS_STARTED)); then
      stop_pid "$(cat "$SCRATCH/redis/pid" 2>/dev/null)" && rm -f "$SCRATCH/redis/pid"
    elif ((MDB_STARTED)); then
      stop_pid "$(cat "$SCRATCH/mdb/pid" 2>/dev/null)"
    fi
  elif ((MDB_STARTED || REDIS_STARTED)); then
    say "the peers' stack stays up (KEEP_STACK=1): $PEERS/stack.sh down stops it"
  fi
  exit 0
}
trap cleanup EXIT
trap 'exit 0' INT TERM HUP

# run_waited CMD...: runs CMD in the background and waits for it, so a signal is handled at once
run_waited() {
  "$@" &
  wait "$!"
}

# --- tools ----------------------------------------------------------------------------------------
for tool in wrk curl mariadb mariadb-admin redis-cli cmake ninja; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    say "$tool is not installed (see $PEERS/README.md); skipped"
    exit 0
  fi
done
if [[ ! -x $PEERS/stack.sh || ! -d $PEERS/wrk ]]; then
  say "no peers at $PEERS (set PEERS); skipped"
  exit 0
fi
mkdir -p "$WORK" "$SCRATCH"
rm -rf "$LOGS"
mkdir -p "$LOGS"
for route in "${ROUTE_LIST[@]}"; do
  if [[ " ${ALL_ROUTES[*]} " != *" $route "* ]]; then
    say "unknown route $route (routes: ${ALL_ROUTES[*]}); skipped"
    exit 0
  fi
done
ulimit -n "$(ulimit -Hn)" 2>/dev/null
if ((IDLE + 64 > $(ulimit -n))); then
  note "open-file limit $(ulimit -n): $((IDLE)) idle connections lowered to $(($(ulimit -n) - 64))"
  IDLE=$(($(ulimit -n) - 64))
fi

if ! command -v perf >/dev/null 2>&1 && [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null 2>&1; then
  say "installing linux-perf"
  { apt-get install -y linux-perf || { apt-get update && apt-get install -y linux-perf; }; } \
    >"$WORK/apt.log" 2>&1 || note "linux-perf could not be installed (see $WORK/apt.log)"
fi
SYSCALLS_BY="" MALLOCS_BY="" SYSCALLS_WHY="" MALLOCS_WHY=""
if command -v perf >/dev/null 2>&1 &&
  perf stat -x, -o /dev/null -e raw_syscalls:sys_enter -- true >/dev/null 2>&1; then
  SYSCALLS_BY=perf
elif command -v strace >/dev/null 2>&1; then
  SYSCALLS_BY=strace
else
  SYSCALLS_WHY="neither the raw_syscalls tracepoint (perf) nor strace is available"
fi
if command -v perf >/dev/null 2>&1; then
  if ! perf probe -l 2>/dev/null | grep -q 'probe_libc:malloc'; then
    perf probe -x "$LIBC" --add malloc >"$WORK/perf-probe.log" 2>&1
  fi
  if perf stat -x, -o /dev/null -e probe_libc:malloc -- true >/dev/null 2>&1; then
    MALLOCS_BY=perf
  else
    MALLOCS_WHY="no uprobe probe_libc:malloc on $LIBC (see $WORK/perf-probe.log)"
  fi
else
  MALLOCS_WHY="perf is not installed"
fi

# --- the peers' stack, the schema, the dataset ----------------------------------------------------
eval "$("$PEERS/stack.sh" env)"
export MYSQL_HOST MYSQL_PORT MYSQL_USER MYSQL_PASSWORD MYSQL_DATABASE REDIS_PORT
mariadb-admin --no-defaults --socket="$SCRATCH/mdb/s.sock" -uroot ping >/dev/null 2>&1 || MDB_STARTED=1
redis-cli -p "$REDIS_PORT" ping >/dev/null 2>&1 || REDIS_STARTED=1
# (the mariadb client of stack.sh must not see MYSQL_HOST: it talks to the socket)
if ! env -u MYSQL_HOST SCRATCH="$SCRATCH" "$PEERS/stack.sh" up >"$WORK/stack.log" 2>&1; then
  say "the peers' stack did not start (see $WORK/stack.log); skipped"
  exit 0
fi
((MDB_STARTED || REDIS_STARTED)) && say "started the peers' stack (MariaDB $MYSQL_PORT, Redis $REDIS_PORT)"

sql() {
  MYSQL_PWD=$MYSQL_PASSWORD mariadb --no-defaults -h "$MYSQL_HOST" -P "$MYSQL_PORT" -u "$MYSQL_USER" \
    -N -B "$MYSQL_DATABASE" -e "$1"
}

say "building the Release server into $BUILD"
if ! { cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLET_TESTS=OFF \
  -DBRIMLET_SANITIZE=OFF >"$BUILD/bench-cmake.log" 2>&1 &&
  ninja -C "$BUILD" -j"${NINJA_JOBS:-5}" brimlet >"$BUILD/bench-build.log" 2>&1; }; then
  say "build failed (see $BUILD/bench-cmake.log / $BUILD/bench-build.log); skipped"
  exit 0
fi

# The settings of both servers, as the peers' sut.sh gives them, and no per-address bound.
cp "$ROOT/config/config.example.yaml" "$WORK/config.yaml"
export APP_CONFIG="$WORK/config.yaml"
export APP_JWT_SECRETKEY="$JWT_SECRET"
export APP_USER_VERIFYCODE=123456 APP_AUTHOR_DEFAULTPASSWORD=Bench123
export APP_ADS_AESKEY=bench-aes-key-16 APP_ADS_AESIV=bench-aes-iv--16
export APP_OSS_S3_KEY=bench APP_OSS_S3_SECRET=bench-s3-secret
export APP_DATABASE_DEFAULT_HOST=127.0.0.1 APP_DATABASE_DEFAULT_PORT="$MYSQL_PORT"
export APP_DATABASE_DEFAULT_USER="$MYSQL_USER" APP_DATABASE_DEFAULT_PASSWORD="$MYSQL_PASSWORD"
export APP_DATABASE_DEFAULT_NAME="$MYSQL_DATABASE"
export APP_REDIS_DEFAULT_HOST=127.0.0.1 APP_REDIS_DEFAULT_PORT="$REDIS_PORT"
export APP_LOGGER_LEVEL=warning APP_PERMISSION_MODELPATH="$ROOT/config/permission.conf"
# every client of a run comes from one address: no per-address bounds
export APP_SERVER_MAXCONNECTIONSPERADDRESS=0 APP_SERVER_MAXINFLIGHTPERADDRESS=0
export APP_SERVER_QUEUEBYTESPERADDRESS=67108864
cd "$WORK" || exit 0

if ! APP_LOGGER_PATH="$WORK/migrate.log" "$BUILD/brimlet" migrate --dir "$ROOT/db/migrations" \
  >"$WORK/migrate.stdout" 2>&1; then
  say "migrate failed (see $WORK/migrate.stdout, $WORK/migrate.log); skipped"
  exit 0
fi
META=$(sql "SELECT \`value\` FROM \`system\` WHERE \`key\`='bench_meta'" 2>/dev/null)
if [[ -z $META ]]; then
  say "seeding the peers' dataset (seed.py)"
  if ! "$PY" "$PEERS/seed.py" >"$WORK/seed.log" 2>&1; then
    say "seed.py failed (see $WORK/seed.log); skipped"
    exit 0
  fi
  META=$(sql "SELECT \`value\` FROM \`system\` WHERE \`key\`='bench_meta'")
fi
eval "$("$PY" -c 'import json,sys; m=json.loads(sys.argv[1]); print(" ".join("%s=%d" % (k.upper(), m[k]) for k in ("books","categories","readers","chapters_per_book","free_chapters")))' "$META")"
if [[ -z ${BOOKS:-} ]]; then
  say "the bench_meta row could not be read ($META); skipped"
  exit 0
fi
export BOOKS CATEGORIES CHAPTERS_PER_BOOK FREE_CHAPTERS WRK_THREADS=$WT WRK_DIR="$PEERS/wrk"
export TOKENS_FILE="$WORK/tokens.txt"
INFO_USERS=$((READERS < 1000 ? READERS : 1000))
SLICES=$((READERS / PU))

# --- the comparators ------------------------------------------------------------------------------
if [[ ! -x $GOPEER_BIN || $PEERS/go/main.go -nt $GOPEER_BIN ]]; then
  say "building the Go peer into $GOPEER_BIN"
  if "$PEERS/go/build.sh" "$GOPEER_BIN.$$" >"$WORK/gopeer-build.log" 2>&1; then
    mv -f "$GOPEER_BIN.$$" "$GOPEER_BIN"
  else
    rm -f "$GOPEER_BIN.$$"
    note "the Go peer did not build (see $WORK/gopeer-build.log); its columns stay empty"
  fi
fi
if [[ ! -x $CEILING_BIN || $PEERS/dbceiling/dbceiling.cpp -nt $CEILING_BIN ]]; then
  say "building dbceiling into $CEILING_BIN"
  if make -s -C "$PEERS/dbceiling" --no-print-directory dbceiling OUT="$CEILING_BIN.$$" \
    >"$WORK/dbceiling-build.log" 2>&1; then
    mv -f "$CEILING_BIN.$$" "$CEILING_BIN"
  else
    rm -f "$CEILING_BIN.$$"
    note "dbceiling did not build (see $WORK/dbceiling-build.log); its columns stay empty"
  fi
fi

port_free() {  # curl: 7 = nothing listens
  curl -s -o /dev/null -m 1 "http://127.0.0.1:$1/"
  [[ $? == 7 ]]
}

# start_server LABEL PORT BINARY [SETTING...]: sets STARTED to its pid ("" on failure)
start_server() {
  local label=$1 port=$2 bin=$3
  shift 3
  STARTED=""
  if ! port_free "$port"; then
    note "port $port already answers: $label not started (choose another port, e.g. ${label^^}_PORT)"
    return 1
  fi
  APP_SERVER_ADDRESS="127.0.0.1:$port" APP_LOGGER_PATH="$WORK/$label.log" \
    env "$@" "$bin" >"$WORK/$label.stdout" 2>&1 </dev/null &
  STARTED=$!
  for _ in $(seq 300); do
    curl -fs -m 1 "http://127.0.0.1:$port/readyz" >/dev/null 2>&1 && return 0
    kill -0 "$STARTED" 2>/dev/null || break
    sleep 0.1
  done
  note "$label did not become ready (see $WORK/$label.stdout, $WORK/$label.log)"
  stop_pid "$STARTED"
  STARTED=""
  return 1
}

start_server server "$SERVER_PORT" "$BUILD/brimlet" && SERVER_PID=$STARTED
if [[ -z $SERVER_PID ]]; then
  say "the server did not start; skipped"
  exit 0
fi
if [[ -n $BASE_BIN ]]; then
  read -r -a base_settings <<<"$BASE_ENV"
  start_server base "$BASE_PORT" "$BASE_BIN" "${base_settings[@]}" && BASE_PID=$STARTED
fi
if [[ -x $GOPEER_BIN ]]; then
  if port_free "$GO_PORT"; then
    PORT=$GO_PORT REDIS_HOST=127.0.0.1 LOG_LEVEL=warning "$GOPEER_BIN" >"$WORK/gopeer.log" 2>&1 </dev/null &
    GO_PID=$!
    for _ in $(seq 300); do
      curl -fs -m 1 "http://127.0.0.1:$GO_PORT/system/version" >/dev/null 2>&1 && break
      kill -0 "$GO_PID" 2>/dev/null || break
      sleep 0.1
    done
    if ! curl -fs -m 1 "http://127.0.0.1:$GO_PORT/system/version" >/dev/null 2>&1; then
      note "the Go peer did not answer (see $WORK/gopeer.log)"
      stop_pid "$GO_PID"
      GO_PID=""
    fi
  else
    note "port $GO_PORT already answers: the Go peer not started (GO_PORT=...)"
  fi
fi
[[ -x $CEILING_BIN ]] || CEILING_BIN=""

TARGETS=(server)
[[ -n $BASE_PID ]] && TARGETS+=(base)
[[ -n $GO_PID ]] && TARGETS+=(go)
[[ -n $CEILING_BIN ]] && TARGETS+=(direct)
declare -A PORT_OF=([server]=$SERVER_PORT [base]=$BASE_PORT [go]=$GO_PORT)
declare -A PID_OF=([server]=$SERVER_PID [base]=$BASE_PID [go]=$GO_PID)

# --- measuring --------------------------------------------------------------------------------------
ticks() {  # utime+stime of a process in clock ticks
  sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | awk '{t = $12 + $13} END {print t + 0}'
}
switches() {  # "voluntary nonvoluntary" context switches summed over a process's threads
  cat "/proc/$1"/task/*/status 2>/dev/null |
    awk '$1 == "voluntary_ctxt_switches:" {v += $2} $1 == "nonvoluntary_ctxt_switches:" {n += $2}
      END {print v + 0, n + 0}'
}
memory_kb() {  # memory_kb PID FIELD (VmRSS, VmHWM)
  awk -v f="$2:" '$1 == f {v = $2} END {print v + 0}' "/proc/$1/status" 2>/dev/null
}
children_ms() {  # sets CHILD_MS: CPU of the waited-for children of this shell so far, in ms
  times >"$WORK/times.txt"  # (here: a subshell, as in a pipe, has no children of its own)
  CHILD_MS=$(awk 'NR == 2 { n = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); n += p[1] * 60000 + p[2] * 1000 } printf "%d", n }' "$WORK/times.txt")
}
mb() { awk -v k="${1:-0}" 'BEGIN { printf "%.1f", k / 1024 }'; }
to_ms() {  # wrk's latency text (850.00us, 1.23ms, 2.00s) in ms
  awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n += 0;
    else if (v ~ /m$/) n *= 60000; else if (v ~ /s$/) n *= 1000; printf "%.3f", n }'
}

# The purchase walk: every run (preflights and warm-ups too) takes the next slice of readers and
# its epoch from the counter bench_purchase_runs, as the peers' compare.sh does (counted in one
# statement, so runs of several people on the shared stack never share a slice).
next_purchase_slice() {
  local r
  ((SLICES >= 1)) || { note "$READERS readers < PURCHASE_USERS $PU"; return 1; }
  r=$(sql "UPDATE \`system\` SET \`value\`=LAST_INSERT_ID(CAST(\`value\` AS UNSIGNED)+1)
    WHERE \`key\`='bench_purchase_runs'; SELECT IF(ROW_COUNT()=1, CAST(LAST_INSERT_ID() AS SIGNED)-1, '')")
  [[ $r =~ ^[0-9]+$ ]] || { note "no bench_purchase_runs row: reload the dataset with seed.py"; return 1; }
  PURCHASE_RUN=$r
  U0=$(((r % SLICES) * PU + 1)) U1=$(((r % SLICES) * PU + PU)) EPOCH=$((r / SLICES))
  export EPOCH
  "$PY" "$PEERS/mktoken.py" --range "$U0" "$U1" >"$TOKENS_FILE"
}

route_path() {
  case $1 in
    version) echo "GET /system/version" ;;
    category) echo "GET /category" ;;
    book_list) echo "GET /book/app/list?categoryId&isLatest=1&page&size=20" ;;
    chapter_list) echo "GET /chapter/app/list?bookId" ;;
    chapter_detail) echo "GET /chapter/app/detail?id (free)" ;;
    user_info) echo "GET /user/info (token)" ;;
    purchase) echo "POST /chapter/app/purchase" ;;
  esac
}

# preflight TARGET: one request first, so a broken target is seen at once
preflight() {
  local url="http://127.0.0.1:${PORT_OF[$1]}" body token
  case $ROUTE in
    purchase)
      next_purchase_slice || return 1
      token=$(head -1 "$TOKENS_FILE" | cut -d' ' -f2)
      body=$(curl -sS -m 5 -X POST "$url/chapter/app/purchase" -H "Authorization: Bearer $token" \
        -H 'Content-Type: application/json' -d "{\"id\":$CHAPTERS_PER_BOOK}" 2>&1) ;;
    user_info)
      body=$(curl -sS -m 5 "$url/user/info" -H "Authorization: Bearer $(head -1 "$TOKENS_FILE" | cut -d' ' -f2)" 2>&1) ;;
    version) body=$(curl -sS -m 5 "$url/system/version" 2>&1) ;;
    category) body=$(curl -sS -m 5 "$url/category" 2>&1) ;;
    book_list) body=$(curl -sS -m 5 "$url/book/app/list?categoryId=1&isLatest=1&page=1&size=20" 2>&1) ;;
    chapter_list) body=$(curl -sS -m 5 "$url/chapter/app/list?bookId=1" 2>&1) ;;
    chapter_detail) body=$(curl -sS -m 5 "$url/chapter/app/detail?id=1" 2>&1) ;;
  esac
  if [[ ! $body =~ ^[[:space:]]*\{[[:space:]]*\"code\"[[:space:]]*:[[:space:]]*0[[:space:]]*[,}] ]]; then
    note "$ROUTE: $1 answers ${body:0:200}; left out of this route"
    return 1
  fi
}

# wrk_run LABEL PORT SECONDS CONNECTIONS: one wrk run of the route's script; sets W_RPS W_REQ
# W_P50 W_P99 W_WRK (wrk's CPU as a share of its threads, %) W_NOTE
wrk_run() {
  local label=$1 port=$2 secs=$3 conns=$4 log c0 c1 threads=$WT errs non2xx sock
  W_RPS=0 W_REQ=0 W_P50=0 W_P99=0 W_WRK=0 W_NOTE=""
  if [[ $ROUTE == purchase ]]; then next_purchase_slice || return 1; fi
  ((threads <= conns)) || threads=$conns
  log="$LOGS/$ROUTE-$label-$(date +%H%M%S%N).log"
  children_ms
  c0=$CHILD_MS
  WRK_THREADS=$threads run_waited wrk -t"$threads" -c"$conns" -d"${secs}s" --timeout 10s --latency \
    -s "$PEERS/wrk/$ROUTE.lua" "http://127.0.0.1:$port" >"$log" 2>&1
  children_ms
  c1=$CHILD_MS
  W_RPS=$(awk '/^Requests\/sec:/ {print $2}' "$log")
  W_REQ=$(awk '/ requests in / {print $1}' "$log")
  W_P50=$(to_ms "$(awk '$1 == "50%" {print $2}' "$log")")
  W_P99=$(to_ms "$(awk '$1 == "99%" {print $2}' "$log")")
  W_WRK=$(awk -v c=$((c1 - c0)) -v s="$secs" -v t="$threads" 'BEGIN { printf "%.0f", c / (s * t * 10) }')
  errs=$(sed -n 's/^envelope_errors=//p' "$log")
  non2xx=$(awk -F': *' '/Non-2xx/ {print $2}' "$log")
  sock=$(sed -n 's/^ *Socket errors: //p' "$log")
  [[ -z $errs || $errs == 0 ]] || W_NOTE+=" envelope_errors=$errs($(sed -n 's/^first_error=//p' "$log" | cut -c1-80))"
  [[ -z $non2xx ]] || W_NOTE+=" non2xx=$non2xx"
  [[ -z $sock ]] || W_NOTE+=" socket_errors($sock)"
  if [[ -z $W_RPS ]]; then
    W_RPS=0 W_REQ=0
    W_NOTE+=" wrk failed (see $log)"
  fi
}

# ceiling_run SECONDS: dbceiling with the route's statements; sets W_RPS W_P50 W_P99 W_NOTE
ceiling_run() {
  local secs=$1 extra=() log out
  W_RPS=0 W_REQ=0 W_P50=0 W_P99=0 W_WRK=0 W_NOTE=""
  if [[ $ROUTE == purchase ]]; then
    next_purchase_slice || return 1
    extra=(--users "$U0-$U1" --epoch "$EPOCH")
  fi
  [[ $ROUTE != user_info ]] || extra=(--users "1-$INFO_USERS")
  log="$LOGS/$ROUTE-direct-$(date +%H%M%S%N).log"
  run_waited "$CEILING_BIN" "$ROUTE" -t "$CT" -d "$secs" "${extra[@]}" >"$log" 2>&1
  out=$(grep '^dbceiling ' "$log")
  if [[ -z $out ]]; then
    W_NOTE=" dbceiling failed: $(head -c 200 "$log")"
    return 1
  fi
  field() { [[ $out =~ (^| )$1=([^ ]*) ]] && echo "${BASH_REMATCH[2]}"; }
  W_RPS=$(field rps) W_REQ=$(field requests) W_P50=$(field p50_ms) W_P99=$(field p99_ms)
  [[ $(field errors) == 0 ]] || W_NOTE=" errors=$(field errors) ($(grep -m1 'first error' "$log" | cut -c1-120))"
}

# timed_run TARGET SECONDS: one run against a target; sets W_* and, for the servers and the Go
# peer, M_CPU (us of CPU per request), M_VOL / M_NVOL (context switches per request)
timed_run() {
  local target=$1 secs=$2 pid t0 t1 v0 n0 v1 n1
  M_CPU="-" M_VOL="-" M_NVOL="-"
  if [[ $target == direct ]]; then
    ceiling_run "$secs"
    return
  fi
  pid=${PID_OF[$target]}
  t0=$(ticks "$pid")
  read -r v0 n0 < <(switches "$pid")
  wrk_run "$target" "${PORT_OF[$target]}" "$secs" "$CONNS" || return 1
  t1=$(ticks "$pid")
  read -r v1 n1 < <(switches "$pid")
  ((W_REQ > 0)) || return 0
  M_CPU=$(awk -v t=$((t1 - t0)) -v n="$W_REQ" -v us="$TICK_US" 'BEGIN { printf "%.1f", t * us / n }')
  if [[ $target != go ]]; then
    M_VOL=$(awk -v d=$((v1 - v0)) -v n="$W_REQ" 'BEGIN { printf "%.3f", d / n }')
    M_NVOL=$(awk -v d=$((n1 - n0)) -v n="$W_REQ" 'BEGIN { printf "%.3f", d / n }')
  fi
}

# sample_run TARGET KIND (syscalls|mallocs): sets S_OUT to the events per request, or "-"
sample_run() {
  local target=$1 kind=$2 pid file count="" tool window probe
  S_OUT="-" S_NOTE=""
  pid=${PID_OF[$target]}
  file="$LOGS/$ROUTE-$target-$kind-$(date +%H%M%S%N).txt"
  tool=$SYSCALLS_BY
  [[ $kind == syscalls ]] || tool=$MALLOCS_BY
  window=$(awk -v s="$SAMPLE" 'BEGIN { printf "%.1f", s + 0.6 }')
  case $kind-$tool in
    syscalls-perf) perf stat -x, -o "$file" -e raw_syscalls:sys_enter -p "$pid" -- sleep "$window" >/dev/null 2>&1 & ;;
    syscalls-strace) timeout -s INT "$window" strace -c -f -p "$pid" -o "$file" >/dev/null 2>&1 & ;;
    mallocs-perf) perf stat -x, -o "$file" -e probe_libc:malloc -p "$pid" -- sleep "$window" >/dev/null 2>&1 & ;;
    *) return ;;
  esac
  probe=$!
  sleep 0.3
  wrk_run "$target-$kind" "${PORT_OF[$target]}" "$SAMPLE" "$CONNS"
  wait "$probe"
  case $tool in
    perf) count=$(awk -F, 'NF > 2 && $1 ~ /^[0-9]+$/ {print $1; exit}' "$file") ;;
    strace) count=$(awk '$NF == "total" {print $4}' "$file") ;;
  esac
  if [[ -n $count && ${W_REQ:-0} != 0 ]]; then
    S_OUT=$(awk -v c="$count" -v n="$W_REQ" 'BEGIN { printf "%.2f", c / n }')
  fi
  S_NOTE=$W_NOTE
}

median() {  # median of the numbers among the arguments ("-" left out); "-" when there are none
  printf '%s\n' "$@" | awk '$1 ~ /^[0-9.]+$/ {print $1}' | sort -g |
    awk '{v[NR] = $1} END { if (!NR) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
      else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
fmt() {  # fmt DECIMALS VALUE: the number to that many places; anything else as it is
  awk -v d="$1" -v v="$2" 'BEGIN { if (v ~ /^[0-9.]+$/) printf "%.*f", d, v; else printf "%s", v }'
}
ratio() {  # ratio A B: A/B to two places, "-" when either is missing
  awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9.]+$/ && b ~ /^[0-9.]+$/ && b > 0) printf "%.2f", a / b; else print "-" }'
}

# --- the routes -------------------------------------------------------------------------------------
declare -A RPS P99 CPU VOL NVOL SYSC MALL FLAW
echo
echo "Request path against the peers: $CONNS connections, wrk -t$WT, $ROUNDS alternated round(s) of ${DURATION} s after ${WARMUP} s warm-ups, dbceiling -t $CT"
echo "server $BUILD/brimlet on $SERVER_PORT${BASE_PID:+, base $BASE_BIN on $BASE_PORT}${GO_PID:+, Go peer on $GO_PORT}; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for ROUTE in "${ROUTE_LIST[@]}"; do
  echo
  echo "== $ROUTE: $(route_path "$ROUTE")"
  [[ $ROUTE != user_info ]] || "$PY" "$PEERS/mktoken.py" --range 1 "$INFO_USERS" >"$TOKENS_FILE"
  here=()
  for target in "${TARGETS[@]}"; do
    if [[ $target == direct ]] || preflight "$target"; then here+=("$target"); fi
  done
  if ((WARMUP > 0)); then
    for target in "${here[@]}"; do timed_run "$target" "$WARMUP" >/dev/null; done
  fi
  declare -A runs_rps=() runs_p99=() runs_cpu=() runs_vol=() runs_nvol=()
  for round in $(seq "$ROUNDS"); do
    for target in "${here[@]}"; do
      timed_run "$target" "$DURATION"
      # a failed run (no rate) counts in no median; a run with wrong answers is flagged
      if [[ $W_RPS =~ ^[0-9.]+$ ]] && awk -v r="$W_RPS" 'BEGIN { exit !(r > 0) }'; then
        runs_rps[$target]+="$W_RPS "
        runs_p99[$target]+="$W_RPS:$W_P99 "
        runs_cpu[$target]+="$M_CPU " runs_vol[$target]+="$M_VOL " runs_nvol[$target]+="$M_NVOL "
      fi
      [[ -z $W_NOTE ]] || FLAW[$ROUTE,$target]="!"
      info=""
      [[ $M_CPU == - ]] || info=" cpu $M_CPU us/req"
      [[ $M_VOL == - ]] || info+=" cs $M_VOL+$M_NVOL/req"
      [[ $target == direct ]] || info+=" wrk ${W_WRK}%"
      printf '  round %d  %-7s %10.1f req/s  p50 %7.3f ms  p99 %7.3f ms %s%s\n' "$round" "$target" \
        "$W_RPS" "$W_P50" "$W_P99" "$info" "$W_NOTE"
    done
  done
  for target in "${here[@]}"; do
    # shellcheck disable=SC2086 # the lists are space-separated numbers
    RPS[$ROUTE,$target]=$(fmt 1 "$(median ${runs_rps[$target]:-})")
    # p99 of the median run: the runs ordered by rate, the middle one (the lower of two)
    # shellcheck disable=SC2086
    P99[$ROUTE,$target]=$(printf '%s\n' ${runs_p99[$target]:-} | awk -F: 'NF == 2' | sort -t: -k1,1g |
      awk -F: '{v[NR] = $2} END { print (NR ? v[int((NR + 1) / 2)] : "-") }')
    # shellcheck disable=SC2086
    CPU[$ROUTE,$target]=$(fmt 1 "$(median ${runs_cpu[$target]:-})")
    # shellcheck disable=SC2086
    VOL[$ROUTE,$target]=$(fmt 3 "$(median ${runs_vol[$target]:-})")
    # shellcheck disable=SC2086
    NVOL[$ROUTE,$target]=$(fmt 3 "$(median ${runs_nvol[$target]:-})")
  done
  for target in server base; do
    [[ " ${here[*]} " == *" $target "* ]] || continue
    sample_run "$target" syscalls
    SYSC[$ROUTE,$target]=$S_OUT
    notes=$S_NOTE
    sample_run "$target" mallocs
    MALL[$ROUTE,$target]=$S_OUT
    notes+=$S_NOTE
    printf '  sample   %-7s syscalls %s/req (%s)  mallocs %s/req (%s)%s\n' "$target" \
      "${SYSC[$ROUTE,$target]}" "${SYSCALLS_BY:-$SYSCALLS_WHY}" "${MALL[$ROUTE,$target]}" \
      "${MALLOCS_BY:+uprobe}${MALLOCS_WHY}" "$notes"
  done
  line="  median  "
  for target in "${here[@]}"; do line+=" $target ${RPS[$ROUTE,$target]}${FLAW[$ROUTE,$target]:-}"; done
  line+="  | p99 of the median runs:"
  for target in "${here[@]}"; do line+=" $target ${P99[$ROUTE,$target]} ms"; done
  echo "$line"
  line="  ratios   server/go $(ratio "${RPS[$ROUTE,server]:-}" "${RPS[$ROUTE,go]:-}")"
  line+="  server/direct $(ratio "${RPS[$ROUTE,server]:-}" "${RPS[$ROUTE,direct]:-}")"
  [[ -z $BASE_BIN ]] || line+="  server/base $(ratio "${RPS[$ROUTE,server]:-}" "${RPS[$ROUTE,base]:-}")"
  echo "$line"
  [[ $ROUTE != purchase ]] || echo "  (bench_purchase_runs now ${PURCHASE_RUN:-?}; after about 234 runs without re-seeding the walk repeats)"
done

# --- resident memory ---------------------------------------------------------------------------------
declare -A RSS_IDLE RSS_WIDE RSS_HELD
for target in server base; do
  pid=${PID_OF[$target]:-}
  [[ -n $pid ]] || continue
  port=${PORT_OF[$target]}
  RSS_IDLE[$target]=$(memory_kb "$pid" VmRSS)
  secs=$((DURATION > 2 ? DURATION : 2))
  log="$LOGS/category-$target-wide.log"
  WRK_THREADS=$WT wrk -t"$WT" -c"$WIDE" -d"${secs}s" --timeout 10s -s "$PEERS/wrk/category.lua" \
    "http://127.0.0.1:$port" >"$log" 2>&1 &
  load=$!
  sleep $((secs - 1))
  RSS_WIDE[$target]=$(memory_kb "$pid" VmRSS)
  wait "$load"
  wide_rate=$(awk '/^Requests\/sec:/ {print $2}' "$log")
  wide_note=$(awk -F': *' '/Non-2xx|Socket errors/ {printf " %s: %s", $1, $2}' "$log")
  sleep 1
  hold="$LOGS/idle-$target.txt"
  "$PY" "$ROOT/bench/idle_connections.py" 127.0.0.1 "$port" "$IDLE" >"$hold" 2>&1 </dev/null &
  HOLD_PID=$!
  for _ in $(seq 1800); do
    grep -q '^open ' "$hold" 2>/dev/null && break
    kill -0 "$HOLD_PID" 2>/dev/null || break
    sleep 0.1
  done
  sleep 2
  RSS_HELD[$target]=$(memory_kb "$pid" VmRSS)
  held=$(find "/proc/$pid/fd" -lname 'socket:*' 2>/dev/null | wc -l)
  kill -USR1 "$HOLD_PID" 2>/dev/null
  for _ in $(seq 600); do kill -0 "$HOLD_PID" 2>/dev/null || break; sleep 0.1; done
  wait "$HOLD_PID" 2>/dev/null
  HOLD_PID=""
  opened=$(grep -m1 '^open ' "$hold")
  alive=$(grep -m1 '^alive ' "$hold")
  echo
  echo "$target memory (VmRSS): $(mb "${RSS_IDLE[$target]}") MB idle after the routes;" \
    "$(mb "${RSS_WIDE[$target]}") MB during GET /category at $WIDE connections (${wide_rate:-?} req/s$wide_note);" \
    "$(mb "${RSS_HELD[$target]}") MB with $IDLE idle connections (client: ${opened:-no answer, see $hold}," \
    "${alive:-?} at the end; the server held $held sockets)"
  [[ -n ${opened:-} ]] || RSS_HELD[$target]=""
done

# --- the table and the goals -----------------------------------------------------------------------
echo
echo "Summary (medians; req/s; p99 of the median runs in ms; per request: CPU in us, context switches voluntary+involuntary, system calls, mallocs)"
header=$(printf '%-15s %9s' route server)
[[ -z $BASE_BIN ]] || header+=$(printf ' %9s' base)
header+=$(printf ' %9s %9s %7s %7s' go direct srv/go srv/dir)
[[ -z $BASE_BIN ]] || header+=$(printf ' %8s' srv/base)
header+=$(printf ' %8s %8s %7s %7s %12s %8s %8s' p99:srv p99:go cpu:srv cpu:go cs:srv sys:srv mal:srv)
[[ -z $BASE_BIN ]] || header+=$(printf ' %8s %12s %8s %8s' cpu:base cs:base sys:base mal:base)
echo "$header"
for ROUTE in "${ROUTE_LIST[@]}"; do
  r=$ROUTE
  row=$(printf '%-15s %9s' "$r" "${RPS[$r,server]:--}${FLAW[$r,server]:-}")
  [[ -z $BASE_BIN ]] || row+=$(printf ' %9s' "${RPS[$r,base]:--}${FLAW[$r,base]:-}")
  row+=$(printf ' %9s %9s %7s %7s' "${RPS[$r,go]:--}${FLAW[$r,go]:-}" "${RPS[$r,direct]:--}${FLAW[$r,direct]:-}" \
    "$(ratio "${RPS[$r,server]:-}" "${RPS[$r,go]:-}")" "$(ratio "${RPS[$r,server]:-}" "${RPS[$r,direct]:-}")")
  [[ -z $BASE_BIN ]] || row+=$(printf ' %8s' "$(ratio "${RPS[$r,server]:-}" "${RPS[$r,base]:-}")")
  row+=$(printf ' %8s %8s %7s %7s %12s %8s %8s' "${P99[$r,server]:--}" "${P99[$r,go]:--}" \
    "${CPU[$r,server]:--}" "${CPU[$r,go]:--}" "${VOL[$r,server]:--}+${NVOL[$r,server]:--}" \
    "${SYSC[$r,server]:--}" "${MALL[$r,server]:--}")
  [[ -z $BASE_BIN ]] || row+=$(printf ' %8s %12s %8s %8s' "${CPU[$r,base]:--}" \
    "${VOL[$r,base]:--}+${NVOL[$r,base]:--}" "${SYSC[$r,base]:--}" "${MALL[$r,base]:--}")
  echo "$row"
done

# goal LABEL FIGURE OP BOUND UNIT: one line, "met" / "missed" / "n/a" (figure not measured)
goal() {
  local verdict
  verdict=$(awk -v f="$2" -v op="$3" -v b="$4" 'BEGIN {
    if (f !~ /^[0-9.]+$/ || b !~ /^[0-9.]+$/) { print "n/a"; exit }
    ok = (op == ">=") ? f >= b : (op == "<=") ? f <= b : f < b
    print (ok ? "met" : "missed") }')
  printf '  %-52s %10s %-4s %s\n' "$1 $3 $4$5" "$2$5" "" "$verdict"
}
echo
echo "Goals (this server)"
for r in "${ROUTE_LIST[@]}"; do
  case $r in
    version | category | user_info | chapter_detail) want=2 ;;
    *) want=1.5 ;;
  esac
  goal "$r: server/go" "$(ratio "${RPS[$r,server]:-}" "${RPS[$r,go]:-}")" ">=" "$want" ""
  goal "$r: p99 (ms), Go's" "${P99[$r,server]:--}" "<=" "${P99[$r,go]:--}" ""
  case $r in
    version) goal "$r: CPU per request (us)" "${CPU[$r,server]:--}" "<=" 50 "" ;;
    category) goal "$r: CPU per request (us)" "${CPU[$r,server]:--}" "<=" 80 "" ;;
  esac
  cs=$(awk -v v="${VOL[$r,server]:--}" -v n="${NVOL[$r,server]:--}" 'BEGIN {
    if (v ~ /^[0-9.]+$/ && n ~ /^[0-9.]+$/) printf "%.3f", v + n; else print "-" }')
  goal "$r: context switches per request" "$cs" "<=" 0.5 ""
done
rss_wide=${RSS_WIDE[server]:-} rss_held=${RSS_HELD[server]:-}
goal "RSS at $WIDE connections (MB)" "${rss_wide:+$(mb "$rss_wide")}" "<" 64 ""
goal "RSS with $IDLE idle connections (MB)" "${rss_held:+$(mb "$rss_held")}" "<" 200 ""
[[ -z ${FLAW[*]} ]] || echo "(!: some run of that column had wrong answers, errors or a failure; see its round lines)"
echo "(wrk's own CPU share is shown per run: near 100 % wrk, not the server, is the limit; raise WRK_THREADS)"
echo "runs' output: ${LOGS#"$ROOT"/}"
exit 0
