#!/usr/bin/env python3
"""Repeats the rating race of cluster_test.py: in each race, 20 readers rate one fresh book at
once through nginx (every rating a new row), then counts the answers that said success against
the rows stored and checks books.rating against the stored rows. Prints one line per race that
lost a row and a total; exits 1 when any success answer has no row.

Runs against a cluster stack that is already up (the environment of `STACK_NAME=cluster
scripts/stack env`, as cluster_test.py). It seeds its own readers and books (emails
rr<n>@race.test, titles 'race book <n>') on every run. RACES (40) sets the number of races.
"""

import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster_test as ct  # noqa: E402  (reads the stack's environment)

RACES = int(os.environ.get("RACES", "40"))
RACE = 20


def seed(tag):
    """RACE readers with the password of a reader registered through the API, RACES books."""
    seed_email = f"seed-{tag}@race.test"
    res = ct.call("POST", "/user/register",
                  {"email": seed_email, "password": ct.PASSWORD, "password2": ct.PASSWORD})
    if res.code != 0:
        raise SystemExit(f"rating race: registration failed: {res.text[:200]}")
    ct.sql(f"""
      INSERT INTO users (username, password_hash, email, points, created_at, updated_at)
        WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < {RACE})
        SELECT CONCAT('rr{tag}-', n), (SELECT password_hash FROM users WHERE email = '{seed_email}'),
               CONCAT('rr{tag}-', n, '@race.test'), 0, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
      INSERT INTO categories (name, channel, created_at, updated_at)
        VALUES ('race category {tag}', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP());
      INSERT INTO authors (user_id, pen_name, status, created_at, updated_at)
        SELECT id, 'race author {tag}', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM users
        WHERE email = '{seed_email}';
      INSERT INTO books (author_id, category_id, title, status, created_at, updated_at)
        WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < {RACES})
        SELECT (SELECT MAX(id) FROM authors), (SELECT MAX(id) FROM categories),
               CONCAT('race book {tag} ', n), 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
    """)
    readers = [int(r[0]) for r in ct.sql(
        f"SELECT id FROM users WHERE email LIKE 'rr{tag}-%@race.test' ORDER BY id")]
    books = [int(r[0]) for r in ct.sql(
        f"SELECT id FROM books WHERE title LIKE 'race book {tag} %' ORDER BY id")]
    emails = [r[0] for r in ct.sql(
        f"SELECT email FROM users WHERE email LIKE 'rr{tag}-%@race.test' ORDER BY id")]
    tokens = [None] * len(emails)

    def sign_in(first):
        for i in range(first, len(emails), 5):
            tokens[i] = ct.login(emails[i])

    threads = [threading.Thread(target=sign_in, args=(i,)) for i in range(5)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if not all(tokens):
        raise SystemExit("rating race: some readers could not sign in")
    return readers, books, tokens


def main():
    tag = str(int(time.time()))
    readers, books, tokens = seed(tag)
    lost_races = lost_rows = success = stored_total = bad_average = 0
    began = time.monotonic()
    for n, book in enumerate(books, 1):
        scores = [i % 10 + 1 for i in range(RACE)]
        answers = ct.race([lambda t=t, s=s: ct.call("POST", "/book/app/rate", {"bookId": book, "rating": s}, t)
                           for t, s in zip(tokens, scores)])
        stored = {int(u): float(s) for u, s in ct.sql(
            f"SELECT user_id, score FROM book_ratings WHERE book_id = {book}")}
        rating = float(ct.value(f"SELECT rating FROM books WHERE id = {book}"))
        ok = [u for u, a in zip(readers, answers) if a.code == 0]
        unkept = [u for u, s, a in zip(readers, scores, answers)
                  if a.code == 0 and stored.get(u) != float(s)]
        average = sum(stored.values()) / len(stored) if stored else 0.0
        success += len(ok)
        stored_total += len(stored)
        if abs(average - rating) > 1e-9:
            bad_average += 1
        if unkept:
            lost_races += 1
            lost_rows += len(unkept)
        if unkept or len(ok) != RACE or abs(average - rating) > 1e-9:
            print(f"race {n} (book {book}): success {len(ok)}, rows {len(stored)}, lost {unkept}, "
                  f"books.rating {rating} (rows' average {average}); {ct.summary(answers)}",
                  flush=True)
    print(f"rating race: {RACES} races in {time.monotonic() - began:.1f} s: success answers "
          f"{success}, rows stored {stored_total}, races with a lost row {lost_races}, lost rows "
          f"{lost_rows}, races whose books.rating is not the rows' average {bad_average}")
    return 1 if lost_rows else 0


if __name__ == "__main__":
    sys.exit(main())
