#!/usr/bin/env bash
# Title search through the gram index and the back office's totals after a write, at two sizes
# of the peers' dataset (../shared/peers: seed.py at scale 1, 20,000 books, and --scale 10,
# 200,000 books of 40 chapters), side by side in one run:
#   1. title search, GET /book/app/list?title=<part of a title>&page=1&size=20 as a guest (the
#      texts: TEXTS parts of 2 to 8 characters of random live titles, bench/search_texts.py),
#      through this build with the catalogue cache and without it (cache.maxBytes 0), the Go
#      peer (the LIKE scan), and the statements run directly (bench_search_direct): the LIKE
#      scan's and this build's through the index; median rate and p99 of ROUNDS alternated runs;
#      then a sample of this build's answers checked against the scan; then the same for the
#      texts that match at most NARROW books (1000); all of it at each number of connections
#      of SEARCH_CONNS;
#   2. the back office's first page after a chapter write (an administrator's /chapter, an
#      author's /chapter with 10,000 books lent for the run, /book): the first answer after the
#      write, and the same page again; with BASE_BIN, the same through that binary on the same
#      database (the count before and after);
#   3. chapter writes (creates of new chapters and edits of existing ones, CONNS_WRITES
#      connections) through this build and, with BASE_BIN, through that binary on the database
#      BASE_DB (the same dataset on that binary's schema: the cost before and after).
# It prints the machine's load before each part. Informational: prints figures, never fails.
#
# The stack and the datasets are the peers' (stack.sh, seed.py), on ports and in a folder of
# this run's choosing, the databases migrated by this build (the run migrates them):
#   SCRATCH=/tmp/peers MYSQL_PORT=13506 REDIS_PORT=16579 ../shared/peers/stack.sh up
#   MYSQL_DATABASE=bench python3 seed.py; MYSQL_DATABASE=bench200 python3 seed.py --scale 10
#   SCRATCH=/tmp/peers MYSQL_PORT=13506 REDIS_PORT=16579 bash bench/search_bench.sh
# Settings (environment): PEERS (../shared/peers), SCRATCH (/tmp/peers-scratch; logs under
# $SCRATCH/search-bench), MYSQL_PORT (13406), REDIS_PORT (16479), DATABASES ("bench bench200"),
# SUT_PORT (8400: this build; SUT_PORT+3 the same without the cache), PEER_PORT (8401), BASE_PORT
# (8402; SUT_PORT+4 serves BASE_BIN on the database measured), BASE_BIN and BASE_DB (unset: no
# before/after; a BASE_DB of another number of books than the database measured is left out of
# the writes), CONNS (64), SEARCH_CONNS ($CONNS), CONNS_WRITES (8), SECONDS (10), ROUNDS (3),
# TEXTS (5000), NARROW (1000), PARTS ("search backoffice writes").
set -u
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
PEERS="${PEERS:-$ROOT/../shared/peers}"
SCRATCH="${SCRATCH:-/tmp/peers-scratch}"
OUT="$SCRATCH/search-bench"
BUILD="${BUILD_DIR:-$ROOT/build-bench}"
export MYSQL_HOST=127.0.0.1 MYSQL_PORT="${MYSQL_PORT:-13406}" MYSQL_USER=bench MYSQL_PASSWORD=benchpw
export REDIS_PORT="${REDIS_PORT:-16479}"
export JWT_SECRET="${JWT_SECRET:-bench-secret-0123456789abcdefghijklmno}"
DATABASES="${DATABASES:-bench bench200}"
SUT_PORT="${SUT_PORT:-8400}" PEER_PORT="${PEER_PORT:-8401}" BASE_PORT="${BASE_PORT:-8402}"
NOCACHE_PORT=$((SUT_PORT + 3)) BASE_SAME_PORT=$((SUT_PORT + 4))
BASE_BIN="${BASE_BIN:-}" BASE_DB="${BASE_DB:-}"
CONNS="${CONNS:-64}" CONNS_WRITES="${CONNS_WRITES:-8}" SECONDS_EACH="${SECONDS:-10}"
ROUNDS="${ROUNDS:-3}" TEXTS="${TEXTS:-5000}" PARTS="${PARTS:-search backoffice writes}"
SEARCH_CONNS="${SEARCH_CONNS:-$CONNS}"
NARROW="${NARROW:-1000}"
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
load() { say "   machine load: $(uptime | sed 's/.*load average: //') (1, 5, 15 min; $(nproc) cores)"; }
sql() {
  MYSQL_PWD=$MYSQL_PASSWORD mariadb --no-defaults -h "$MYSQL_HOST" -P "$MYSQL_PORT" -u "$MYSQL_USER" \
    --default-character-set=utf8mb4 -N -B "$MYSQL_DATABASE" -e "$1"
}
median() { grep -v '^$' | sort -g | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]; else print "-"}'; }

