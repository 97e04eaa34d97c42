#!/usr/bin/env bash
# The catalogue lists at two sizes of the peers' dataset (../shared/peers: seed.py at scale 1,
# 20,000 books, and --scale 10, 200,000 books; 40 chapters each), side by side in one run:
#   1. the reader's book list, the reader's chapter list, the purchase and /user/info through
#      this build, the Go peer and the same statements run directly (peers/compare.sh: server,
#      peer, ceiling); with BASE_BIN, the same routes through this build against that older
#      binary (before and after);
#   2. page 1 against page 500 of the book list (all books, newest first, 20 a page) through the
#      server, and its statements run directly with a plain OFFSET and as the server reads them
#      (the page's ids through the index first);
#   3. the back office: an administrator's /chapter, an author's /chapter (the author given
#      10,000 books for the run, 400,000 chapters, then their books given back) and /book with no
#      filter: the first page after a write and the same page again on the same connection;
#   4. the cache's memory (/metrics: brimlet_catalogue_cache_*) and the server's resident memory;
#   5. with PERF=1 (the default, when perf is there), where this build's CPU goes under the book
#      list: perf record (cpu-clock, call graphs) of the server during one wrk run, the functions
#      with the most samples of their own;
#   6. the two sizes side by side: this build on both databases at once, the book list and the
#      chapter list alternated between them (ROUNDS rounds after a warm-up of each), the medians
#      and the larger's rate over the smaller's (the first database of DATABASES is the smaller).
# The machine's load (uptime) is printed beside every database's figures.
# Informational: prints figures, never fails.
#
# The stack and the datasets are the peers' (their stack.sh, seed.py), on ports and in a folder
# of this run's choosing, for example:
#   SCRATCH=/tmp/peers20 MYSQL_PORT=13506 REDIS_PORT=16579 ../shared/peers/stack.sh up
#   MYSQL_DATABASE=bench200 (the same) stack.sh up            # a second database on it
#   PEERS_SCRATCH=/tmp/peers20 MYSQL_DATABASE=bench ... sut.sh migrate .   # the schema, per database
#   MYSQL_DATABASE=bench python3 seed.py; MYSQL_DATABASE=bench200 python3 seed.py --scale 10
#   SCRATCH=/tmp/peers20 MYSQL_PORT=13506 REDIS_PORT=16579 bash bench/catalogue_bench.sh
# Settings (environment): PEERS (../shared/peers), SCRATCH (/tmp/peers-scratch: logs under
# $SCRATCH/catalogue-bench), MYSQL_PORT (13406), REDIS_PORT (16479), DATABASES ("bench
# bench200"), SUT_PORT (8400: this build), PEER_PORT (8401: the Go peer), BASE_PORT (8402),
# LARGE_PORT (SUT_PORT + 3: this build on the larger database in part 6),
# BASE_BIN (unset: no before/after), CONNS (64), DURATION (10, seconds), ROUNDS (3), ROUTES ("book_list
# chapter_list purchase user_info"), PERF (1), SERVER_ENV (extra APP_* settings of this build, e.g.
# "APP_CACHE_MAXBYTES=0"), SUT_BIN (the server under test: this build's brimlet; an older one
# with SKIP_MIGRATE=1 measures the figures before a change).
set -u
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
PEERS="${PEERS:-$ROOT/../shared/peers}"
SCRATCH="${SCRATCH:-/tmp/peers-scratch}"
OUT="$SCRATCH/catalogue-bench"
BUILD="${BUILD_DIR:-$ROOT/build-bench}"
export MYSQL_HOST=127.0.0.1 MYSQL_PORT="${MYSQL_PORT:-13406}" MYSQL_USER=bench MYSQL_PASSWORD=benchpw
export REDIS_PORT="${REDIS_PORT:-16479}"
export JWT_SECRET="${JWT_SECRET:-bench-secret-0123456789abcdefghijklmno}"
DATABASES="${DATABASES:-bench bench200}"
SUT_PORT="${SUT_PORT:-8400}" PEER_PORT="${PEER_PORT:-8401}" BASE_PORT="${BASE_PORT:-8402}"
LARGE_PORT="${LARGE_PORT:-$((SUT_PORT + 3))}"
BASE_BIN="${BASE_BIN:-}"
# (DURATION, not SECONDS: bash keeps its own clock in $SECONDS.)
CONNS="${CONNS:-64}" SECONDS_EACH="${DURATION:-10}" ROUNDS="${ROUNDS:-3}"
ROUTES="${ROUTES:-book_list chapter_list purchase user_info}"
PERF="${PERF:-1}"
mkdir -p "$OUT"
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  PIDS=()
}
trap cleanup EXIT

