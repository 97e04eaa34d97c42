#!/usr/bin/env bash
# Scale-out curve: requests per second of the reader's book list (GET /book/app/list, newest
# page of 20, as a guest) and of chapter purchases (POST /chapter/app/purchase, one reader per
# connection, bench/cluster_purchase.lua: bench/purchase.lua's load on listed chapter ids)
# through nginx in front of 1, 2 and 3 server processes, first on one MariaDB, then on the
# three-node Galera cluster (scripts/stack cluster, CLUSTER_DB single / galera). Server N uses
# Galera node N, so k servers also spread the statements over k nodes; every write is
# replicated to all three nodes whatever k is. Round-robin sends one reader's consecutive
# purchases to different servers; the purchases run once more with nginx hashing the token,
# so that each reader stays on one server (and node). Redis is the cluster stack's: a primary,
# a replica and three Sentinels, through which the servers find the primary.
#
# Then, on Galera with 3 servers, the cost of causal reads (database.default.causalReads: off,
# signedIn, the stack's setting, and all): the guest list, signed-in readers' chapter lists
# (bench/cluster_reader_list.lua, one reader per connection) and both kinds of purchases, with
# the servers restarted for each setting; the settings take turns for ROUNDS rounds and the
# median of each is printed, so that a machine busy with other work weighs on all alike.
#
#   bash bench/cluster_curve.sh            # about 14 minutes with the default DURATION=10s
#
# Settings (environment): DURATION (10s per run), LIST_CONNECTIONS (64), BUY_CONNECTIONS (32),
# BOOKS (20000), PER (chapters per reader and run, 3000), CLUSTER_BASE (17500; the stack's ports
# are laid out from it as in scripts/lib/cluster.sh), POOL per server (32),
# STACK_DIR (.stack/curve-single and .stack/curve-galera), CAUSAL_MODES ("off signedIn all"; the
# curve above runs with the stack's signedIn), ROUNDS (3), CAUSAL_PER (chapters per reader and
# purchase run of the comparison, 1500). Builds build/brimlet (Release).
# Informational: always exits 0; CI does not run it.
set -u
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/common.sh
source "$ROOT/scripts/lib/common.sh"
DURATION="${DURATION:-10s}"
LIST_CONNECTIONS="${LIST_CONNECTIONS:-64}"
BUY_CONNECTIONS="${BUY_CONNECTIONS:-32}"
BOOKS="${BOOKS:-20000}"
PER="${PER:-3000}"
export CLUSTER_BASE="${CLUSTER_BASE:-17500}"
export STACK_NAME=cluster CLUSTER_HEALTH_CHECK=0 CLUSTER_LOG_LEVEL=warning
export APP_DATABASE_DEFAULT_POOLSIZE="${POOL:-32}"
export APP_REDIS_DEFAULT_POOLSIZE="${POOL:-32}"
CAUSAL_MODES="${CAUSAL_MODES:-off signedIn all}"
ROUNDS="${ROUNDS:-3}"
CAUSAL_PER="${CAUSAL_PER:-1500}"
# Chapters per reader: PER for each purchase run of the curve (3 + 2), CAUSAL_PER for each of
# the comparison (2 per setting and round).
PER_READER=$((5 * PER + 2 * $(wc -w <<<"$CAUSAL_MODES") * ROUNDS * CAUSAL_PER))
BUILD="$ROOT/build"
WORK="$ROOT/build/cluster_curve"
mkdir -p "$WORK"

if ! command -v wrk >/dev/null 2>&1; then
  echo "cluster_curve: wrk is not installed; skipped"
  exit 0
fi
bash "$ROOT/scripts/install-deps" --cluster || { echo "cluster_curve: install-deps failed"; exit 0; }
if ! cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLET_TESTS=OFF \
  -DBRIMLET_BENCH=OFF >"$WORK/cmake.log" 2>&1 ||
  ! ninja -C "$BUILD" -j"${NINJA_JOBS:-4}" brimlet >"$WORK/build.log" 2>&1; then
  echo "cluster_curve: build failed ($WORK/build.log)"
  exit 0
fi
export BRIMLET_BIN="$BUILD/brimlet"

stack() { bash "$ROOT/scripts/stack" "$@"; }
# shellcheck disable=SC2317 # run by the trap
cleanup() { [[ -n ${STACK_DIR:-} ]] && stack stop >/dev/null 2>&1; }
trap cleanup EXIT

