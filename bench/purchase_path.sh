#!/usr/bin/env bash
# POST /chapter/app/purchase through the whole server against the same work run directly
# through Connector/C (bench_db_direct purchase) at the same concurrency, on a Release build and
# a stack of its own. Each connection is a reader of its own buying locked chapters it has not
# bought yet (price 1), one after another, as a real load would; the server side runs wrk with
# one thread per connection (bench/purchase.lua), so readers never share a connection.
# Medians of ROUNDS (3) alternated rounds of DURATION (3s) at CONNECTIONS (32).
# Goal: server/direct >= 0.85. Informational: always exits 0.
set -u
DURATION="${DURATION:-3s}"
source "$(dirname "$0")/lib.sh"
ROUNDS="${ROUNDS:-3}"
CONNECTIONS="${CONNECTIONS:-32}"
WORKERS="${WORKERS:-64}"
POOL="${POOL:-64}"
PER="${PER:-3000}"   # chapters per reader and run: more than one connection buys in DURATION
SECONDS_RUN="${DURATION%s}"
WORK="$BUILD/purchase_path"
trap bench_cleanup EXIT

if ! command -v wrk >/dev/null 2>&1; then
  echo "purchase_path: wrk is not installed; skipped"
  exit 0
fi
bench_build brimlet bench_db_direct || { echo "purchase_path: build failed ($BUILD/bench-build.log)"; exit 0; }
bench_stack_start || { echo "purchase_path: stack failed ($BUILD/bench-stack.log)"; exit 0; }
bench_server_start "$WORKERS" "$POOL" || exit 0
mkdir -p "$WORK"

# Readers: one registered through the API, the others copies of its row (same password hash),
# made by one statement so that their ids are consecutive.
echo "DELETE FROM users WHERE email LIKE '%@purchase.bench'; DELETE FROM chapters; DELETE FROM user_chapter_purchases; DELETE FROM user_points_logs;" | bench_sql
curl -fs -XPOST "http://127.0.0.1:$PORT/user/register" -H 'Content-Type: application/json' \
  -d '{"email":"seed@purchase.bench","password":"Bench#123","password2":"Bench#123"}' >/dev/null
bench_sql <<SQL
INSERT INTO users (username, password_hash, email, points, created_at, updated_at)
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $CONNECTIONS)
SELECT CONCAT('r', n), (SELECT password_hash FROM users WHERE email = 'seed@purchase.bench'),
       CONCAT('r', n, '@purchase.bench'), 1000000000, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
-- The balances come with their ledger rows, so the ledger audit at the end stays meaningful.
INSERT INTO user_points_logs (user_id, change_type, points_change, description, created_at)
SELECT id, 2, 1000000000, 'bench balance', UTC_TIMESTAMP() FROM users
WHERE email LIKE 'r%@purchase.bench';
SQL
FIRST_USER=$(echo "SELECT MIN(id) FROM users WHERE email LIKE 'r%@purchase.bench';" | bench_sql -N)
SPAN=$(echo "SELECT MAX(id) - MIN(id) + 1 FROM users WHERE email LIKE 'r%@purchase.bench';" | bench_sql -N)
if [[ $SPAN != "$CONNECTIONS" ]]; then
  echo "purchase_path: reader ids are not consecutive; skipped"
  exit 0
fi
TOKENS="$WORK/tokens"
: >"$TOKENS"
for i in $(seq "$CONNECTIONS"); do
  token=$(curl -fs -XPOST "http://127.0.0.1:$PORT/user/login" -H 'Content-Type: application/json' \
    -d "{\"email\":\"r$i@purchase.bench\",\"password\":\"Bench#123\"}" |
    sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
  echo "$token" >>"$TOKENS"
done

# Chapter blocks: a block holds PER locked chapters per reader; every run uses a fresh block.
BLOCK=$((CONNECTIONS * PER))
BLOCKS=$((2 * ROUNDS + 1))
bench_sql <<SQL
SET SESSION max_statement_time = 0, max_recursive_iterations = 100000000;
INSERT INTO chapters (book_id, title, content, sort, is_locked, required_score, created_at, updated_at)
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $((BLOCK * BLOCKS)))
SELECT 1, CONCAT('c', n), 'x', n, 1, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
SQL
FIRST_CHAPTER=$(echo "SELECT MIN(id) FROM chapters;" | bench_sql -N)
# The blocks are id ranges: they need consecutive ids (a Galera cluster steps them).
CHAPTER_SPAN=$(echo "SELECT MAX(id) - MIN(id) + 1 FROM chapters;" | bench_sql -N)
if [[ $CHAPTER_SPAN != "$((BLOCK * BLOCKS))" ]]; then
  echo "purchase_path: chapter ids are not consecutive; skipped"
  exit 0
fi
block_start() { echo $((FIRST_CHAPTER + $1 * BLOCK)); }
purchases() { echo "SELECT COUNT(*) FROM user_chapter_purchases;" | bench_sql -N; }

server_run() {  # server_run BLOCK DURATION: requests per second
  TOKENS="$TOKENS" FIRST=$(block_start "$1") PER=$PER \
    wrk -t"$CONNECTIONS" -c"$CONNECTIONS" -d"$2" -s "$ROOT/bench/purchase.lua" \
    "http://127.0.0.1:$PORT/chapter/app/purchase" 2>/dev/null | awk '/^Requests\/sec:/ {print $2}'
}
direct_run() {  # direct_run BLOCK: groups per second
  "$BUILD/bench/bench_db_direct" purchase "$CONNECTIONS" "$SECONDS_RUN" "$FIRST_USER" \
    "$(block_start "$1")" "$PER"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR ? v[int((NR + 1) / 2)] : "?")}'; }

server_run 0 1s >/dev/null  # warm-up: pools filled, statements prepared
SERVER_RATES="" DIRECT_RATES="" WRITTEN=""
for round in $(seq "$ROUNDS"); do
  before=$(purchases)
  rate=$(server_run $((2 * round - 1)) "$DURATION")
  after=$(purchases)
  SERVER_RATES+="${rate:-0} "
  # Every request should buy one chapter: the purchase rows written per second of the run
  # are printed beside wrk's rate (they run a little higher: requests still in flight when wrk
  # stops its clock are counted too).
  WRITTEN+="$(awk -v n=$((after - before)) -v d="$SECONDS_RUN" 'BEGIN {printf "%.0f", n / d}') "
  DIRECT_RATES+="$(direct_run $((2 * round))) "
  echo "purchase_path: round $round of $ROUNDS done" >&2
done
# shellcheck disable=SC2086 # space-separated numbers
server=$(median $SERVER_RATES) direct=$(median $DIRECT_RATES)
echo
echo "POST /chapter/app/purchase, $CONNECTIONS connections (one reader each), medians of $ROUNDS alternated rounds of $DURATION, Release"
echo "server r/s: $server (rounds: $SERVER_RATES)"
echo "direct r/s: $direct (rounds: $DIRECT_RATES)"
ratio "server/direct (goal >= 0.85)" "$server" "$direct"
echo "purchase rows written per second by the server runs: $WRITTEN"
echo "ledger audit: $(APP_CONFIG="$STACK_DIR/bench-config-$PORT.yaml" "$BUILD/brimlet" ledger-audit 2>&1 | tail -1)"
exit 0
