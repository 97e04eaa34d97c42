#!/usr/bin/env bash
# Soak: a Release server on a stack of its own under a realistic mix for DURATION seconds (600)
# at CONNECTIONS (256) connections, one reader per connection (bench/soak.lua): catalogue reads
# (categories, the reader's book list, book detail, chapter list), the reader's own account,
# and writes (chapter purchases, daily sign-ins, shelf add/remove, follows and unfollows,
# ratings, reading progress). It prints:
#  - the answers per route (HTTP 5xx, codes), wrk's socket errors and latency;
#  - the ledger audit (`brimlet ledger-audit`) after the run;
#  - the stored counters against a recount of their rows: authors.follower_count against the
#    user_follow_authors rows, users.attention_count against the same rows per reader,
#    books.rating against the average of book_ratings;
#  - the server's resident memory (VmRSS from /proc) once a minute (SAMPLE seconds) and its
#    growth from minute 2 to the last minute.
# Verdicts (the last line says PASS or FAIL, and the exit status follows it): no 5xx, the audit
# clean, every counter equal to its recount, memory growth <= 5 % from minute 2 to the end.
# Ports: PORT (server), MYSQL_PORT, REDIS_PORT, S3_PORT; STACK_DIR; BUILD_DIR.
set -u
source "$(dirname "$0")/lib.sh"
DURATION_S="${DURATION_S:-600}"
CONNECTIONS="${CONNECTIONS:-256}"
WORKERS="${WORKERS:-64}"
POOL="${POOL:-32}"
SAMPLE="${SAMPLE:-60}"
BOOKS="${BOOKS:-2000}" CPB="${CPB:-20}" AUTHORS="${AUTHORS:-100}" RULES="${RULES:-500}"
CATEGORIES=40
WORK="$BUILD/soak"
trap bench_cleanup EXIT

if ! command -v wrk >/dev/null 2>&1; then
  echo "soak: wrk is not installed"
  exit 2
fi
bench_build brimlet || { echo "soak: build failed ($BUILD/bench-build.log)"; exit 2; }
bench_stack_start || { echo "soak: stack failed ($BUILD/bench-stack.log)"; exit 2; }
bench_server_start "$WORKERS" "$POOL" || exit 2
mkdir -p "$WORK"
CONFIG="$STACK_DIR/bench-config-$PORT.yaml"

echo "soak: seeding" >&2
bench_sql <<'SQL'
SET FOREIGN_KEY_CHECKS = 0;
DELETE FROM users WHERE email LIKE '%@soak.bench';
DELETE FROM categories; DELETE FROM authors; DELETE FROM books; DELETE FROM chapters;
DELETE FROM user_chapter_purchases; DELETE FROM user_points_logs; DELETE FROM bookshelves;
DELETE FROM user_follow_authors; DELETE FROM book_ratings; DELETE FROM user_read_records;
DELETE FROM user_read_history; DELETE FROM user_sign_in_logs;
DELETE FROM sign_in_reward_details; DELETE FROM sign_in_reward_rules;
SQL
curl -fs -XPOST "http://127.0.0.1:$PORT/user/register" -H 'Content-Type: application/json' \
  -d '{"email":"seed@soak.bench","password":"Soak#1234","password2":"Soak#1234"}' >/dev/null
bench_sql <<SQL
SET SESSION max_statement_time = 0, max_recursive_iterations = 100000000;
-- Readers (one per connection) and the users behind the authors: copies of the seed's row.
INSERT INTO users (username, password_hash, email, points, created_at, updated_at)
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $CONNECTIONS)
SELECT CONCAT('r', n), (SELECT password_hash FROM users WHERE email = 'seed@soak.bench'),
       CONCAT('r', n, '@soak.bench'), 100000000, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
-- The balances come with their ledger rows, so the ledger audit stays meaningful.
INSERT INTO user_points_logs (user_id, change_type, points_change, description, created_at)
SELECT id, 2, 100000000, 'soak balance', UTC_TIMESTAMP() FROM users WHERE email LIKE 'r%@soak.bench';
INSERT INTO users (username, password_hash, email, created_at, updated_at)
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $AUTHORS)
SELECT CONCAT('a', n), '', CONCAT('a', n, '@soak.bench'), UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO authors (user_id, pen_name, bio, status, created_at, updated_at)
SELECT id, CONCAT('作者', id), '', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM users
WHERE email LIKE 'a%@soak.bench' ORDER BY id;
INSERT INTO categories (name, channel, created_at, updated_at)
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $CATEGORIES)
SELECT CONCAT('分类', n), n % 2 + 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO books (author_id, category_id, title, description, status, created_at, updated_at,
                   is_recommended, is_hot, language)
WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < $BOOKS - 1)
SELECT (SELECT MIN(id) FROM authors) + n % $AUTHORS, (SELECT MIN(id) FROM categories) + n % $CATEGORIES,
       CONCAT('书', n), '简介', 1, UTC_TIMESTAMP() - INTERVAL n MINUTE, UTC_TIMESTAMP(),
       n % 7 = 0, n % 11 = 0, 'zh' FROM s;
-- Chapters of book k are consecutive: every other chapter locked, 1 to 3 points.
INSERT INTO chapters (book_id, title, content, word_count, sort, is_locked, required_score,
                      created_at, updated_at)
WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < $BOOKS * $CPB - 1)
SELECT (SELECT MIN(id) FROM books) + n DIV $CPB, CONCAT('第', n % $CPB + 1, '章'),
       REPEAT('字', 200), 200, n % $CPB + 1, n % 2, IF(n % 2 = 1, 1 + n % 3, 0),
       UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO sign_in_reward_rules (rule_name, cycle_days, start_date, end_date, status,
                                  created_at, updated_at)
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $RULES)
SELECT CONCAT('规则', n), 7, UTC_TIMESTAMP() - INTERVAL 1 DAY, UTC_TIMESTAMP() + INTERVAL 30 DAY,
       1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO sign_in_reward_details (rule_id, day_number, reward_type, quantity, status,
                                    created_at, updated_at)
SELECT id, 1, 1, 5, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM sign_in_reward_rules ORDER BY id;
SQL

first_and_span() {  # first_and_span TABLE [WHERE]: "first span" of the ids
  echo "SELECT MIN(id), MAX(id) - MIN(id) + 1 FROM $1 ${2:-};" | bench_sql -N
}
read -r FIRST_USER SPAN_USERS < <(first_and_span users "WHERE email LIKE 'r%@soak.bench'")
read -r FIRST_AUTHOR SPAN_AUTHORS < <(first_and_span authors)
read -r FIRST_CATEGORY SPAN_CATEGORIES < <(first_and_span categories)
read -r FIRST_BOOK SPAN_BOOKS < <(first_and_span books)
read -r FIRST_CHAPTER SPAN_CHAPTERS < <(first_and_span chapters)
read -r FIRST_RULE SPAN_RULES < <(first_and_span sign_in_reward_rules)
read -r FIRST_DETAIL SPAN_DETAILS < <(first_and_span sign_in_reward_details)
if [[ "$SPAN_USERS $SPAN_AUTHORS $SPAN_CATEGORIES $SPAN_BOOKS $SPAN_CHAPTERS $SPAN_RULES $SPAN_DETAILS" != \
  "$CONNECTIONS $AUTHORS $CATEGORIES $BOOKS $((BOOKS * CPB)) $RULES $RULES" ]]; then
  echo "soak: seeded ids are not consecutive; stopped"
  exit 2
fi
: "$FIRST_USER"