bench_sql() {
  MYSQL_PWD=$MYSQL_PASSWORD mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P "$MYSQL_PORT" \
    -u "$MYSQL_USER" "$@" "$MYSQL_DB"
}

# Books for the list; readers with balances (and their ledger rows) and locked chapters at price
# 1 for the purchases, one fresh block of PER chapters per reader for every run.
seed() {
  local url=$1 i token
  bench_sql <<SQL
SET SESSION max_recursive_iterations = 100000000, max_statement_time = 0;
INSERT INTO categories (name, channel, created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 40)
  SELECT CONCAT('分类', n), n % 2 + 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO authors (user_id, pen_name, bio, status, created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 500)
  SELECT 1000000 + n, CONCAT('作者', n), '简介', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO books (author_id, category_id, title, cover_url, description, status, tags,
                   words_count, chapters_count, rating, created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $BOOKS),
    a AS (SELECT id, ROW_NUMBER() OVER (ORDER BY id) - 1 AS k FROM authors),
    c AS (SELECT id, ROW_NUMBER() OVER (ORDER BY id) - 1 AS k FROM categories)
  SELECT a.id, c.id, CONCAT('书名', n), CONCAT('https://img.example/', n, '.jpg'),
         REPEAT('简介文字', 20), n % 3, 'tag', 100000 + n, 40, (n % 100) / 10,
         TIMESTAMPADD(SECOND, n, '2024-01-01 00:00:00'), UTC_TIMESTAMP()
  FROM s JOIN a ON a.k = s.n % 500 JOIN c ON c.k = s.n % 40;
ANALYZE TABLE books, authors, categories;
SQL
  curl -fs -XPOST "$url/user/register" -H 'Content-Type: application/json' \
    -d '{"email":"seed@curve.bench","password":"Bench#123","password2":"Bench#123"}' >/dev/null
  bench_sql <<SQL
SET SESSION max_recursive_iterations = 100000000, max_statement_time = 0;
INSERT INTO users (username, password_hash, email, points, created_at, updated_at)
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $BUY_CONNECTIONS)
SELECT CONCAT('r', n), (SELECT password_hash FROM users WHERE email = 'seed@curve.bench'),
       CONCAT('r', n, '@curve.bench'), 1000000000, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO user_points_logs (user_id, change_type, points_change, description, created_at)
SELECT id, 2, 1000000000, 'bench balance', UTC_TIMESTAMP() FROM users WHERE email LIKE 'r%@curve.bench';
INSERT INTO chapters (book_id, title, content, sort, is_locked, required_score, created_at, updated_at)
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $((BUY_CONNECTIONS * PER_READER)))
SELECT (SELECT MIN(id) FROM books), CONCAT('c', n), 'x', n, 1, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO chapters (book_id, title, content, sort, is_locked, required_score, created_at, updated_at)
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 200)
SELECT (SELECT MAX(id) FROM books), CONCAT('r', n), 'x', n, n % 2, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
SQL
  TOKENS="$WORK/tokens"
  : >"$TOKENS"
  for i in $(seq "$BUY_CONNECTIONS"); do
    token=$(curl -fs -XPOST "$url/user/login" -H 'Content-Type: application/json' \
      -d "{\"email\":\"r$i@curve.bench\",\"password\":\"Bench#123\"}" |
      sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
    echo "$token" >>"$TOKENS"
  done
  # purchase.lua counts chapters from FIRST by sort order of ids: it needs them consecutive, which
  # Galera's auto-increment step (one id in three per node) breaks, so the chapters a connection
  # buys are taken from this list instead.
  bench_sql -N -e "SELECT id FROM chapters WHERE book_id = (SELECT MIN(id) FROM books) ORDER BY sort" >"$WORK/chapters"
  READ_BOOK=$(bench_sql -N -e "SELECT MAX(id) FROM books")
  echo "$READ_BOOK" >"$WORK/read-book"
}

