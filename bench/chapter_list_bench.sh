#!/usr/bin/env bash
# GET /chapter/app/list (a page of 20 of one book's chapters, highest sort first, as a guest and
# signed in) on a seeded catalogue of 20,000 books with 40 chapters each, through the whole
# server and as the same statements run directly through Connector/C at the same concurrency.
# The signed-in reader has read records and purchases on the page (and elsewhere), among other
# readers' rows, so both look-ups return rows. Prints the plans of the list's statements first.
# Goal: the server reaches at least 0.85 of the direct rate. Informational: always exits 0.
set -u
source "$(dirname "$0")/lib.sh"
CONCURRENCY="${CONCURRENCY:-32}"
BOOKS="${BOOKS:-20000}"
CHAPTERS="${CHAPTERS:-40}"
trap bench_cleanup EXIT

bench_build brimlet bench_chapter_list_direct || { echo "chapter_list_bench: build failed ($BUILD/bench-build.log)"; exit 0; }
bench_stack_start || { echo "chapter_list_bench: stack failed ($BUILD/bench-stack.log)"; exit 0; }
bench_sql <<SQL
SET SESSION max_recursive_iterations = 1000000;
DELETE FROM user_read_records; DELETE FROM user_chapter_purchases; DELETE FROM chapters;
DELETE FROM book_ratings; DELETE FROM bookshelves; DELETE FROM books; DELETE FROM authors;
DELETE FROM categories;
INSERT INTO categories (name, channel, created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 40)
  SELECT CONCAT('分类', n), n % 2 + 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO authors (user_id, pen_name, bio, status, created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 500)
  SELECT 1000000 + n, CONCAT('作者', n), '简介', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO books (author_id, category_id, title, cover_url, description, status, tags,
                   is_recommended, is_featured, is_hot, words_count, chapters_count, rating,
                   created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $BOOKS)
  SELECT (SELECT MIN(id) FROM authors) + n % 500, (SELECT MIN(id) FROM categories) + n % 40,
         CONCAT('书名', n), CONCAT('https://img.example/', n, '.jpg'),
         REPEAT('简介文字', 20), n % 3, 'tag', n % 10 = 0, n % 17 = 0, n % 13 = 0, 100000 + n,
         $CHAPTERS, (n % 100) / 10, TIMESTAMPADD(SECOND, n, '2024-01-01 00:00:00'), UTC_TIMESTAMP()
  FROM s;
-- Each book's chapters: sort 1..$CHAPTERS, the first 10 free, the rest locked.
INSERT INTO chapters (book_id, title, content, word_count, sort, is_locked, required_score,
                      created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $CHAPTERS)
  SELECT b.id, CONCAT('第', s.n, '章'), REPEAT('正文', 50), 2000 + s.n, s.n, s.n > 10,
         IF(s.n > 10, 10, 0), UTC_TIMESTAMP(), UTC_TIMESTAMP()
  FROM books b CROSS JOIN s;
-- Other readers' rows: 100,000 read records and 20,000 purchases spread over the catalogue.
INSERT IGNORE INTO user_read_records (user_id, book_id, chapter_id, progress, read_at,
                                      created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 100000)
  SELECT 2000000 + n % 5000, c.book_id, c.id, 50, UTC_TIMESTAMP(), UTC_TIMESTAMP(), UTC_TIMESTAMP()
  FROM s JOIN chapters c ON c.id = (SELECT MIN(id) FROM chapters) + (n * 7919) % ($BOOKS * $CHAPTERS);
INSERT IGNORE INTO user_chapter_purchases (user_id, book_id, chapter_id, points_used, purchase_time)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 20000)
  SELECT 2000000 + n % 5000, c.book_id, c.id, 10, UTC_TIMESTAMP()
  FROM s JOIN chapters c ON c.id = (SELECT MIN(id) FROM chapters) + (n * 104729) % ($BOOKS * $CHAPTERS);
ANALYZE TABLE books, chapters, user_read_records, user_chapter_purchases;
SQL

# The listed book: one in the middle of the catalogue.
book=$(echo "SELECT MIN(id) + $BOOKS DIV 2 FROM books" | bench_sql -N)
bench_server_start "$CONCURRENCY" "$CONCURRENCY" || exit 0
email="bench-reader@example.com"
curl -fs -H 'Content-Type: application/json' \
  -d "{\"email\":\"$email\",\"password\":\"Secret#1\",\"password2\":\"Secret#1\"}" \
  "http://127.0.0.1:$PORT/user/register" >/dev/null