say "search_bench: building (Release) into $BUILD"
mkdir -p "$BUILD"
if ! { cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLET_TESTS=OFF \
  -DBRIMLET_SANITIZE=OFF >"$OUT/cmake.log" 2>&1 &&
  ninja -C "$BUILD" -j"${NINJA_JOBS:-8}" brimlet bench_search_direct >"$OUT/build.log" 2>&1; }; then
  say "search_bench: build failed ($OUT/build.log)"
  exit 0
fi
GOPEER="$OUT/gopeer"
if [[ ! -x $GOPEER ]]; then
  GOCACHE="$OUT/gocache" bash "$PEERS/go/build.sh" "$GOPEER" >"$OUT/gopeer-build.log" 2>&1 ||
    { say "search_bench: the Go peer did not build ($OUT/gopeer-build.log)"; exit 0; }
fi

# server_env DATABASE PORT: the settings of a server under test on the peers' stack.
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

# start_server BIN DATABASE PORT [SETTINGS...]
start_server() {
  local bin=$1 db=$2 port=$3
  shift 3
  (cd "$OUT" && exec env $(server_env "$db" "$port") "$@" "$bin") >"$OUT/server-$port.stdout" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 300); do
    curl -fs -o /dev/null "http://127.0.0.1:$port/readyz" && return 0
    sleep 0.2
  done
  say "search_bench: the server on $port is not ready ($OUT/server-$port.stdout)"
  return 1
}

start_peer() {
  (export MYSQL_DATABASE=$1 PORT=$PEER_PORT; exec "$GOPEER") >"$OUT/gopeer.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do
    curl -fs -o /dev/null "http://127.0.0.1:$PEER_PORT/system/version" && return 0
    sleep 0.1
  done
  say "search_bench: the Go peer is not up ($OUT/gopeer.log)"
  return 1
}

# wrk_run PORT SCRIPT [CONNECTIONS]: "rate p99_ms errors" of one run.
wrk_run() {
  local conns=${3:-$CONNS} out
  out=$(wrk -t"$((conns < 4 ? conns : 4))" -c"$conns" -d"${SECONDS_EACH}s" --latency -s "$2" "http://127.0.0.1:$1" 2>&1)
  printf '%s\n' "$out" >>"$OUT/wrk.log"
  awk '/^Requests\/sec:/ {rate = $2}
       $1 == "99%" {v = $2; ms = v + 0; if (v ~ /us$/) ms /= 1000; else if (v ~ /[^m]s$/) ms *= 1000; p99 = ms}
       $1 == "envelope_errors" {errors = $2}
       / Non-2xx/ {errors += $NF}
       END {printf "%s %.1f %d\n", rate, p99, errors}' <<<"$out"
}

# direct_run MODE: "rate p99_ms" of the statements run directly.
direct_run() {
  local out
  out=$(MYSQL_DB=$MYSQL_DATABASE "$BUILD/bench/bench_search_direct" "$CONNS" "$SECONDS_EACH" \
    "$TEXTS_FILE" "$1" 2>&1)
  printf '%s\n' "$out" >>"$OUT/direct.log"
  awk 'NR == 1 {rate = $1} /^p50_ms/ {p99 = $4} END {printf "%s %s 0\n", rate, p99}' <<<"$out"
}

