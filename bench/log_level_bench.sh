#!/usr/bin/env bash
# What the access log costs: GET /system/version through the same binary at logger level info
# (two lines per request: the access line and the guest's authentication line, written to a
# file) and at warning (none), side by side on the bench stack, ROUNDS alternated wrk runs each.
# Goal: the rate at info within 10 % of the rate at warning. With BASE_BIN an older binary is
# measured the same way in the same rounds, for a before/after table.
# Env: ROUNDS (3), DURATION (10s), CONNECTIONS (64), LOOPS (0: one per core), BASE_BIN,
#      PORT (18089; the servers take PORT..PORT+3), the bench stack's ports (bench/lib.sh).
# Informational: always exits 0.
set -u
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/lib.sh
source "$ROOT/bench/lib.sh"
ROUNDS="${ROUNDS:-3}"
DURATION="${DURATION:-10s}"
CONNECTIONS="${CONNECTIONS:-64}"
BASE_PORT=$PORT

say() { echo "log_level_bench: $*"; }
if ! command -v wrk >/dev/null 2>&1; then
  say "wrk is not installed; skipped"
  exit 0
fi
bench_build brimlet || { say "build failed (see $BUILD/bench-build.log); skipped"; exit 0; }
bench_stack_start || { say "the bench stack did not start (see $BUILD/bench-stack.log); skipped"; exit 0; }

SERVERS=()
cleanup() {
  for pid in "${SERVERS[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  bench_cleanup
}
trap cleanup EXIT

# name port level binary
declare -A PORT_OF
start() {
  PORT=$2 LOG_LEVEL=$3 LOG_PATH="$BUILD/log-level-$2.log" SERVER_BIN=$4 bench_server_start 0 64 ||
    exit 0
  SERVERS+=("$SERVER")
  PORT_OF[$1]=$2
}
start this-info "$BASE_PORT" info "$BUILD/brimlet"
start this-warning $((BASE_PORT + 1)) warning "$BUILD/brimlet"
NAMES=(this-info this-warning)
if [[ -n ${BASE_BIN:-} ]]; then
  start base-info $((BASE_PORT + 2)) info "$BASE_BIN"
  start base-warning $((BASE_PORT + 3)) warning "$BASE_BIN"
  NAMES+=(base-info base-warning)
fi

declare -A RATES
for name in "${NAMES[@]}"; do PORT=${PORT_OF[$name]} wrk_rate "$CONNECTIONS" /system/version >/dev/null; done
for round in $(seq "$ROUNDS"); do
  for name in "${NAMES[@]}"; do
    rate=$(PORT=${PORT_OF[$name]} wrk_rate "$CONNECTIONS" /system/version)
    RATES[$name]+="${rate:-0} "
    say "round $round $name: ${rate:-?} requests/s"
  done
done
median() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "| binary | info (req/s) | warning (req/s) | info / warning |"
echo "|---|---|---|---|"
for who in this base; do
  [[ -n ${PORT_OF[$who-info]:-} ]] || continue
  info=$(median "${RATES[$who-info]}")
  warning=$(median "${RATES[$who-warning]}")
  awk -v w="$who" -v i="$info" -v r="$warning" 'BEGIN { printf "| %s | %.0f | %.0f | %.3f |\n", w, i, r, (r > 0 ? i / r : 0) }'
done
echo "load: $(uptime)"