say() { printf '%s\n' "$*"; }
sql() {
  MYSQL_PWD=$MYSQL_PASSWORD mariadb --no-defaults -h "$MYSQL_HOST" -P "$MYSQL_PORT" -u "$MYSQL_USER" \
    -N -B "$MYSQL_DATABASE" -e "$1"
}

say "catalogue_bench: building (Release) into $BUILD"
mkdir -p "$BUILD"
if ! { cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLET_TESTS=OFF \
  -DBRIMLET_SANITIZE=OFF >"$OUT/cmake.log" 2>&1 &&
  ninja -C "$BUILD" -j"${NINJA_JOBS:-8}" brimlet bench_page_depth_direct >"$OUT/build.log" 2>&1; }; then
  say "catalogue_bench: build failed ($OUT/build.log)"
  exit 0
fi
GOPEER="$OUT/gopeer"
if [[ ! -x $GOPEER ]]; then
  GOCACHE="$OUT/gocache" bash "$PEERS/go/build.sh" "$GOPEER" >"$OUT/gopeer-build.log" 2>&1 ||
    { say "catalogue_bench: the Go peer did not build ($OUT/gopeer-build.log)"; exit 0; }
fi

# server_env DATABASE PORT: the settings of a server under test on the peers' stack (as
# peers/sut.sh gives them), no per-request log lines.
server_env() {
  printf '%s\n' "APP_CONFIG=$OUT/config.yaml" "APP_JWT_SECRETKEY=$JWT_SECRET" \
    "APP_USER_VERIFYCODE=123456" "APP_AUTHOR_DEFAULTPASSWORD=Bench123" \
    "APP_ADS_AESKEY=bench-aes-key-16" "APP_ADS_AESIV=bench-aes-iv--16" \
    "APP_OSS_S3_KEY=bench" "APP_OSS_S3_SECRET=bench-s3-secret" \
    "APP_SERVER_ADDRESS=127.0.0.1:$2" "APP_SERVER_MAXCONNECTIONSPERADDRESS=0" \
    "APP_SERVER_MAXINFLIGHTPERADDRESS=0" "APP_SERVER_QUEUEBYTESPERADDRESS=67108864" \
    "APP_DATABASE_DEFAULT_HOST=127.0.0.1" "APP_DATABASE_DEFAULT_PORT=$MYSQL_PORT" \
    "APP_DATABASE_DEFAULT_USER=$MYSQL_USER" "APP_DATABASE_DEFAULT_PASSWORD=$MYSQL_PASSWORD" \
    "APP_DATABASE_DEFAULT_NAME=$1" "APP_REDIS_DEFAULT_HOST=127.0.0.1" \
    "APP_REDIS_DEFAULT_PORT=$REDIS_PORT" "APP_LOGGER_LEVEL=warning" \
    "APP_LOGGER_PATH=$OUT/server-$2.log" "APP_PERMISSION_MODELPATH=$ROOT/config/permission.conf"
}

# start_server BIN DATABASE PORT [SETTINGS...]: a server on PORT until the end of its database's
# part of the run.
start_server() {
  local bin=$1 db=$2 port=$3
  shift 3
  (cd "$OUT" && exec env $(server_env "$db" "$port") "$@" "$bin") >"$OUT/server-$port.stdout" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 150); do
    curl -fs -o /dev/null "http://127.0.0.1:$port/readyz" && return 0
    sleep 0.2
  done
  say "catalogue_bench: the server on $port is not ready ($OUT/server-$port.stdout)"
  return 1
}

