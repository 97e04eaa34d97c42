#!/usr/bin/env bash
# Throughput of the HTTP frame: the whole chain (language, envelope, CORS, binding, a trivial
# controller) against a bare route of the same transport, with wrk -t4 -c64 -d10s each.
# Goal: the chain costs at most 10 % of the bare rate. Informational: always exits 0.
set -u
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build-bench}"
PORT="${PORT:-18088}"
DURATION="${DURATION:-10s}"

if ! command -v wrk >/dev/null 2>&1; then
  echo "http_bench: wrk is not installed; skipped"
  exit 0
fi
mkdir -p "$BUILD"
LOGS="$BUILD/http_bench"
if ! { cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLET_TESTS=OFF \
         -DBRIMLET_SANITIZE=OFF >"$LOGS.cmake.log" 2>&1 &&
       ninja -C "$BUILD" bench_server >"$LOGS.build.log" 2>&1; }; then
  echo "http_bench: build failed (see $LOGS.cmake.log / $LOGS.build.log); skipped"
  exit 0
fi

"$BUILD/bench/bench_server" "$PORT" 0 >"$LOGS.server.log" 2>&1 &
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null; wait "$SERVER" 2>/dev/null' EXIT
for _ in $(seq 100); do
  grep -q "listening" "$LOGS.server.log" 2>/dev/null && break
  sleep 0.1
done

rate() {  # requests per second that wrk reports for one URL
  wrk -t4 -c64 -d"$DURATION" "http://127.0.0.1:$PORT$1" 2>/dev/null |
    awk '/^Requests\/sec:/ {print $2}'
}
BARE="$(rate /bare)"
CHAIN="$(rate '/chain?name=wrk&page=2')"
echo "bare  route: ${BARE:-?} requests/s"
echo "chain route: ${CHAIN:-?} requests/s"
if [ -n "${BARE:-}" ] && [ -n "${CHAIN:-}" ]; then
  awk -v b="$BARE" -v c="$CHAIN" 'BEGIN {
    ratio = c / b; cost = (1 - ratio) * 100
    printf "chain/bare: %.3f (chain costs %.1f %% of the bare rate; goal <= 10 %%)\n", ratio, cost }'
fi
exit 0