# compare_search LABEL TEXTS: the five side by side on one file of texts.
compare_search() {
  local label=$1 texts=$2 r name line rate p99 err
  say "1$label. title search, $(wc -l <"$texts") texts, $CONNS connections, ${SECONDS_EACH} s x $ROUNDS:"
  load
  declare -A rates p99s errors
  local names="server server_no_cache go_peer direct_scan direct_index"
  # A warm-up of each server.
  SEARCH_TEXTS=$texts wrk_run "$SUT_PORT" "$ROOT/bench/search.lua" >/dev/null
  SEARCH_TEXTS=$texts wrk_run "$NOCACHE_PORT" "$ROOT/bench/search.lua" >/dev/null
  for r in $(seq "$ROUNDS"); do
    for name in $names; do
      case $name in
        server) line=$(SEARCH_TEXTS=$texts wrk_run "$SUT_PORT" "$ROOT/bench/search.lua") ;;
        server_no_cache) line=$(SEARCH_TEXTS=$texts wrk_run "$NOCACHE_PORT" "$ROOT/bench/search.lua") ;;
        go_peer) line=$(SEARCH_TEXTS=$texts wrk_run "$PEER_PORT" "$ROOT/bench/search.lua") ;;
        direct_scan) line=$(TEXTS_FILE=$texts direct_run scan) ;;
        direct_index) line=$(TEXTS_FILE=$texts direct_run index) ;;
      esac
      read -r rate p99 err <<<"$line"
      rates[$name]+="$rate " p99s[$name]+="$p99 " errors[$name]=$((${errors[$name]:-0} + ${err:-0}))
      say "   round $r $name: $rate req/s, p99 $p99 ms, errors $err"
    done
  done
  for name in $names; do
    say "   median $name: $(tr ' ' '\n' <<<"${rates[$name]}" | median) req/s, p99 $(tr ' ' '\n' <<<"${p99s[$name]}" | median) ms, errors ${errors[$name]}"
  done
}

search_part() {
  local texts="$OUT/texts-$MYSQL_DATABASE.txt" conns
  python3 "$ROOT/bench/search_texts.py" texts --count "$TEXTS" >"$texts"
  say "1. title search: $(wc -l <"$texts") parts of titles, 2 to 8 characters"
  say "   answers: $(python3 "$ROOT/bench/search_texts.py" check "http://127.0.0.1:$NOCACHE_PORT" "$texts" --sample 200)"
  # The texts the index narrows to a few rows, apart: a total of many rows is read row by row
  # whatever finds them.
  say "   $(python3 "$ROOT/bench/search_texts.py" split "http://127.0.0.1:$SUT_PORT" "$texts" "$NARROW")"
  for conns in $SEARCH_CONNS; do
    CONNS=$conns compare_search a "$texts"
    CONNS=$conns compare_search b "$texts.narrow"
  done
}

# timings TOKEN PATH [PORT]: the first answer's time after a chapter write (CHAPTER written again
# with its own values through the same server), then the same page again four times on the same
# connection (milliseconds).
timings() {
  local token=$1 port=${3:-$SUT_PORT}
  local url="http://127.0.0.1:$port$2"
  curl -s -o /dev/null -X PUT "http://127.0.0.1:$port/chapter" \
    -H "Authorization: Bearer $ADMIN" -H 'Content-Type: application/json' -d "$CHAPTER"
  curl -s -w '%{time_total} ' -H "Authorization: Bearer $token" \
    -o /dev/null "$url" -o /dev/null "$url" -o /dev/null "$url" -o /dev/null "$url" \
    -o /dev/null "$url" |
    awk '{printf "first %.0f ms, again", $1 * 1000; for (i = 2; i <= NF; i++) printf " %.0f", $i * 1000; print " ms"}'
}

