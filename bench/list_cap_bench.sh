#!/usr/bin/env bash
# Lists asked for every row at once, 64 requests at a time: the server's resident memory while
# each list answers a capped page. On 20,000 books of 40 chapters (and one serial novel of
# 12,000 chapters, more than its chapter list's bound), three lists are asked with `size` 0 or
# 1000000 by 64 concurrent connections for DURATION each:
#  - GET /book/app/list?size=0 as a guest (server.maxPageRows: 1,000 books of 20,000),
#  - GET /chapter?size=1000000 as an administrator (1,000 chapters with their text of 812,000),
#  - GET /chapter/app/list?bookId=<serial>&size=0 as a guest (chapter.maxListRows: 10,000 of
#    12,000).
# Prints each answer's rows, total and bytes, the requests per second, and the peak VmRSS of the
# server (sampled every 0.2 s, and its VmHWM) against the goal of 512 MB. Its last line says PASS
# or FAIL; informational (never part of CI). Ports and folders as bench/lib.sh (PORT, MYSQL_PORT,
# REDIS_PORT, S3_PORT); BOOKS, CHAPTERS, SERIAL and DURATION change the run.
set -u
source "$(dirname "$0")/lib.sh"
CONNECTIONS="${CONNECTIONS:-64}"
BOOKS="${BOOKS:-20000}"
CHAPTERS="${CHAPTERS:-40}"
SERIAL="${SERIAL:-12000}"
GOAL_KB=$((512 * 1024))
trap bench_cleanup EXIT

bench_build brimlet brimlet-passwd || { echo "list_cap_bench: build failed ($BUILD/bench-build.log)"; exit 1; }
bench_stack_start || { echo "list_cap_bench: stack failed ($BUILD/bench-stack.log)"; exit 1; }
admin_hash=$(printf 'Secret#1\n' | "$BUILD/brimlet-passwd")
bench_sql <<SQL
SET SESSION max_recursive_iterations = 1000000;
DELETE FROM chapters; DELETE FROM books; DELETE FROM authors; DELETE FROM categories;
DELETE FROM admins WHERE username = 'bench-admin';
INSERT INTO admins (username, password_hash, created_at, updated_at)
  VALUES ('bench-admin', '$admin_hash', UTC_TIMESTAMP(), UTC_TIMESTAMP());
INSERT INTO categories (name, channel, created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 40)
  SELECT CONCAT('分类', n), n % 2 + 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO authors (user_id, pen_name, bio, status, created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 500)
  SELECT 1000000 + n, CONCAT('作者', n), '简介', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO books (author_id, category_id, title, cover_url, description, status, tags,
                   words_count, chapters_count, created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $BOOKS)
  SELECT (SELECT MIN(id) FROM authors) + n % 500, (SELECT MIN(id) FROM categories) + n % 40,
         CONCAT('书名', n), CONCAT('https://img.example/', n, '.jpg'), REPEAT('简介文字', 100),
         n % 3, 'tag', 100000 + n, $CHAPTERS, UTC_TIMESTAMP(), UTC_TIMESTAMP()
  FROM s;
INSERT INTO chapters (book_id, title, content, word_count, sort, is_locked, required_score,
                      created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $CHAPTERS)
  SELECT b.id, CONCAT('第', s.n, '章'), REPEAT('正文', 50), 2000 + s.n, s.n, s.n > 10,
         IF(s.n > 10, 10, 0), UTC_TIMESTAMP(), UTC_TIMESTAMP()
  FROM books b CROSS JOIN s;
-- The serial novel: one more book with more chapters than its chapter list's bound.
INSERT INTO books (author_id, category_id, title, created_at, updated_at)
  VALUES ((SELECT MIN(id) FROM authors), (SELECT MIN(id) FROM categories), '连载', UTC_TIMESTAMP(),
          UTC_TIMESTAMP());
INSERT INTO chapters (book_id, title, content, word_count, sort, created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $SERIAL)
  SELECT (SELECT id FROM books WHERE title = '连载'), CONCAT('第', s.n, '章'), REPEAT('正文', 50),
         1000, s.n, UTC_TIMESTAMP(), UTC_TIMESTAMP()
  FROM s;
ANALYZE TABLE books, chapters;
SQL
serial=$(echo "SELECT id FROM books WHERE title = '连载'" | bench_sql -N)
bench_server_start "$CONNECTIONS" 32 || exit 1
token=$(curl -fs -H 'Content-Type: application/json' \
  -d '{"username":"bench-admin","password":"Secret#1"}' "http://127.0.0.1:$PORT/admin/login" |
  sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
[[ -n $token ]] || { echo "list_cap_bench: administrator sign-in failed"; exit 1; }

rss_kb() { awk -v f="$1:" '$1 == f {print $2}' "/proc/$SERVER/status" 2>/dev/null || echo 0; }
PEAK=0
# run LABEL PATH [AUTH]: one answer's size, then CONNECTIONS at once for DURATION with VmRSS
# sampled meanwhile.
run() {
  local label=$1 path=$2 auth=${3:-} body rows total bytes rate peak=0 sample
  local -a header=()
  [[ -n $auth ]] && header=(-H "Authorization: Bearer $auth")
  body=$(curl -fs "${header[@]}" "http://127.0.0.1:$PORT$path")
  bytes=${#body}
  rows=$(printf '%s' "$body" | python3 -c 'import json,sys; d=json.load(sys.stdin)["data"]; print(len(d["list"] or []), d["total"])' 2>/dev/null)
  wrk -t4 -c"$CONNECTIONS" -d"$DURATION" --timeout 30s "${header[@]}" \
    "http://127.0.0.1:$PORT$path" >"$BUILD/list-cap-wrk.txt" 2>&1 &
  local wrk_pid=$!
  while kill -0 "$wrk_pid" 2>/dev/null; do
    sample=$(rss_kb VmRSS)
    ((sample > peak)) && peak=$sample
    sleep 0.2
  done
  wait "$wrk_pid"
  rate=$(awk '/^Requests\/sec:/ {print $2}' "$BUILD/list-cap-wrk.txt")
  ((peak > PEAK)) && PEAK=$peak
  echo "$label: rows/total ${rows:-?}, answer $bytes bytes, ${rate:-?} requests/s at $CONNECTIONS connections, peak VmRSS $peak kB"
}

echo "list_cap_bench: $BOOKS books of $CHAPTERS chapters and a serial of $SERIAL chapters; $CONNECTIONS connections, $DURATION per list"
run "GET /book/app/list?size=0 (guest)" "/book/app/list?size=0"
run "GET /chapter?size=1000000 (administrator)" "/chapter?size=1000000" "$token"
run "GET /chapter/app/list?bookId=$serial&size=0 (guest)" "/chapter/app/list?bookId=$serial&size=0"
HWM=$(rss_kb VmHWM)
echo "peak VmRSS $PEAK kB, VmHWM $HWM kB (goal: below $GOAL_KB kB)"
if ((PEAK > 0 && PEAK < GOAL_KB && HWM < GOAL_KB)); then echo "list_cap_bench: PASS"; else echo "list_cap_bench: FAIL"; exit 1; fi
