#!/usr/bin/env bash
# The server against the database's own ceiling: GET /category (size 20) and GET
# /system/version through the whole server, and the same statements run directly through
# Connector/C at the same concurrency, in one run. Goal: the server reaches at least 0.85 of
# the direct rate. Informational: always exits 0.
set -u
source "$(dirname "$0")/lib.sh"
CONCURRENCY="${CONCURRENCY:-32}"
trap bench_cleanup EXIT

bench_build brimlet bench_db_direct || { echo "db_bench: build failed ($BUILD/bench-build.log)"; exit 0; }
bench_stack_start || { echo "db_bench: stack failed ($BUILD/bench-stack.log)"; exit 0; }
{
  echo "DELETE FROM categories; DELETE FROM \`system\`;"
  echo "INSERT INTO \`system\` (\`key\`, \`value\`) VALUES ('version', '{\"ios\":{\"version\":\"1.0.0\"},\"android\":{\"version\":\"1.0.0\"}}');"
  for i in $(seq 40); do
    echo "INSERT INTO categories (name, channel, created_at, updated_at) VALUES ('分类$i', $((i % 2 + 1)), UTC_TIMESTAMP(), UTC_TIMESTAMP());"
  done
} | bench_sql
bench_server_start "$CONCURRENCY" "$CONCURRENCY" || exit 0

SECONDS_RUN="${DURATION%s}"
for route in category version; do
  if [[ $route == category ]]; then path="/category?size=20"; else path="/system/version"; fi
  server=$(wrk_rate "$CONCURRENCY" "$path")
  direct=$("$BUILD/bench/bench_db_direct" "$route" "$CONCURRENCY" "$SECONDS_RUN")
  echo "GET $path: server ${server:-?} requests/s, direct Connector/C ${direct:-?} statement groups/s (concurrency $CONCURRENCY)"
  ratio "  server/direct (goal >= 0.85)" "${server:-0}" "${direct:-0}"
done
exit 0