start_peer() {
  (export MYSQL_DATABASE=$1 PORT=$PEER_PORT; exec "$GOPEER") >"$OUT/gopeer.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do
    curl -fs -o /dev/null "http://127.0.0.1:$PEER_PORT/system/version" && return 0
    sleep 0.1
  done
  say "catalogue_bench: the Go peer is not up ($OUT/gopeer.log)"
  return 1
}

# compare ROUTE A_URL B_URL LABEL: one peers/compare.sh run; prints its RESULT line.
compare() {
  local line
  line=$(BASE_URL=$2 PEER_URL=$3 ROUNDS=$ROUNDS LOG_DIR="$OUT/compare" \
    CEILING_BIN="$OUT/dbceiling" bash "$PEERS/compare.sh" "$1" "$CONNS" "$SECONDS_EACH" \
    2>&1 | tee -a "$OUT/compare.log" | grep '^RESULT' || true)
  say "  $4: ${line:-failed (see $OUT/compare.log)}"
}

# rate URL_PATH: requests per second of wrk on the server under test.
rate() {
  wrk -t4 -c"$CONNS" -d"${SECONDS_EACH}s" "http://127.0.0.1:$SUT_PORT$1" 2>&1 |
    awk '/^Requests\/sec:/ {print $2}'
}

# timings TOKEN PATH: the first answer's time after a write, then the same page four times on
# the same connection (milliseconds).
timings() {
  local token=$1 path=$2 url="http://127.0.0.1:$SUT_PORT$2"
  # A write that moves the generations: one chapter's own values written back.
  local chapter
  chapter=$(sql "SELECT CONCAT('{\"id\":', id, ',\"bookId\":', book_id, ',\"title\":\"', title, '\",\"content\":\"c\",\"wordCount\":', word_count, ',\"sort\":', sort, ',\"isLocked\":', is_locked, ',\"requiredScore\":', required_score, '}') FROM chapters WHERE id = 1")
  curl -s -o /dev/null -X PUT "http://127.0.0.1:$SUT_PORT/chapter" \
    -H "Authorization: Bearer $ADMIN" -H 'Content-Type: application/json' -d "$chapter"
  # One -o per URL: curl writes each answer to its own output, and reuses the connection.
  curl -s -w '%{time_total} ' -H "Authorization: Bearer $token" \
    -o /dev/null "$url" -o /dev/null "$url" -o /dev/null "$url" -o /dev/null "$url" \
    -o /dev/null "$url" |
    awk '{printf "first %.0f ms, again", $1 * 1000; for (i = 2; i <= NF; i++) printf " %.0f", $i * 1000; print " ms"}'
}

# meta DATABASE: the dataset's sizes as the peers' wrk scripts read them (BOOKS=... CATEGORIES=...).
meta() {
  local m
  m=$(MYSQL_DATABASE=$1 sql "SELECT \`value\` FROM \`system\` WHERE \`key\`='bench_meta'")
  python3 -c 'import json,sys; m=json.loads(sys.argv[1]); print(" ".join("%s=%d" % (k.upper(), m[k]) for k in ("books","categories","chapters_per_book","free_chapters")))' "$m"
}

# sized_rate PORT DATABASE ROUTE SECONDS: wrk's req/s of a peers' route script on PORT, with the
# sizes of DATABASE.
sized_rate() {
  # shellcheck disable=SC2046 # meta prints NAME=VALUE words
  env $(meta "$2") WRK_THREADS=4 WRK_DIR="$PEERS/wrk" wrk -t4 -c"$CONNS" -d"$4s" \
    -s "$PEERS/wrk/$3.lua" "http://127.0.0.1:$1" 2>&1 | tee -a "$OUT/sizes.log" |
    awk '/^Requests\/sec:/ {print $2}'
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# profile DATABASE: perf record of this build's server while wrk runs the peers' book list; the
# functions with the most samples of their own, and the samples in the cache's own code.
profile() {
  local data="$OUT/perf-$1.data"
  perf record -e cpu-clock -F 499 -g -p "${PIDS[0]}" -o "$data" -- sleep "$SECONDS_EACH" \
    >"$OUT/perf-$1.log" 2>&1 &
  local recorder=$!
  # shellcheck disable=SC2046 # meta prints NAME=VALUE words
  env $(meta "$1") WRK_THREADS=4 WRK_DIR="$PEERS/wrk" \
    wrk -t4 -c"$CONNS" -d"${SECONDS_EACH}s" -s "$PEERS/wrk/book_list.lua" \
    "http://127.0.0.1:$SUT_PORT" >"$OUT/perf-wrk-$1.log" 2>&1
  wait "$recorder"
  say "   $(awk '/^Requests\/sec:/ {print $2}' "$OUT/perf-wrk-$1.log") req/s while recorded"
  perf report -i "$data" --no-children --sort symbol --percent-limit 1.5 --stdio 2>/dev/null |
    grep -E '^ +[0-9.]+%' | head -15 | sed 's/^/   /'
  say "   in the catalogue and its store (with callees): $(perf report -i "$data" --children --sort symbol --stdio 2>/dev/null |
    grep -E '^ +[0-9.]+% +[0-9.]+%' | grep -E 'cache::Store::|catalogue::Catalogue::Page' | head -3 |
    awk '{printf "%s %s; ", $1, $NF}')"
}