backoffice_part() {
  say "2. back office, the first page after a chapter write, then the same page again:"
  load
  local readers author_user
  readers=$(sql "SELECT COUNT(*) FROM users WHERE email LIKE 'reader%'")
  author_user=$((readers + 1))
  AUTHOR=$(python3 "$PEERS/mktoken.py" "$author_user" author)
  local base=""
  if [[ -n $BASE_BIN ]] && start_server "$BASE_BIN" "$MYSQL_DATABASE" "$BASE_SAME_PORT"; then
    base=$BASE_SAME_PORT
  fi
  local chapters books
  # The first live chapter of the first live book (the plain join ordered by the chapter's id
  # reads millions of rows at 8M chapters).
  CHAPTER=$(sql "SELECT CONCAT('{\"id\":', c.id, ',\"bookId\":', c.book_id, ',\"title\":\"', c.title, '\",\"content\":\"c\",\"wordCount\":', c.word_count, ',\"sort\":', c.sort, ',\"isLocked\":', c.is_locked, ',\"requiredScore\":', c.required_score, '}') FROM chapters c WHERE c.book_id = (SELECT MIN(id) FROM books WHERE deleted_at IS NULL) AND c.deleted_at IS NULL ORDER BY c.id LIMIT 1")
  chapters=$(sql "SELECT COUNT(*) FROM chapters WHERE deleted_at IS NULL")
  books=$(sql "SELECT COUNT(*) FROM books WHERE deleted_at IS NULL")
  say "   admin /chapter ($chapters chapters): $(timings "$ADMIN" "/chapter?page=1&size=20")"
  [[ -n $base ]] && say "   admin /chapter, $BASE_BIN: $(timings "$ADMIN" "/chapter?page=1&size=20" "$base")"
  say "   admin /book ($books books): $(timings "$ADMIN" "/book?page=1&size=20")"
  [[ -n $base ]] && say "   admin /book, $BASE_BIN: $(timings "$ADMIN" "/book?page=1&size=20" "$base")"
  # An author lent 10,000 books for the run (behind the server; the counters go with the books).
  sql "DROP TABLE IF EXISTS search_bench_lent; CREATE TABLE search_bench_lent AS SELECT id, author_id FROM books WHERE id <= 10000; UPDATE books SET author_id = 1 WHERE id <= 10000"
  curl -s -o /dev/null "http://127.0.0.1:$SUT_PORT/readyz"
  say "   author /chapter ($(sql "SELECT COALESCE(SUM(chapters_count), 0) FROM books WHERE author_id = 1 AND deleted_at IS NULL") chapters): $(timings "$AUTHOR" "/chapter?page=1&size=20")"
  [[ -n $base ]] && say "   author /chapter, $BASE_BIN: $(timings "$AUTHOR" "/chapter?page=1&size=20" "$base")"
  sql "UPDATE books b JOIN search_bench_lent s ON s.id = b.id SET b.author_id = s.author_id; DROP TABLE search_bench_lent"
}

# writes_file DATABASE FILE: POSTs of new chapters and PUTs of existing ones (their own values,
# another text) of random live books, one per line.
writes_file() {
  MYSQL_DATABASE=$1 sql "SELECT CONCAT(IF(c.id % 2 = 0, 'POST ', 'PUT '), '{', IF(c.id % 2 = 0, '', CONCAT('\"id\":', c.id, ',')), '\"bookId\":', c.book_id, ',\"title\":\"', IF(c.id % 2 = 0, CONCAT('新章 New ', c.id), c.title), '\",\"content\":\"written by the benchmark\",\"wordCount\":', c.word_count + 1, ',\"sort\":', c.sort + 100, ',\"isLocked\":', c.is_locked, ',\"requiredScore\":', c.required_score, '}') FROM chapters c JOIN books b ON b.id = c.book_id AND b.deleted_at IS NULL WHERE c.deleted_at IS NULL ORDER BY RAND(27) LIMIT 20000" >"$2"
}