rate() { awk '/^Requests\/sec:/ {print $2}'; }
# The median of the numbers on standard input, with their lowest and highest.
median() { sort -g | awk '{v[NR] = $1} END {if (NR) printf "%s (%s-%s)", v[int((NR + 1) / 2)], v[1], v[NR]; else print "?"}'; }
list_run() {
  wrk -t4 -c"$LIST_CONNECTIONS" -d"$DURATION" "$1/book/app/list?page=1&size=20&isLatest=1" 2>/dev/null | rate
}
buy_run() { # buy_run URL BLOCK [OFFSET PER]: block BLOCK of PER chapters per reader, or the
  # CAUSAL_PER chapters at line OFFSET
  TOKENS="$TOKENS" CHAPTERS="$WORK/chapters" OFFSET=${3:-$(($2 * BUY_CONNECTIONS * PER))} PER=${4:-$PER} \
    wrk -t"$BUY_CONNECTIONS" -c"$BUY_CONNECTIONS" -d"$DURATION" -s "$ROOT/bench/cluster_purchase.lua" \
    "$1/chapter/app/purchase" 2>/dev/null | rate
}
reader_list_run() {
  TOKENS="$WORK/tokens" BOOK=$(<"$WORK/read-book") \
    wrk -t"$BUY_CONNECTIONS" -c"$BUY_CONNECTIONS" -d"$DURATION" -s "$ROOT/bench/cluster_reader_list.lua" \
    "$1/chapter/app/list" 2>/dev/null | rate
}
# read_latency WAIT: microseconds per read, 2000 primary-key reads one after another on one
# session of node 2 (the client as root on its socket), with wsrep_sync_wait WAIT: the wait's
# own cost, apart from any load.
read_latency() {
  local began ended reads=2000
  began=$(date +%s%N)
  { echo "SET SESSION wsrep_sync_wait = $1;"; yes "SELECT id FROM users WHERE id = 1;" | head -"$reads"; } |
    node_sql 2 "$MYSQL_DB" >/dev/null
  ended=$(date +%s%N)
  echo $(((ended - began) / reads / 1000))
}
# restart_servers MODE: the three servers again, reading with database.default.causalReads MODE.
restart_servers() {
  local n
  for n in 1 2 3; do stop_pid "$SERVERS_DIR/server$n/brimlet.pid" "server $n" INT; done
  CLUSTER_CAUSAL_READS=$1 stack cluster >>"$WORK/stack-restarts.log" 2>&1
}

rm -f "$WORK"/list-* "$WORK"/buy-* "$WORK"/sticky-* "$WORK"/audit-* "$WORK"/causal-* "$WORK"/latency-* \
  "$WORK"/stack-restarts.log
# One stack at a time, each in a subshell of its own (the stack's settings are exported into it);
# the rates go to files.
for db in single galera; do
  (
    export CLUSTER_DB=$db STACK_DIR="$ROOT/.stack/curve-$db"
    stack stop >/dev/null 2>&1
    rm -rf "$STACK_DIR"
    echo "cluster_curve: starting the $db stack" >&2
    if ! stack cluster >"$WORK/stack-$db.log" 2>&1; then
      echo "cluster_curve: stack failed ($WORK/stack-$db.log)" >&2
      tail -5 "$WORK/stack-$db.log" >&2
      stack stop >/dev/null 2>&1
      exit 0
    fi
    eval "$(stack env)"
    seed "$CLUSTER_URL" >"$WORK/seed-$db.log" 2>&1
    # shellcheck source=scripts/lib/cluster.sh
    source "$ROOT/scripts/lib/cluster.sh"
    cluster_ports
    for k in 1 2 3; do
      down=()
      for n in $(seq $((k + 1)) 3); do down+=("$n"); done
      write_upstream "${down[@]}"
      nginx_cmd -s reload 2>/dev/null && sleep 1
      # Warm-up: pools filled and statements prepared on every server in the list.
      wrk -t4 -c"$LIST_CONNECTIONS" -d2s "$CLUSTER_URL/book/app/list?page=1&size=20&isLatest=1" >/dev/null 2>&1
      list_run "$CLUSTER_URL" >"$WORK/list-$db-$k"
      buy_run "$CLUSTER_URL" $((k - 1)) >"$WORK/buy-$db-$k"
      echo "cluster_curve: $db, $k server(s): list $(<"$WORK/list-$db-$k") r/s, purchases $(<"$WORK/buy-$db-$k") r/s" >&2
    done
    # Purchases again, every reader's requests on one server (nginx hashes the token), from a
    # block of chapters of their own.
    for k in 2 3; do
      down=()
      for n in $(seq $((k + 1)) 3); do down+=("$n"); done
      UPSTREAM_BALANCE=token write_upstream "${down[@]}"
      nginx_cmd -s reload 2>/dev/null && sleep 1
      buy_run "$CLUSTER_URL" $((k + 1)) >"$WORK/sticky-$db-$k"
      echo "cluster_curve: $db, $k server(s), one server per reader: purchases $(<"$WORK/sticky-$db-$k") r/s" >&2
    done
    # The cost of causal reads, with every server in the list; the settings take turns.
    if [[ $db == galera ]]; then
      offset=$((5 * BUY_CONNECTIONS * PER))
      for round in $(seq "$ROUNDS"); do
        for mode in $CAUSAL_MODES; do
          restart_servers "$mode"
          write_upstream
          nginx_cmd -s reload 2>/dev/null && sleep 1
          wrk -t4 -c"$LIST_CONNECTIONS" -d2s "$CLUSTER_URL/book/app/list?page=1&size=20&isLatest=1" >/dev/null 2>&1
          list_run "$CLUSTER_URL" >>"$WORK/causal-list-$mode"
          reader_list_run "$CLUSTER_URL" >>"$WORK/causal-reader-$mode"
          buy_run "$CLUSTER_URL" 0 "$offset" "$CAUSAL_PER" >>"$WORK/causal-buy-$mode"
          offset=$((offset + BUY_CONNECTIONS * CAUSAL_PER))
          UPSTREAM_BALANCE=token write_upstream
          nginx_cmd -s reload 2>/dev/null && sleep 1
          buy_run "$CLUSTER_URL" 0 "$offset" "$CAUSAL_PER" >>"$WORK/causal-sticky-$mode"
          offset=$((offset + BUY_CONNECTIONS * CAUSAL_PER))
          echo "cluster_curve: galera, 3 servers, round $round, causalReads $mode: list $(tail -1 "$WORK/causal-list-$mode"), reader lists $(tail -1 "$WORK/causal-reader-$mode"), purchases $(tail -1 "$WORK/causal-buy-$mode") / sticky $(tail -1 "$WORK/causal-sticky-$mode") r/s" >&2
        done
      done
      for round in 1 2 3 4 5; do
        read_latency 0 >>"$WORK/latency-0"
        read_latency 1 >>"$WORK/latency-1"
      done
    fi
    APP_CONFIG=${CLUSTER_DIR:?}/servers/config.yaml "$BRIMLET_BIN" ledger-audit 2>&1 | tail -1 >"$WORK/audit-$db"
    stack stop >/dev/null 2>&1
  )
