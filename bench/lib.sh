# shellcheck shell=bash
# Shared steps of the server benchmarks: a Release build, an isolated stack of its own
# (own ports and folder), the server started on it, and wrk rates.
# Sourced by the bench scripts; informational only, never part of the test run.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build-bench}"
PORT="${PORT:-18089}"
DURATION="${DURATION:-10s}"
# The test flavour of the stack (its user may create databases), in a folder and on ports of its own.
export STACK_NAME=test STACK_DIR="${STACK_DIR:-$ROOT/.stack/bench}"
# Ports below 32768: the kernel hands out 32768-60999 to outgoing connections, which could take them.
export MYSQL_PORT="${MYSQL_PORT:-19306}" REDIS_PORT="${REDIS_PORT:-19379}" S3_PORT="${S3_PORT:-19569}"
export MYSQL_DB="${MYSQL_DB:-brimlet_bench}"
# The benchmarks send no mail: their stacks run without the mail sink.
export MAIL_SINK="${MAIL_SINK:-0}"

bench_build() {  # bench_build TARGET...
  mkdir -p "$BUILD"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLET_TESTS=OFF \
    -DBRIMLET_SANITIZE=OFF >"$BUILD/bench-cmake.log" 2>&1 &&
    ninja -C "$BUILD" -j"${NINJA_JOBS:-5}" "$@" >"$BUILD/bench-build.log" 2>&1
}

bench_stack_start() {
  BRIMLET_BIN="$BUILD/brimlet" bash "$ROOT/scripts/stack" start >"$BUILD/bench-stack.log" 2>&1 || return 1
  eval "$(bash "$ROOT/scripts/stack" env)"
}

bench_sql() {  # runs SQL from standard input on the bench database; arguments go to the client
  MYSQL_PWD=$MYSQL_PASSWORD mariadb --no-defaults --protocol=tcp -h "$MYSQL_HOST" \
    -P "$MYSQL_PORT" -u "$MYSQL_USER" "$@" "$MYSQL_DB"
}

# bench_server_start CONCURRENCY POOL: the server (SERVER_BIN, default this build) on the bench
# stack, on $PORT, access log off (warning level), with POOL database connections; LOOPS
# (default 0: one per core) sets its event loops, LOG_LEVEL (default warning) the logger's level
# and LOG_PATH (default: standard output into the server's log) its file. Every client of a
# benchmark comes from 127.0.0.1: the per-address connection bound and byte share are off.
# Each port has its own configuration and output file, so two servers can run side by side.
bench_server_start() {
  local config="$STACK_DIR/bench-config-$PORT.yaml" output="$BUILD/bench-server-$PORT.log"
  cat >"$config" <<CONFIG
server:
  address: "127.0.0.1:$PORT"
  loops: ${LOOPS:-0}
  maxInFlight: 4096
  maxInFlightPerAddress: 0  # every client of a benchmark comes from one address
  maxConnectionsPerAddress: 0
  queueBytesPerAddress: 67108864  # one address sends everything: the whole budget is its share
  drainDelay: 0            # no balancer in front: the benchmark's SIGTERM stops it at once
database:
  default:
    host: "$MYSQL_HOST"
    port: $MYSQL_PORT
    user: "$MYSQL_USER"
    password: "$MYSQL_PASSWORD"
    name: "$MYSQL_DB"
    poolSize: $2
redis:
  default:
    host: "$REDIS_HOST"
    port: $REDIS_PORT
    poolSize: $2
logger:
  level: ${LOG_LEVEL:-warning}
  path: "${LOG_PATH:-}"
permission:
  modelPath: "$ROOT/config/permission.conf"
jwt:
  secretKey: "bench-secret-key-0123456789abcdefghijk"
user:
  verifyCode: "123456"
mail:                      # the stack's mail sink when it has one (MAIL_SINK=1)
  from: "no-reply@bench.test"
  smtp:
    url: "${MAIL_URL:-}"
# Every benchmark client signs in from 127.0.0.1: the per-address limits are raised.
rateLimit:
  signIn:
    perAddress: 1000000
    failuresPerAccountAndAddress: 1000000
    failuresPerAccount: 1000000
  register:
    perAddress: 1000000
  reset:
    perAddress: 1000000
CONFIG
  APP_CONFIG="$config" "${SERVER_BIN:-$BUILD/brimlet}" >"$output" 2>&1 &
  SERVER=$!
  for _ in $(seq 200); do
    curl -fs "http://127.0.0.1:$PORT/readyz" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "bench: server did not become ready (see $output)"
  return 1
}

bench_cleanup() {
  [[ -n ${SERVER:-} ]] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
  bash "$ROOT/scripts/stack" stop >/dev/null 2>&1
}

# wrk_rate CONNECTIONS PATH [wrk args...]: requests per second
wrk_rate() {
  local connections=$1 path=$2
  shift 2
  wrk -t4 -c"$connections" -d"$DURATION" "$@" "http://127.0.0.1:$PORT$path" 2>/dev/null |
    awk '/^Requests\/sec:/ {print $2}'
}

ratio() {  # ratio LABEL NUMERATOR DENOMINATOR
  awk -v l="$1" -v a="$2" -v b="$3" 'BEGIN { if (b > 0) printf "%s: %.3f\n", l, a / b; else print l ": ?" }'
}