metric() {  # metric NAME: its value in this build's /metrics
  curl -s "http://127.0.0.1:$SUT_PORT/metrics" | awk -v n="$1" '$1 == n {print $2}'
}

for db in $DATABASES; do
  export MYSQL_DATABASE=$db
  books=$(sql "SELECT COUNT(*) FROM books" 2>/dev/null || echo "")
  if [[ -z $books || $books == 0 ]]; then
    say "catalogue_bench: database $db has no books (seed it with peers/seed.py); skipped"
    continue
  fi
  say ""
  say "=== $db: $books books, $(sql "SELECT COUNT(*) FROM chapters") chapters"
  say "load: $(uptime)"
  cp "$ROOT/config/config.example.yaml" "$OUT/config.yaml"
  if [[ ${SKIP_MIGRATE:-0} != 1 ]]; then
    env $(server_env "$db" "$SUT_PORT") "$BUILD/brimlet" migrate --dir "$ROOT/db/migrations" \
      >"$OUT/migrate-$db.log" 2>&1 || { say "  migrate failed ($OUT/migrate-$db.log)"; continue; }
  fi
  # shellcheck disable=SC2086 # SERVER_ENV is a list of settings
  start_server "${SUT_BIN:-$BUILD/brimlet}" "$db" "$SUT_PORT" ${SERVER_ENV:-} || { cleanup; continue; }
  start_peer "$db" || { cleanup; continue; }
  if [[ -n $BASE_BIN ]]; then start_server "$BASE_BIN" "$db" "$BASE_PORT" || { cleanup; continue; }; fi
  rss_before=$(awk '/VmRSS/ {print $2}' "/proc/${PIDS[0]}/status")

  say "1. server (this build) / Go peer / direct statements, $CONNS connections, ${SECONDS_EACH} s x $ROUNDS:"
  for route in $ROUTES; do
    compare "$route" "http://127.0.0.1:$SUT_PORT" "http://127.0.0.1:$PEER_PORT" "$route"
  done
  if [[ -n $BASE_BIN ]]; then
    say "   this build (server) / $BASE_BIN (peer):"
    for route in $ROUTES; do
      compare "$route" "http://127.0.0.1:$SUT_PORT" "http://127.0.0.1:$BASE_PORT" "$route before/after"
    done
  fi

  say "2. page 1 against page 500 (all books, newest first, size 20):"
  for page in 1 500; do
    say "   page $page: server $(rate "/book/app/list?isLatest=1&size=20&page=$page") req/s;" \
      "direct, plain OFFSET $(MYSQL_DB=$db "$BUILD/bench/bench_page_depth_direct" "$CONNS" "$SECONDS_EACH" "$page" plain 2>&1 | tail -1)," \
      "ids first $(MYSQL_DB=$db "$BUILD/bench/bench_page_depth_direct" "$CONNS" "$SECONDS_EACH" "$page" deferred 2>&1 | tail -1) groups/s"
  done

  say "3. back office (first page after a write, then the same page again):"
  ADMIN=$(python3 "$PEERS/mktoken.py" 1 admin)
  readers=$(sql "SELECT COUNT(*) FROM users WHERE email LIKE 'reader%'")
  author_user=$((readers + 1))
  AUTHOR=$(python3 "$PEERS/mktoken.py" "$author_user" author)
  say "   admin /chapter:  $(timings "$ADMIN" "/chapter?page=1&size=20")"
  say "   admin /chapter page 500:  $(timings "$ADMIN" "/chapter?page=500&size=20")"
  say "   admin /book:     $(timings "$ADMIN" "/book?page=1&size=20")"
  sql "DROP TABLE IF EXISTS bench_author_books; CREATE TABLE bench_author_books AS SELECT id, author_id FROM books WHERE id <= 10000; UPDATE books SET author_id = 1 WHERE id <= 10000"
  say "   author /chapter ($(sql "SELECT COUNT(*) FROM chapters c JOIN books b ON b.id = c.book_id WHERE b.author_id = 1 AND b.deleted_at IS NULL AND c.deleted_at IS NULL") chapters): $(timings "$AUTHOR" "/chapter?page=1&size=20")"
  sql "UPDATE books b JOIN bench_author_books s ON s.id = b.id SET b.author_id = s.author_id; DROP TABLE bench_author_books"

  say "4. memory: the cache holds $(metric brimlet_catalogue_cache_bytes) bytes in $(metric brimlet_catalogue_cache_values) values (bound $(metric brimlet_catalogue_cache_max_bytes));" \
    "found $(metric brimlet_catalogue_cache_found_total), read $(metric brimlet_catalogue_cache_read_total), bypassed $(metric brimlet_catalogue_cache_bypassed_total);" \
    "server resident $((rss_before / 1024)) MB at start, $(($(awk '/VmRSS/ {print $2}' "/proc/${PIDS[0]}/status") / 1024)) MB now"

  if [[ $PERF == 1 ]] && command -v perf >/dev/null 2>&1; then
    say "5. profile of this build under the book list ($CONNS connections, ${SECONDS_EACH} s; load: $(uptime | sed 's/.*load/load/')):"
    profile "$db"
  fi
  say "load at the end: $(uptime | sed 's/.*load/load/')"
  cleanup
