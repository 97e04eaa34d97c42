#!/usr/bin/env bash
# GET /book/app/list (newest page of 20 with authors and categories, as a guest and signed in)
# on a seeded catalogue of 20,000 books, through the whole server and as the same statements
# run directly through Connector/C at the same concurrency. Prints the plans of the list's
# statements first. Goal: the server reaches at least 0.85 of the direct rate.
# Informational: always exits 0.
set -u
source "$(dirname "$0")/lib.sh"
CONCURRENCY="${CONCURRENCY:-32}"
BOOKS="${BOOKS:-20000}"
trap bench_cleanup EXIT

bench_build brimlet bench_book_list_direct || { echo "book_list_bench: build failed ($BUILD/bench-build.log)"; exit 0; }
bench_stack_start || { echo "book_list_bench: stack failed ($BUILD/bench-stack.log)"; exit 0; }
bench_sql <<SQL
SET SESSION max_recursive_iterations = 1000000;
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
         40, (n % 100) / 10, TIMESTAMPADD(SECOND, n, '2024-01-01 00:00:00'), UTC_TIMESTAMP()
  FROM s;
ANALYZE TABLE books, authors, categories;
SQL

category=$(echo "SELECT MIN(id) + 5 FROM categories" | bench_sql -N)
author=$(echo "SELECT MIN(id) + 5 FROM authors" | bench_sql -N)
echo "Plans of the list's statements ($BOOKS books):"
for sql in \
  "SELECT COUNT(1) FROM books WHERE deleted_at IS NULL" \
  "SELECT id FROM books WHERE deleted_at IS NULL ORDER BY created_at DESC LIMIT 20" \
  "SELECT id FROM books WHERE deleted_at IS NULL LIMIT 20" \
  "SELECT id FROM books WHERE deleted_at IS NULL AND (category_id = $category) ORDER BY created_at DESC LIMIT 20" \
  "SELECT COUNT(1) FROM books WHERE deleted_at IS NULL AND (category_id = $category)" \
  "SELECT id FROM books WHERE deleted_at IS NULL AND (author_id = $author) ORDER BY created_at DESC LIMIT 20" \
  "SELECT COUNT(1) FROM books WHERE deleted_at IS NULL AND (is_hot = 1)" \
  "SELECT id FROM books WHERE deleted_at IS NULL AND (is_hot = 1) ORDER BY created_at DESC LIMIT 20" \
  "SELECT id FROM books WHERE deleted_at IS NULL AND (title LIKE '%书名12%') LIMIT 20" \
  "SELECT id FROM authors WHERE deleted_at IS NULL AND (id IN (1, 2, 3))" \
  "SELECT book_id, score FROM book_ratings WHERE user_id = 1 AND book_id IN (1, 2, 3)" \
  "SELECT book_id FROM bookshelves WHERE user_id = 1 AND book_id IN (1, 2, 3)" \
  "SELECT book_id FROM bookshelves WHERE user_id = 1 AND read_status = 1" \
  "SELECT book_id FROM user_read_history WHERE user_id = 1 ORDER BY read_at DESC LIMIT 20"; do
  echo "  $sql"
  echo "EXPLAIN $sql" | bench_sql --table | sed 's/^/    /'
done

bench_server_start "$CONCURRENCY" "$CONCURRENCY" || exit 0
email="bench-reader@example.com"
curl -fs -H 'Content-Type: application/json' \
  -d "{\"email\":\"$email\",\"password\":\"Secret#1\",\"password2\":\"Secret#1\"}" \
  "http://127.0.0.1:$PORT/user/register" >/dev/null
token=$(curl -fs -H 'Content-Type: application/json' \
  -d "{\"email\":\"$email\",\"password\":\"Secret#1\"}" "http://127.0.0.1:$PORT/user/login" |
  sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
user_id=$(echo "SELECT id FROM users WHERE email = '$email'" | bench_sql -N)
# The reader rated and shelved some books of the newest page.
echo "INSERT IGNORE INTO book_ratings (user_id, book_id, score)
        SELECT $user_id, id, 7 FROM books ORDER BY created_at DESC LIMIT 5;
      INSERT IGNORE INTO bookshelves (user_id, book_id)
        SELECT $user_id, id FROM books ORDER BY created_at DESC LIMIT 3;" | bench_sql

SECONDS_RUN="${DURATION%s}"
path="/book/app/list?page=1&size=20&isLatest=1"
for who in guest reader; do
  if [[ $who == guest ]]; then
    server=$(wrk_rate "$CONCURRENCY" "$path")
    direct=$("$BUILD/bench/bench_book_list_direct" "$CONCURRENCY" "$SECONDS_RUN")
  else
    server=$(wrk_rate "$CONCURRENCY" "$path" -H "Authorization: Bearer $token")
    direct=$("$BUILD/bench/bench_book_list_direct" "$CONCURRENCY" "$SECONDS_RUN" "$user_id")
  fi
  echo "GET $path ($who): server ${server:-?} requests/s, direct Connector/C ${direct:-?} statement groups/s (concurrency $CONCURRENCY)"
  ratio "  server/direct (goal >= 0.85)" "${server:-0}" "${direct:-0}"
done
exit 0