TOKENS="$WORK/tokens"
: >"$TOKENS"
for i in $(seq "$CONNECTIONS"); do
  token=$(curl -fs -XPOST "http://127.0.0.1:$PORT/user/login" -H 'Content-Type: application/json' \
    -d "{\"email\":\"r$i@soak.bench\",\"password\":\"Soak#1234\"}" |
    sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
  [[ -n $token ]] || { echo "soak: sign-in of reader r$i failed"; exit 2; }
  echo "$token" >>"$TOKENS"
done

rss_kb() { awk '$1 == "VmRSS:" {print $2}' "/proc/$SERVER/status" 2>/dev/null || echo 0; }

echo "soak: $CONNECTIONS connections for ${DURATION_S}s (server pid $SERVER)" >&2
export TOKENS FIRST_BOOK BOOKS FIRST_CHAPTER CPB FIRST_AUTHOR AUTHORS FIRST_RULE FIRST_DETAIL \
  RULES FIRST_CATEGORY CATEGORIES
# wrk runs 2 s longer than the last sample, which is taken while the load still runs.
wrk -t"$CONNECTIONS" -c"$CONNECTIONS" -d"$((DURATION_S + 2))s" --timeout 10s -s "$ROOT/bench/soak.lua" \
  "http://127.0.0.1:$PORT" >"$WORK/wrk.out" 2>&1 &
LOAD=$!
RSS=()
START=$SECONDS
for minute in $(seq $((DURATION_S / SAMPLE))); do
  while ((SECONDS - START < minute * SAMPLE)) && kill -0 "$LOAD" 2>/dev/null; do sleep 1; done
  kill -0 "$LOAD" 2>/dev/null || break
  RSS+=("$(rss_kb)")
  echo "soak: minute $minute: VmRSS ${RSS[-1]} kB" >&2
done
wait "$LOAD"

echo
echo "Soak: $CONNECTIONS connections, ${DURATION_S}s, ${LOOPS:-0} event loops (0: one per core), pool $POOL, Release ($BOOKS books, $((BOOKS * CPB)) chapters, $AUTHORS authors, $RULES sign-in rules)"
cat "$WORK/wrk.out"
FAILED=0
FIVE=$(awk '/^answers / {gsub(",", "", $4); print $4}' "$WORK/wrk.out")
echo "HTTP 5xx: ${FIVE:-?} (must be 0)"
[[ ${FIVE:-x} == 0 ]] || FAILED=1
if grep -q '^answers 0,' "$WORK/wrk.out"; then FAILED=1; fi

AUDIT=$(APP_CONFIG="$CONFIG" "$BUILD/brimlet" ledger-audit 2>&1)
AUDIT_STATUS=$?
echo "ledger-audit: $(echo "$AUDIT" | head -1) / $(echo "$AUDIT" | tail -1) (exit $AUDIT_STATUS)"
[[ $AUDIT_STATUS == 0 ]] || { echo "$AUDIT" | head -20; FAILED=1; }

counter_check() {  # counter_check LABEL SQL: SQL prints "rows_checked rows_differing"
  local checked differing
  read -r checked differing < <(echo "$2" | bench_sql -N)
  echo "$1: $checked checked, $differing differ from the recount"
  [[ ${differing:-x} == 0 ]] || FAILED=1
}
counter_check "authors.follower_count vs user_follow_authors" "
  SELECT COUNT(*), COALESCE(SUM(a.follower_count <> COALESCE(f.n, 0)), 0) FROM authors a
  LEFT JOIN (SELECT author_id, COUNT(*) n FROM user_follow_authors GROUP BY author_id) f
    ON f.author_id = a.id WHERE a.deleted_at IS NULL;"
counter_check "users.attention_count vs user_follow_authors" "
  SELECT COUNT(*), COALESCE(SUM(u.attention_count <> COALESCE(f.n, 0)), 0) FROM users u
  LEFT JOIN (SELECT user_id, COUNT(*) n FROM user_follow_authors GROUP BY user_id) f
    ON f.user_id = u.id WHERE u.deleted_at IS NULL;"
counter_check "books.rating vs AVG(book_ratings.score)" "
  SELECT COUNT(*), COALESCE(SUM(ABS(b.rating - COALESCE(r.avg_score, 0)) > 1e-9), 0) FROM books b
  LEFT JOIN (SELECT book_id, AVG(score) avg_score FROM book_ratings GROUP BY book_id) r
    ON r.book_id = b.id WHERE b.deleted_at IS NULL;"
echo "books.chapters_count, books.words_count: not maintained by the server (no code writes them); not checked"
echo "rows written: $(echo "SELECT CONCAT_WS(', ',
  CONCAT('purchases ', (SELECT COUNT(*) FROM user_chapter_purchases)),
  CONCAT('sign-ins ', (SELECT COUNT(*) FROM user_sign_in_logs)),
  CONCAT('shelf rows ', (SELECT COUNT(*) FROM bookshelves)),
  CONCAT('follows ', (SELECT COUNT(*) FROM user_follow_authors)),
  CONCAT('ratings ', (SELECT COUNT(*) FROM book_ratings)),
  CONCAT('read records ', (SELECT COUNT(*) FROM user_read_records)),
  CONCAT('ledger rows ', (SELECT COUNT(*) FROM user_points_logs)));" | bench_sql -N)"

echo "VmRSS per minute (kB): ${RSS[*]}"
if ((${#RSS[@]} >= 3)); then
  GROWTH=$(awk -v a="${RSS[1]}" -v b="${RSS[-1]}" 'BEGIN {printf "%.2f", (b - a) * 100 / a}')
  echo "VmRSS growth minute 2 -> minute ${#RSS[@]}: ${GROWTH} % (must be <= 5 %)"
  awk -v g="$GROWTH" 'BEGIN {exit !(g <= 5)}' || FAILED=1
else
  echo "VmRSS growth: needs at least 3 samples (DURATION_S >= 3 * SAMPLE)"
fi
if ((FAILED)); then echo "soak: FAIL"; else echo "soak: PASS"; fi
exit "$FAILED"