writes_part() {
  local db=$MYSQL_DATABASE file="$OUT/writes-$MYSQL_DATABASE.txt" r line
  writes_file "$db" "$file"
  say "3. chapter writes (half creates, half edits of random live books), $CONNS_WRITES connections, ${SECONDS_EACH} s x $ROUNDS:"
  load
  local after="" before="" before_p99="" after_p99="" base_db=$BASE_DB
  if [[ -n $base_db && $(MYSQL_DATABASE=$base_db sql "SELECT COUNT(*) FROM books") != "$(sql "SELECT COUNT(*) FROM books")" ]]; then
    say "   (no before: $base_db holds another number of books)"
    base_db=""
  fi
  if [[ -n $BASE_BIN && -n $base_db ]]; then
    writes_file "$base_db" "$OUT/writes-$base_db.txt"
    start_server "$BASE_BIN" "$base_db" "$BASE_PORT" || return
  fi
  for r in $(seq "$ROUNDS"); do
    line=$(WRITES=$file TOKEN=$ADMIN wrk_run "$SUT_PORT" "$ROOT/bench/chapter_writes.lua" "$CONNS_WRITES")
    read -r rate p99 err <<<"$line"
    after+="$rate " after_p99+="$p99 "
    say "   round $r this build: $rate req/s, p99 $p99 ms, errors $err"
    if [[ -n $BASE_BIN && -n $base_db ]]; then
      line=$(WRITES="$OUT/writes-$base_db.txt" TOKEN=$ADMIN wrk_run "$BASE_PORT" "$ROOT/bench/chapter_writes.lua" "$CONNS_WRITES")
      read -r rate p99 err <<<"$line"
      before+="$rate " before_p99+="$p99 "
      say "   round $r $BASE_BIN on $base_db: $rate req/s, p99 $p99 ms, errors $err"
    fi
  done
  say "   median this build: $(tr ' ' '\n' <<<"$after" | median) req/s, p99 $(tr ' ' '\n' <<<"$after_p99" | median) ms"
  [[ -n $before ]] && say "   median before: $(tr ' ' '\n' <<<"$before" | median) req/s, p99 $(tr ' ' '\n' <<<"$before_p99" | median) ms"
  local run
  run=$(env $(server_env "$db" "$SUT_PORT") "$BUILD/brimlet" recount 2>&1 | tail -1)
  say "   brimlet recount after the writes: $run"
}

ADMIN=$(python3 "$PEERS/mktoken.py" 1 admin)
for db in $DATABASES; do
  export MYSQL_DATABASE=$db
  books=$(sql "SELECT COUNT(*) FROM books" 2>/dev/null || echo "")
  if [[ -z $books || $books == 0 ]]; then
    say "search_bench: database $db has no books (seed it with peers/seed.py); skipped"
    continue
  fi
  say ""
  say "=== $db: $books books, $(sql "SELECT COUNT(*) FROM chapters") chapters"
  cp "$ROOT/config/config.example.yaml" "$OUT/config.yaml"
  began=$(date +%s)
  env $(server_env "$db" "$SUT_PORT") "$BUILD/brimlet" migrate --dir "$ROOT/db/migrations" \
    >"$OUT/migrate-$db.log" 2>&1 || { say "  migrate failed ($OUT/migrate-$db.log)"; continue; }
  say "   migrated in $(($(date +%s) - began)) s ($(grep -c 'applied 0' "$OUT/migrate-$db.log") files applied now)"
  start_server "$BUILD/brimlet" "$db" "$SUT_PORT" || { cleanup; continue; }
  start_server "$BUILD/brimlet" "$db" "$NOCACHE_PORT" APP_CACHE_MAXBYTES=0 || { cleanup; continue; }
  start_peer "$db" || { cleanup; continue; }
  for part in $PARTS; do
    case $part in
      search) search_part ;;
      backoffice) backoffice_part ;;
      writes) writes_part ;;
    esac
  done
  cleanup
done