done
result() { local v; v=$(cat "$WORK/$1" 2>/dev/null); echo "${v:-?}"; }

echo
echo "Requests per second through nginx ($DURATION per run; list: $LIST_CONNECTIONS connections, guest, newest 20 of $BOOKS books; purchases: $BUY_CONNECTIONS connections, one reader each; causalReads signedIn; Redis through Sentinels), $(nproc) cores"
printf '%-26s %10s %10s %10s\n' "" "1 server" "2 servers" "3 servers"
for db in single galera; do
  label="one MariaDB"
  [[ $db == galera ]] && label="Galera, 3 nodes"
  printf '%-26s %10s %10s %10s\n' "list, $label" "$(result "list-$db-1")" "$(result "list-$db-2")" "$(result "list-$db-3")"
  printf '%-26s %10s %10s %10s\n' "purchase, $label" "$(result "buy-$db-1")" "$(result "buy-$db-2")" "$(result "buy-$db-3")"
  printf '%-26s %10s %10s %10s\n' "  same, sticky per reader" "" "$(result "sticky-$db-2")" "$(result "sticky-$db-3")"
done
echo
echo "Galera, 3 servers, by database.default.causalReads: median (lowest-highest) of $ROUNDS rounds, requests per second; reader lists: $BUY_CONNECTIONS connections, one signed-in reader each, a book's first 20 chapters"
printf '%-9s %-24s %-24s %-24s %-24s\n' "" "guest list" "reader lists" "purchases" "sticky purchases"
for mode in $CAUSAL_MODES; do
  printf '%-9s %-24s %-24s %-24s %-24s\n' "$mode" "$(median <"$WORK/causal-list-$mode" 2>/dev/null)" \
    "$(median <"$WORK/causal-reader-$mode" 2>/dev/null)" "$(median <"$WORK/causal-buy-$mode" 2>/dev/null)" \
    "$(median <"$WORK/causal-sticky-$mode" 2>/dev/null)"
done
echo "one read after another on a session of node 2, no other load (median of 5 runs of 2000, microseconds): $(median <"$WORK/latency-0" 2>/dev/null) without the wait, $(median <"$WORK/latency-1" 2>/dev/null) with wsrep_sync_wait = 1"
echo "ledger audit after the purchases: one MariaDB: $(result audit-single); Galera: $(result audit-galera)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit 0