done

read -r -a sized <<<"$DATABASES"
if ((${#sized[@]} == 2)); then
  small=${sized[0]} large=${sized[1]}
  say ""
  say "6. the two sizes side by side ($small on $SUT_PORT, $large on $LARGE_PORT; $CONNS connections, ${SECONDS_EACH} s x $ROUNDS, alternated; load: $(uptime | sed 's/.*load/load/')):"
  # shellcheck disable=SC2086 # SERVER_ENV is a list of settings
  if start_server "${SUT_BIN:-$BUILD/brimlet}" "$small" "$SUT_PORT" ${SERVER_ENV:-} &&
    start_server "${SUT_BIN:-$BUILD/brimlet}" "$large" "$LARGE_PORT" ${SERVER_ENV:-}; then
    for route in book_list chapter_list; do
      sized_rate "$SUT_PORT" "$small" "$route" 5 >/dev/null
      sized_rate "$LARGE_PORT" "$large" "$route" 5 >/dev/null
      a=() b=()
      for _ in $(seq "$ROUNDS"); do
        a+=("$(sized_rate "$SUT_PORT" "$small" "$route" "$SECONDS_EACH")")
        b+=("$(sized_rate "$LARGE_PORT" "$large" "$route" "$SECONDS_EACH")")
      done
      ma=$(median "${a[@]}") mb=$(median "${b[@]}")
      say "   $route: $small ${a[*]} (median $ma), $large ${b[*]} (median $mb) req/s;" \
        "$large / $small $(awk -v x="$mb" -v y="$ma" 'BEGIN {printf "%.3f", (y > 0 ? x / y : 0)}')"
    done
    for port in "$SUT_PORT" "$LARGE_PORT"; do
      say "   cache on $port: $(curl -s "http://127.0.0.1:$port/metrics" | awk '/^brimlet_catalogue_cache_(bytes|max_bytes|values|read_total|evicted_total) / {printf "%s %s; ", substr($1, 25), $2}')"
    done
  fi
  say "   load at the end: $(uptime | sed 's/.*load/load/')"
  cleanup
fi