token=$(curl -fs -H 'Content-Type: application/json' \
  -d "{\"email\":\"$email\",\"password\":\"Secret#1\"}" "http://127.0.0.1:$PORT/user/login" |
  sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
user_id=$(echo "SELECT id FROM users WHERE email = '$email'" | bench_sql -N)
# The reader read the top 8 chapters of the page and bought the top 4, and read and bought
# chapters of 200 other books.
echo "INSERT IGNORE INTO user_read_records (user_id, book_id, chapter_id, progress, read_at)
        SELECT $user_id, book_id, id, 30, UTC_TIMESTAMP() FROM chapters
        WHERE book_id = $book ORDER BY sort DESC LIMIT 8;
      INSERT IGNORE INTO user_chapter_purchases (user_id, book_id, chapter_id, points_used, purchase_time)
        SELECT $user_id, book_id, id, 10, UTC_TIMESTAMP() FROM chapters
        WHERE book_id = $book ORDER BY sort DESC LIMIT 4;
      INSERT IGNORE INTO user_read_records (user_id, book_id, chapter_id, progress, read_at)
        SELECT $user_id, book_id, id, 100, UTC_TIMESTAMP() FROM chapters
        WHERE book_id BETWEEN $book - 200 AND $book - 1 AND sort <= 15;
      INSERT IGNORE INTO user_chapter_purchases (user_id, book_id, chapter_id, points_used, purchase_time)
        SELECT $user_id, book_id, id, 10, UTC_TIMESTAMP() FROM chapters
        WHERE book_id BETWEEN $book - 200 AND $book - 1 AND sort BETWEEN 11 AND 15;" | bench_sql

ids=$(echo "SELECT GROUP_CONCAT(id) FROM (SELECT id FROM chapters WHERE book_id = $book ORDER BY sort DESC LIMIT 20) p" | bench_sql -N)
echo "Plans of the list's statements ($BOOKS books, $CHAPTERS chapters each; book $book; reader $user_id):"
for sql in \
  "SELECT COUNT(1) FROM chapters WHERE deleted_at IS NULL AND (book_id = $book)" \
  "SELECT id, title, word_count, sort, is_locked, required_score, updated_at FROM chapters WHERE deleted_at IS NULL AND (book_id = $book) ORDER BY sort DESC LIMIT 0, 20" \
  "SELECT id, title, word_count, sort, is_locked, required_score, updated_at FROM chapters WHERE deleted_at IS NULL AND (book_id = $book) LIMIT 0, 20" \
  "SELECT id, title, word_count, sort, is_locked, required_score, updated_at FROM chapters WHERE deleted_at IS NULL AND (book_id = $book) ORDER BY sort DESC LIMIT 20, 20" \
  "SELECT chapter_id, read_at FROM user_read_records WHERE user_id = $user_id AND chapter_id IN ($ids)" \
  "SELECT chapter_id FROM user_chapter_purchases WHERE user_id = $user_id AND chapter_id IN ($ids)"; do
  echo "  $sql"
  echo "EXPLAIN $sql" | bench_sql --table | sed 's/^/    /'
done

SECONDS_RUN="${DURATION%s}"
path="/chapter/app/list?bookId=$book&page=1&size=20&isDesc=true"
for who in guest reader; do
  if [[ $who == guest ]]; then
    server=$(wrk_rate "$CONCURRENCY" "$path")
    direct=$("$BUILD/bench/bench_chapter_list_direct" "$CONCURRENCY" "$SECONDS_RUN" "$book")
  else
    server=$(wrk_rate "$CONCURRENCY" "$path" -H "Authorization: Bearer $token")
    direct=$("$BUILD/bench/bench_chapter_list_direct" "$CONCURRENCY" "$SECONDS_RUN" "$book" "$user_id")
  fi
  echo "GET $path ($who): server ${server:-?} requests/s, direct Connector/C ${direct:-?} statement groups/s (concurrency $CONCURRENCY)"
  ratio "  server/direct (goal >= 0.85)" "${server:-0}" "${direct:-0}"
done
exit 0
