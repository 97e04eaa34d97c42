#!/usr/bin/env python3
"""Black-box tests of the server run as three processes behind nginx on a three-node Galera
cluster (scripts/cluster-test starts the stack and runs this; standard library only).

1. Races: 20 requests at once through nginx, so they spread over the three servers and so over
   the three database nodes, on what must happen once (a purchase charged once, a sign-in paid
   once, one follow row, one rating per reader with the exact average, one category per name,
   one author per account); then the ledger audit, `brimlet recount` and the counters recounted
   from the rows, on every node.
2. A token logged out through one server is refused by the others.
3. A reader's own writes: a purchase through one server followed at once by the chapter list
   through another shows the chapter bought, 1,000 times in a row. The catalogue cache is
   exact: 1,000 back-office writes (chapters added and deleted, a book retitled, its hot flag,
   books added), each followed at once by a guest's or the administrator's list through nginx
   (so mostly another server, with values of its own kept), never answer what was before.
4. The Redis primary killed under a load of token checks through all three servers: the
   Sentinels promote the replica, token checks fail only between the kill and the promotion and
   succeed afterwards with no server restarted, and a token logged out before the kill stays
   refused; the killed node comes back as a replica. The window in which an acknowledged
   revocation is not yet on the replica is measured and printed.
5. A server sent SIGTERM under a load of reads and purchases through nginx: it drains (its
   /readyz answers 503 while it still serves, the health check takes it out), then stops, and
   no request fails at the balancer; it is started again.
6. One Galera node killed under a load of purchases: the other two keep serving, the node
   rejoins, and every purchase that answered success is there, on every node.

Environment (from `scripts/stack env` of the cluster stack): CLUSTER_URL, CLUSTER_SERVER_PORTS,
CLUSTER_NODE_SOCKETS, CLUSTER_DIR, CLUSTER_REDIS_PORTS, CLUSTER_REDIS_PIDFILES,
CLUSTER_SENTINEL_PORTS, CLUSTER_REDIS_MASTER, MYSQL_DB, APP_CONFIG; and BRIMLET_BIN, PASSWD_BIN,
CLUSTER_START_CMD (starts whatever of the stack is not running), CLUSTER_DRAIN_DELAY (the
servers' server.drainDelay, 5). Prints one line per check and exits 1 when any check fails.
"""

import http.client
import json
import os
import shlex
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse
from collections import Counter

URL = urllib.parse.urlsplit(os.environ["CLUSTER_URL"])
SERVER_PORTS = [int(p) for p in os.environ["CLUSTER_SERVER_PORTS"].split()]
SOCKETS = os.environ["CLUSTER_NODE_SOCKETS"].split()
CLUSTER_DIR = os.environ["CLUSTER_DIR"]
DB = os.environ["MYSQL_DB"]
REDIS_PORTS = [int(p) for p in os.environ.get("CLUSTER_REDIS_PORTS", "").split()]
REDIS_PIDFILES = os.environ.get("CLUSTER_REDIS_PIDFILES", "").split()
SENTINEL_PORTS = [int(p) for p in os.environ.get("CLUSTER_SENTINEL_PORTS", "").split()]
MASTER = os.environ.get("CLUSTER_REDIS_MASTER", "")
DRAIN_DELAY_S = float(os.environ.get("CLUSTER_DRAIN_DELAY", "5"))
RACE = 20
PASSWORD = "Cluster#123"

failures = []


def check(name, ok, detail=""):
    print(f"  {'ok  ' if ok else 'FAIL'} {name}{': ' + detail if detail else ''}", flush=True)
    if not ok:
        failures.append(name)


# --- SQL through the client, as root on a node's socket -------------------------------------

def sql(query, node=1):
    """Rows of `query` on `node` (1-based), each a list of texts. Reads wait for every write the
    cluster committed before (wsrep_sync_wait), so a node never answers from behind."""
    out = subprocess.run(
        ["mariadb", "--no-defaults", "--host=localhost", f"--socket={SOCKETS[node - 1]}",
         "-uroot", "--batch", "--skip-column-names", DB,
         "-e", "SET SESSION wsrep_sync_wait = 1; " + query],
        check=True, capture_output=True, text=True, timeout=60).stdout
    return [line.split("\t") for line in out.splitlines()]


def value(query, node=1):
    rows = sql(query, node)
    return rows[0][0] if rows else None


# --- HTTP -------------------------------------------------------------------------------------

class Answer:
    def __init__(self, status, body, upstream):
        self.status = status
        self.upstream = upstream
        try:
            self.json = json.loads(body) if body else None
        except ValueError:
            self.json = None
        self.text = body

    @property
    def code(self):
        if isinstance(self.json, dict):
            return self.json.get("code")
        return f"http{self.status}"

    @property
    def data(self):
        return self.json.get("data") if isinstance(self.json, dict) else None


def call(method, path, body=None, token=None, port=None, timeout=20):
    """One request on a connection of its own, through nginx unless `port` names a server."""
    conn = http.client.HTTPConnection(URL.hostname, port or URL.port, timeout=timeout)
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    try:
        conn.request(method, path, json.dumps(body) if body is not None else None, headers)
        res = conn.getresponse()
        text = res.read().decode("utf-8", "replace")
        return Answer(res.status, text, res.getheader("X-Upstream", str(port or "")))
    except (OSError, http.client.HTTPException) as e:
        return Answer(0, f"{type(e).__name__}: {e}", "")
    finally:
        conn.close()


def race(requests):
    """Sends every request of the list (a function of nothing) at the same moment; answers in order."""
    barrier = threading.Barrier(len(requests))
    answers = [None] * len(requests)

    def run(i):
        barrier.wait()
        answers[i] = requests[i]()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(requests))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return answers


def summary(answers):
    codes = Counter(str(a.code) for a in answers)
    servers = Counter(a.upstream.rsplit(":", 1)[-1] if a.upstream else "-" for a in answers)
    code_text = " ".join(f"code {c}: {n}" for c, n in sorted(codes.items()))
    server_text = " ".join(f"{s}: {n}" for s, n in sorted(servers.items()))
    return f"answers {code_text}; servers {server_text}"


def spread_ok(answers):
    return len({a.upstream for a in answers if a.upstream}) == len(SERVER_PORTS)


def login(email):
    """The reader's token, or None. A sign-in refused with 503 (the server's bcrypt pool is
    full) is tried again a few times."""
    for _ in range(20):
        res = call("POST", "/user/login", {"email": email, "password": PASSWORD})
        if res.status != 503:
            break
        time.sleep(0.2)
    token = (res.data or {}).get("token")
    if not token:
        print(f"cluster test: login of {email} failed: {res.status} {res.text[:200]}", flush=True)
    return token


# --- Seed -------------------------------------------------------------------------------------

def seed():
    """Readers (one registered through the API, the others copies of its row, each with its
    balance and the matching ledger row), an administrator, an author, a category, books, locked
    chapters and a sign-in rule."""
    res = call("POST", "/user/register",
               {"email": "seed@cluster.test", "password": PASSWORD, "password2": PASSWORD})
    if res.code != 0:
        raise SystemExit(f"cluster test: registration failed: {res.text[:200]}")
    admin_hash = subprocess.run([os.environ["PASSWD_BIN"]], input=PASSWORD + "\n", check=True,
                                capture_output=True, text=True).stdout.strip()
    sql(f"""
      INSERT INTO admins (username, password_hash, created_at, updated_at)
        VALUES ('cluster-admin', '{admin_hash}', UTC_TIMESTAMP(), UTC_TIMESTAMP());
      INSERT INTO users (username, password_hash, email, points, created_at, updated_at)
        WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 60)
        SELECT CONCAT('r', n), (SELECT password_hash FROM users WHERE email = 'seed@cluster.test'),
               CONCAT('r', n, '@cluster.test'), IF(n = 2, 50, 1000000), UTC_TIMESTAMP(),
               UTC_TIMESTAMP() FROM s;
      INSERT INTO user_points_logs (user_id, change_type, points_change, description, created_at)
        SELECT id, 2, points, 'seed balance', UTC_TIMESTAMP() FROM users
        WHERE email LIKE 'r%@cluster.test';
      INSERT INTO categories (name, channel, created_at, updated_at)
        VALUES ('seed category', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP());
      INSERT INTO authors (user_id, pen_name, status, created_at, updated_at)
        SELECT id, 'seed author', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM users
        WHERE email = 'seed@cluster.test';
      INSERT INTO books (author_id, category_id, title, status, created_at, updated_at)
        SELECT (SELECT MAX(id) FROM authors), (SELECT MAX(id) FROM categories), CONCAT('book ', n),
               1, UTC_TIMESTAMP(), UTC_TIMESTAMP()
        FROM (SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3) b;
      SET SESSION max_recursive_iterations = 100000;
      INSERT INTO chapters (book_id, title, content, sort, is_locked, required_score, created_at,
                            updated_at)
        WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 60000)
        SELECT (SELECT MIN(id) FROM books), CONCAT('chapter ', n), 'text', n, 1,
               IF(n <= 100, 10, 1), UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
      INSERT INTO sign_in_reward_rules (rule_name, cycle_days, status, created_at, updated_at)
        VALUES ('daily', 7, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP());
      INSERT INTO sign_in_reward_details (rule_id, day_number, reward_type, quantity, status,
                                          created_at, updated_at)
        VALUES ((SELECT MAX(id) FROM sign_in_reward_rules), 1, 1, 7, 1, UTC_TIMESTAMP(),
                UTC_TIMESTAMP());
    """)
    rows_written_behind()
    ids = {}
    for name, q in [
        ("first_reader", "SELECT MIN(id) FROM users WHERE email LIKE 'r%@cluster.test'"),
        ("author", "SELECT MAX(id) FROM authors"),
        ("book", "SELECT MIN(id) FROM books"),
        ("first_chapter", "SELECT MIN(id) FROM chapters"),
        ("rule", "SELECT MAX(id) FROM sign_in_reward_rules"),
        ("detail", "SELECT MAX(id) FROM sign_in_reward_details"),
    ]:
        ids[name] = int(value(q))
    # Auto-increment steps by the cluster size: ids are looked up, never assumed consecutive.
    ids["readers"] = [int(r[0]) for r in sql(
        "SELECT id FROM users WHERE email LIKE 'r%@cluster.test' "
        "ORDER BY CAST(SUBSTRING_INDEX(SUBSTRING(email, 2), '@', 1) AS UNSIGNED)")]
    ids["books"] = [int(r[0]) for r in sql("SELECT id FROM books ORDER BY id")]
    ids["chapters"] = [int(r[0]) for r in sql("SELECT id FROM chapters ORDER BY sort")]
    admin = call("POST", "/admin/login", {"username": "cluster-admin", "password": PASSWORD})
    ids["admin_token"] = (admin.data or {}).get("token")
    if not ids["admin_token"]:
        raise SystemExit(f"cluster test: administrator login failed: {admin.text[:200]}")
    return ids


# --- 1. Races ---------------------------------------------------------------------------------

def races(ids, tokens):
    readers = ids["readers"]
    chapters = ids["chapters"]
    print("races (20 requests at once through nginx):")

    # A chapter bought 20 times at once by one reader: charged once.
    user, token, chapter = readers[0], tokens[0], chapters[0]
    answers = race([lambda: call("POST", "/chapter/app/purchase", {"id": chapter}, token)] * RACE)
    rows = value(f"SELECT COUNT(*) FROM user_chapter_purchases WHERE user_id = {user} AND chapter_id = {chapter}")
    spent = value(f"SELECT COUNT(*) FROM user_points_logs WHERE user_id = {user} AND change_type = 1")
    points = value(f"SELECT points FROM users WHERE id = {user}")
    check("one chapter bought 20 times: charged once",
          rows == "1" and spent == "1" and points == str(1000000 - 10),
          f"purchase rows {rows}, ledger rows {spent}, balance {points} (want 999990); {summary(answers)}")
    check("  every answer is success", all(a.code == 0 for a in answers))
    check("  the requests spread over the three servers", spread_ok(answers))

    # 20 chapters at once with points for 5: exactly 5 bought, the balance never below zero.
    user, token = readers[1], tokens[1]
    answers = race([lambda c=c: call("POST", "/chapter/app/purchase", {"id": c}, token)
                    for c in chapters[1:1 + RACE]])
    rows = value(f"SELECT COUNT(*) FROM user_chapter_purchases WHERE user_id = {user}")
    points = value(f"SELECT points FROM users WHERE id = {user}")
    ok_answers = sum(1 for a in answers if a.code == 0)
    check("20 chapters at once, points for 5: 5 bought, balance 0",
          rows == "5" and points == "0" and ok_answers == 5,
          f"purchase rows {rows}, balance {points}, success answers {ok_answers}; {summary(answers)}")

    # The daily sign-in 20 times at once: paid once.
    user, token = readers[2], tokens[2]
    before = int(value(f"SELECT points FROM users WHERE id = {user}"))
    body = {"ruleId": ids["rule"], "rewardDetailId": ids["detail"]}
    answers = race([lambda: call("POST", "/activity/sign", body, token)] * RACE)
    rows = value(f"SELECT COUNT(*) FROM user_sign_in_logs WHERE user_id = {user}")
    paid = sum(1 for a in answers if a.code == 0 and (a.data or {}).get("success") is True)
    after = int(value(f"SELECT points FROM users WHERE id = {user}"))
    check("one sign-in sent 20 times: paid once",
          rows == "1" and after - before == 7 and paid == 1,
          f"sign-in rows {rows}, points +{after - before} (want +7), answers paid {paid}; {summary(answers)}")
    check("  every answer is code 0", all(a.code == 0 for a in answers))

    # One follow sent 20 times at once: one row, counters 1.
    user, token, author = readers[3], tokens[3], ids["author"]
    answers = race([lambda: call("POST", "/author/follow", {"authorId": author}, token)] * RACE)
    rows = value(f"SELECT COUNT(*) FROM user_follow_authors WHERE user_id = {user}")
    attention = value(f"SELECT attention_count FROM users WHERE id = {user}")
    created = sum(1 for a in answers if a.code == 0)
    check("one follow sent 20 times: one row",
          rows == "1" and attention == "1" and created == 1,
          f"follow rows {rows}, attention count {attention}, success answers {created} "
          f"(the others: already followed); {summary(answers)}")

    # 20 readers follow one author at once: the follower count moves 20 times.
    answers = race([lambda t=t: call("POST", "/author/follow", {"authorId": author}, t)
                    for t in tokens[4:4 + RACE]])
    followers = value(f"SELECT follower_count FROM authors WHERE id = {author}")
    rows = value(f"SELECT COUNT(*) FROM user_follow_authors WHERE author_id = {author}")
    check("20 readers follow one author at once: follower count 21",
          rows == "21" and followers == "21",
          f"follow rows {rows}, follower count {followers}; {summary(answers)}")

    # 20 readers rate one book at once, then rate it again: one row each, the exact average.
    book = ids["books"][0]
    for round_no, score_of in ((1, lambda i: i % 10 + 1), (2, lambda i: 10 - i % 7)):
        scores = [score_of(i) for i in range(RACE)]
        answers = race([lambda t=t, s=s: call("POST", "/book/app/rate", {"bookId": book, "rating": s}, t)
                        for t, s in zip(tokens[4:4 + RACE], scores)])
        rows = value(f"SELECT COUNT(*) FROM book_ratings WHERE book_id = {book}")
        rating = float(value(f"SELECT rating FROM books WHERE id = {book}"))
        stored = {int(u): float(sc) for u, sc in sql(
            f"SELECT user_id, score FROM book_ratings WHERE book_id = {book}")}
        want = sum(scores) / len(scores)
        check(f"20 readers rate one book at once (round {round_no}): 20 rows, the exact average",
              rows == "20" and abs(rating - want) < 1e-9,
              f"rating rows {rows}, books.rating {rating} (want {want}); {summary(answers)}")
        unkept = [u for u, s, a in zip(readers[4:4 + RACE], scores, answers)
                  if a.code == 0 and stored.get(u) != float(s)]
        check(f"  every rating answered success is stored (round {round_no})", not unkept,
              f"readers whose score is not the one they sent: {unkept}" if unkept else "")

    # One reader rates a book 20 times at once: one row, the book's rating is that row's score.
    book, token, user = ids["books"][1], tokens[0], readers[0]
    answers = race([lambda s=s: call("POST", "/book/app/rate", {"bookId": book, "rating": s}, token)
                    for s in [i % 10 + 1 for i in range(RACE)]])
    rows = value(f"SELECT COUNT(*) FROM book_ratings WHERE book_id = {book}")
    score = value(f"SELECT score FROM book_ratings WHERE book_id = {book}")
    rating = value(f"SELECT rating FROM books WHERE id = {book}")
    check("one reader rates a book 20 times at once: one row",
          rows == "1" and score is not None and float(score) == float(rating),
          f"rating rows {rows}, score {score}, books.rating {rating}; {summary(answers)}")

    # One category name and one author account sent 20 times at once by the back office.
    admin = ids["admin_token"]
    answers = race([lambda: call("POST", "/category", {"name": "race category", "channel": 1}, admin)] * RACE)
    rows = value("SELECT COUNT(*) FROM categories WHERE name = 'race category' AND deleted_at IS NULL")
    created = sum(1 for a in answers if a.code == 0)
    check("one category name sent 20 times: one row", rows == "1" and created == 1,
          f"category rows {rows}, success answers {created}; {summary(answers)}")
    account = readers[40]
    answers = race([lambda i=i: call("POST", "/author", {"userId": account, "penName": f"pen {i}", "status": 1}, admin)
                    for i in range(RACE)])
    rows = value(f"SELECT COUNT(*) FROM authors WHERE user_id = {account} AND deleted_at IS NULL")
    created = sum(1 for a in answers if a.code == 0)
    check("one author account sent 20 times: one author", rows == "1" and created == 1,
          f"author rows {rows}, success answers {created}; {summary(answers)}")


def recount(fix=False):
    """`brimlet recount` (through node 1): its exit status and its last line."""
    out = subprocess.run([os.environ["BRIMLET_BIN"], "recount"] + (["--fix"] if fix else []),
                         capture_output=True, text=True, env=dict(os.environ), timeout=300)
    return out.returncode, (out.stdout.strip().splitlines() or [""])[-1] or out.stderr.strip()[-200:]


def rows_written_behind():
    """Chapters written straight into the database (the fixtures): their books' counters are
    recounted, as an operator does after loading rows behind the servers."""
    status, last = recount(fix=True)
    if status not in (0, 1):
        raise SystemExit(f"cluster test: brimlet recount --fix failed: {last}")


def audit(label):
    """The ledger audit and the recount of the books' counters (through node 1), and the counters
    recounted from the rows on every node."""
    out = subprocess.run([os.environ["BRIMLET_BIN"], "ledger-audit"], capture_output=True, text=True,
                         env=dict(os.environ), timeout=120)
    last = (out.stdout.strip().splitlines() or [""])[-1]
    check(f"ledger audit {label}", out.returncode == 0, last or out.stderr.strip()[-200:])
    status, last = recount()
    check(f"brimlet recount {label}", status == 0, last)
    for node in range(1, len(SOCKETS) + 1):
        followers = value("""SELECT COUNT(*) FROM authors a WHERE a.follower_count !=
                               (SELECT COUNT(*) FROM user_follow_authors f WHERE f.author_id = a.id)""", node)
        attention = value("""SELECT COUNT(*) FROM users u WHERE u.attention_count !=
                               (SELECT COUNT(*) FROM user_follow_authors f WHERE f.user_id = u.id)""", node)
        ratings = value("""SELECT COUNT(*) FROM books b WHERE ABS(b.rating -
                             COALESCE((SELECT AVG(score) FROM book_ratings r WHERE r.book_id = b.id), 0)) > 1e-9""",
                        node)
        balances = value("""SELECT COUNT(*) FROM users u WHERE u.deleted_at IS NULL AND u.points !=
                              COALESCE((SELECT SUM(points_change) FROM user_points_logs l WHERE l.user_id = u.id), 0)""",
                         node)
        chapters = value("""SELECT COUNT(*) FROM books b WHERE b.deleted_at IS NULL AND (b.chapters_count !=
                              (SELECT COUNT(*) FROM chapters c WHERE c.book_id = b.id AND c.deleted_at IS NULL)
                              OR b.read_count != (SELECT COUNT(*) FROM user_read_history h WHERE h.book_id = b.id))""",
                         node)
        check(f"counters recounted from rows on node {node}",
              followers == attention == ratings == balances == chapters == "0",
              f"authors off {followers}, readers' attention off {attention}, books' rating off {ratings}, "
              f"balances off the ledger {balances}, books' chapters or readers off {chapters}")


# --- 2. Logout across servers -----------------------------------------------------------------

def logout_everywhere():
    print("token revocation across servers:")
    token = login("r50@cluster.test")
    before = [call("GET", "/user/info", token=token, port=p).code for p in SERVER_PORTS]
    check("a fresh token is accepted by every server", before == [0] * len(SERVER_PORTS), f"codes {before}")
    out = call("POST", "/user/logout", token=token, port=SERVER_PORTS[0])
    check(f"logout through server {SERVER_PORTS[0]}", out.code == 0, f"code {out.code}")
    after = {p: call("GET", "/user/info", token=token, port=p) for p in SERVER_PORTS}
    refused = {p: a.code for p, a in after.items()}
    check("the logged-out token is refused by every server",
          all(c not in (0, None) for c in refused.values()),
          " ".join(f"{p}: code {c}" for p, c in refused.items()))


# --- 3. A reader's own writes through another server ------------------------------------------

class KeptConnection:
    """Requests to one server on one keep-alive connection (opened again after a failure)."""

    def __init__(self, port):
        self.port = port
        self.conn = None

    def call(self, method, path, body=None, token=None):
        headers = {"Content-Type": "application/json", "Authorization": "Bearer " + token}
        for attempt in range(2):
            if self.conn is None:
                self.conn = http.client.HTTPConnection(URL.hostname, self.port, timeout=20)
            try:
                self.conn.request(method, path, json.dumps(body) if body is not None else None, headers)
                res = self.conn.getresponse()
                return Answer(res.status, res.read().decode("utf-8", "replace"), str(self.port))
            except (OSError, http.client.HTTPException) as e:
                self.conn.close()
                self.conn = None
                if attempt == 1:
                    return Answer(0, f"{type(e).__name__}: {e}", "")
        return None


def reads_see_own_writes(ids, tokens):
    print("a reader's purchase through one server, then the chapter list through another:")
    token, book, rounds, size = tokens[56], ids["books"][2], 1000, 20
    # A book of its own with as many locked chapters (1 point each): its list answers quickly.
    sql(f"""SET SESSION max_recursive_iterations = 100000;
      INSERT INTO chapters (book_id, title, content, sort, is_locked, required_score, created_at,
                            updated_at)
        WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < {rounds})
        SELECT {book}, CONCAT('own chapter ', n), 'text', n, 1, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP()
        FROM s""")
    rows_written_behind()
    own = [int(r[0]) for r in sql(f"SELECT id FROM chapters WHERE book_id = {book} ORDER BY sort")]
    chapters = ids["chapters"]
    servers = [KeptConnection(p) for p in SERVER_PORTS]
    missed, failed, first_miss = 0, 0, None
    # Other readers' purchases through nginx meanwhile: every node applies a stream of writes
    # from the others, as it would in service, so a write is not always applied at once.
    stop = threading.Event()
    others = tokens[57:60]
    block = 3000

    def background(w):
        for chapter in chapters[30000 + w * block:30000 + (w + 1) * block]:
            if stop.is_set():
                break
            call("POST", "/chapter/app/purchase", {"id": chapter}, others[w])

    load = [threading.Thread(target=background, args=(w,)) for w in range(len(others))]
    for t in load:
        t.start()
    began = time.monotonic()
    for i in range(rounds):
        index, chapter = i, own[i]
        writer, reader = servers[i % len(servers)], servers[(i + 1) % len(servers)]
        bought = writer.call("POST", "/chapter/app/purchase", {"id": chapter}, token)
        if bought.code != 0:
            failed += 1
            continue
        page = reader.call("GET", f"/chapter/app/list?bookId={book}&page={index // size + 1}&size={size}",
                           token=token)
        items = ((page.data or {}).get("list") or [])
        item = next((c for c in items if c.get("id") == chapter), None)
        if item is None or item.get("isPurchased") is not True:
            missed += 1
            if first_miss is None:
                first_miss = (i, writer.port, reader.port, page.code, item)
    took = time.monotonic() - began
    stop.set()
    for t in load:
        t.join()
    check(f"{rounds} purchases, each followed at once by the list through the next server: all shown bought",
          missed == 0 and failed == 0,
          f"{missed} lists did not show the chapter bought, {failed} purchases failed "
          f"({took:.1f} s, {took / rounds * 1000:.1f} ms per pair)"
          + (f"; first miss: round {first_miss[0]}, bought on {first_miss[1]}, listed on {first_miss[2]}, "
             f"code {first_miss[3]}, item {first_miss[4]}" if first_miss else ""))


def catalogue_exact(ids):
    print("the catalogue cache: a back-office write through nginx, then a list through nginx:")
    admin, rounds = ids["admin_token"], 1000
    category = int(value("SELECT MAX(id) FROM categories"))
    author = ids["author"]
    # A book of its own, so the other checks' rows do not move its figures.
    made = call("POST", "/book", {"authorId": author, "categoryId": category, "title": "exact book",
                                  "status": 1}, admin)
    if made.code != 0:
        check("the catalogue cache's book made", False, made.text[:200])
        return
    book = int(value("SELECT id FROM books WHERE title = 'exact book' AND deleted_at IS NULL"))
    state = {"chapters": 0, "hot": 0, "title": "exact book", "books": int(value(
        f"SELECT COUNT(*) FROM books WHERE category_id = {category} AND deleted_at IS NULL"))}
    chapter_ids = []

    def total(answer):
        return (answer.data or {}).get("total")

    def titles(answer):
        return [b.get("title") for b in ((answer.data or {}).get("list") or [])]

    # Each kind: the write (an answer), then the list that must show it and whether it does.
    def add_chapter(i):
        a = call("POST", "/chapter", {"bookId": book, "title": f"exact {i}", "content": "x",
                                      "sort": i}, admin)
        if a.code == 0:
            state["chapters"] += 1
        return a, lambda: call("GET", f"/chapter/app/list?bookId={book}&page=1&size=20"), \
            lambda r: total(r) == state["chapters"]

    def delete_chapter(i):
        if not chapter_ids:
            chapter_ids.extend(int(r[0]) for r in sql(
                f"SELECT id FROM chapters WHERE book_id = {book} AND deleted_at IS NULL"))
        a = call("DELETE", "/chapter", {"id": chapter_ids.pop()}, admin)
        if a.code == 0:
            state["chapters"] -= 1
        return a, lambda: call("GET", f"/chapter?page=1&size=20&bookId={book}", token=admin), \
            lambda r: total(r) == state["chapters"]

    def retitle(i):
        title = f"exact book {i}"
        a = call("PUT", "/book", {"id": book, "authorId": author, "categoryId": category,
                                  "title": title, "status": 1}, admin)
        if a.code == 0:
            state["title"] = title
        return a, lambda: call("GET", f"/book/app/list?categoryId={category}&page=1&size=20"), \
            lambda r: state["title"] in titles(r)

    def toggle_hot(i):
        hot = 1 - state["hot"]
        a = call("POST", "/book/set-hot", {"id": book, "isHot": hot}, admin)
        if a.code == 0:
            state["hot"] = hot
        return a, lambda: call("GET", "/book/app/list?isHot=1&page=1&size=20"), \
            lambda r: (state["title"] in titles(r)) == (state["hot"] == 1)

    def add_book(i):
        a = call("POST", "/book", {"authorId": author, "categoryId": category,
                                   "title": f"exact new {i}", "status": 1}, admin)
        if a.code == 0:
            state["books"] += 1
        return a, lambda: call("GET", f"/book?page=1&size=20&categoryId={category}", token=admin), \
            lambda r: total(r) == state["books"]

    kinds = [add_chapter, add_chapter, retitle, toggle_hot, delete_chapter, add_book]
    stale, failed, first_stale, spread = 0, 0, None, Counter()
    began = time.monotonic()
    for i in range(rounds):
        wrote, read, shows = kinds[i % len(kinds)](i)
        if wrote.code != 0:
            failed += 1
            continue
        answer = read()
        spread[(wrote.upstream, answer.upstream)] += 1
        if answer.code != 0 or not shows(answer):
            stale += 1
            if first_stale is None:
                first_stale = (i, kinds[i % len(kinds)].__name__, wrote.upstream, answer.upstream,
                               answer.text[:200])
    took = time.monotonic() - began
    across = sum(n for (w, r), n in spread.items() if w and r and w != r)
    check(f"{rounds} writes, each followed at once by a list through nginx: 0 stale",
          stale == 0 and failed == 0 and across > 0,
          f"{stale} stale, {failed} writes failed, {across} pairs read through another server "
          f"than the write's ({took:.1f} s)"
          + (f"; first stale: round {first_stale[0]} ({first_stale[1]}), written on {first_stale[2]}, "
             f"read on {first_stale[3]}: {first_stale[4]}" if first_stale else ""))


# --- 4. The Redis primary killed: Sentinel failover ----------------------------------------------

def redis_call(port, *words, timeout=0.5):
    """One command on a connection of its own: the reply (str, int, list, None for nil), an
    Exception for an error reply, or None when the server cannot be reached."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as conn:
            conn.sendall(("*%d\r\n" % len(words) + "".join(
                "$%d\r\n%s\r\n" % (len(w.encode()), w) for w in words)).encode())
            return RespReader(conn).reply()
    except (OSError, ValueError):
        return None


class RespReader:
    def __init__(self, conn):
        self.file = conn.makefile("rb")

    def reply(self):
        line = self.file.readline()
        if not line.endswith(b"\r\n"):
            raise ValueError("no reply")
        kind, rest = line[:1], line[1:-2].decode()
        if kind == b"+":
            return rest
        if kind == b"-":
            return Exception(rest)
        if kind == b":":
            return int(rest)
        if kind == b"$":
            if int(rest) < 0:
                return None
            data = self.file.read(int(rest) + 2)
            return data[:-2].decode()
        if kind == b"*":
            return None if int(rest) < 0 else [self.reply() for _ in range(int(rest))]
        raise ValueError("unknown reply")


def primaries_named():
    """The primary's port as each Sentinel names it (None where one does not answer)."""
    named = []
    for port in SENTINEL_PORTS:
        r = redis_call(port, "SENTINEL", "get-master-addr-by-name", MASTER, timeout=0.2)
        named.append(int(r[1]) if isinstance(r, list) and len(r) == 2 else None)
    return named


def redis_pid(port):
    with open(REDIS_PIDFILES[REDIS_PORTS.index(port)]) as f:
        return int(f.read().strip())


def running(pid):
    """Whether the process runs: it exists and has not ended (a zombie has ended; its parent,
    init for the stack's servers, collects it in its own time)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def server_pids():
    pids = []
    for n in range(1, len(SERVER_PORTS) + 1):
        with open(f"{CLUSTER_DIR}/servers/server{n}/brimlet.pid") as f:
            pids.append(int(f.read().strip()))
    return pids


def replication_window(primary, replica, rounds=20000):
    """How often a read of the replica right after an acknowledged write misses it, and what
    WAIT 1 would cost after each revocation; figures only (printed, not judged)."""
    def connect(port):
        conn = socket.create_connection(("127.0.0.1", port), timeout=2)
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return conn, RespReader(conn)

    def command(link, *words):
        link[0].sendall(("*%d\r\n" % len(words) + "".join(
            "$%d\r\n%s\r\n" % (len(w), w) for w in words)).encode())
        return link[1].reply()

    p, r = connect(primary), connect(replica)
    missing, late = 0, []
    for i in range(rounds):
        key = f"cluster-test:lag:{i}"
        command(p, "SETEX", key, "60", "1")
        if command(r, "EXISTS", key) != 1:
            missing += 1
            t0 = time.perf_counter()
            while command(r, "EXISTS", key) != 1:
                pass
            late.append(time.perf_counter() - t0)
    waits, writes = [], []
    for i in range(5000):
        t0 = time.perf_counter()
        command(p, "SETEX", f"cluster-test:wait:{i}", "60", "1")
        t1 = time.perf_counter()
        command(p, "WAIT", "1", "100")
        waits.append(time.perf_counter() - t1)
        writes.append(t1 - t0)
    p[0].close()
    r[0].close()

    def pct(values, q):
        return sorted(values)[int(len(values) * q)] * 1e6

    print(f"  replication: {missing} of {rounds} reads of the replica right after an acknowledged SETEX "
          f"missed it, each there at most {max(late, default=0) * 1e6:.0f} us later; SETEX p50 "
          f"{pct(writes, .5):.0f} us, WAIT 1 100 after it p50 {pct(waits, .5):.0f} us, p99 "
          f"{pct(waits, .99):.0f} us", flush=True)


def redis_failover(ids, tokens):
    print("Redis primary killed under load (Sentinel failover):")
    named = primaries_named()
    primary = named[0]
    if not SENTINEL_PORTS or primary is None or len(set(named)) != 1:
        check("the Sentinels name one primary", False, f"named {named}")
        return
    replica = next(p for p in REDIS_PORTS if p != primary)
    replication_window(primary, replica)
    pids_before = server_pids()

    revoked = login("r51@cluster.test")
    out = call("POST", "/user/logout", token=revoked, port=SERVER_PORTS[0])
    refused = [call("GET", "/user/info", token=revoked, port=p).code for p in SERVER_PORTS]
    check("a token logged out before the failover is refused by every server",
          out.code == 0 and refused == [3] * len(SERVER_PORTS), f"logout code {out.code}, then codes {refused}")
    time.sleep(0.5)  # far outside the replication window measured above

    per_server = 4
    readers = tokens[32:32 + per_server * len(SERVER_PORTS)]
    stop = threading.Event()
    log = []  # (start, end, port, code)
    lock = threading.Lock()
    start = time.monotonic()

    def load(token, port):
        while not stop.is_set():
            t0 = time.monotonic() - start
            a = call("GET", "/user/info", token=token, port=port, timeout=10)
            with lock:
                log.append((t0, time.monotonic() - start, port, a.code))

    threads = [threading.Thread(target=load, args=(t, SERVER_PORTS[i % len(SERVER_PORTS)]))
               for i, t in enumerate(readers)]
    for t in threads:
        t.start()
    time.sleep(3)
    killed_at = time.monotonic() - start
    os.kill(redis_pid(primary), signal.SIGKILL)
    switched_at = None
    while time.monotonic() - start < killed_at + 60:
        if any(p is not None and p != primary for p in primaries_named()):
            switched_at = time.monotonic() - start
            break
        time.sleep(0.01)
    time.sleep(6)
    stop.set()
    for t in threads:
        t.join()
    end = time.monotonic() - start
    if switched_at is None:
        check("the Sentinels promote the replica", False, "no other primary named within 60 s")
        return
    print(f"  primary {primary} killed (SIGKILL) at {killed_at:.2f} s; a Sentinel named {replica} at "
          f"{switched_at:.2f} s: failover {switched_at - killed_at:.2f} s", flush=True)

    before = [e for e in log if e[1] < killed_at]
    check("token checks succeed on every server before the kill",
          {e[2] for e in before if e[3] == 0} == set(SERVER_PORTS) and all(e[3] == 0 for e in before),
          f"{len(before)} checks, {sum(1 for e in before if e[3] != 0)} failed")
    failed = [e for e in log if e[3] != 0]
    for port in SERVER_PORTS:
        mine = [e for e in failed if e[2] == port]
        window = f"{mine[0][0] - killed_at:+.2f} s to {max(e[1] for e in mine) - killed_at:+.2f} s after the kill" \
            if mine else "none"
        print(f"  server {port}: {len(mine)} of {sum(1 for e in log if e[2] == port)} token checks failed "
              f"(codes {dict(Counter(str(e[3]) for e in mine)) or '-'}), failures {window}", flush=True)
    # A check fails only when it began between the kill and the promotion; the slack covers the
    # Sentinels not switching at the same moment and the 50 ms pause between tries.
    outside = [e for e in failed if not killed_at - 0.1 <= e[0] <= switched_at + 0.5]
    check("token checks fail only between the kill and the promotion", not outside,
          f"{len(failed)} failed, {len(outside)} of them outside; the last failure began "
          f"{max((e[0] for e in failed), default=killed_at) - killed_at:.2f} s after the kill"
          + (f"; first outside: {outside[0]}" if outside else ""))
    after = [e for e in log if e[0] >= switched_at + 1.0]
    check("then every token check succeeds, on every server",
          after and all(e[3] == 0 for e in after) and {e[2] for e in after} == set(SERVER_PORTS),
          f"{len(after)} checks from 1 s after the promotion, {sum(1 for e in after if e[3] != 0)} failed")
    check("no server was restarted", server_pids() == pids_before, f"pids {pids_before} -> {server_pids()}")
    refused = [call("GET", "/user/info", token=revoked, port=p).code for p in SERVER_PORTS]
    check("the token logged out before the failover stays refused after it",
          refused == [3] * len(SERVER_PORTS), f"codes {refused}")

    started = subprocess.run(shlex.split(os.environ["CLUSTER_START_CMD"]), capture_output=True, text=True)
    role = None
    for _ in range(100):
        info = redis_call(primary, "ROLE")
        role = info[0] if isinstance(info, list) else None
        if role == "slave" and info[3] == "connected":
            break
        time.sleep(0.1)
    check("the killed node is back, as a replica of the new primary",
          started.returncode == 0 and role == "slave" and primaries_named()[0] == replica,
          f"role {role}, primary named {primaries_named()}"
          + ("" if started.returncode == 0 else ": " + started.stderr.strip()[-300:]))


# --- 5. A server stopped under load: drain, then stop ---------------------------------------------

def sigterm_under_load(ids, tokens):
    print("a server sent SIGTERM under load through nginx (drain, then stop):")
    victim = 2
    victim_port = SERVER_PORTS[victim - 1]
    with open(f"{CLUSTER_DIR}/servers/server{victim}/brimlet.pid") as f:
        pid = int(f.read().strip())
    buyers = list(zip(ids["readers"][44:50], tokens[44:50]))
    chapters = ids["chapters"][2000:]
    per = len(chapters) // len(buyers)
    checkers = tokens[50:56]
    stop = threading.Event()
    log = []  # (start, end, kind, code, upstream port)
    lock = threading.Lock()
    start = time.monotonic()

    def record(t0, kind, a):
        with lock:
            log.append((t0, time.monotonic() - start, kind, a.code, a.upstream.rsplit(":", 1)[-1]))

    def buy(w):
        mine = chapters[w * per:(w + 1) * per]
        for chapter in mine:
            if stop.is_set():
                break
            t0 = time.monotonic() - start
            record(t0, "purchase", call("POST", "/chapter/app/purchase", {"id": chapter}, buyers[w][1]))

    def read(token):
        while not stop.is_set():
            t0 = time.monotonic() - start
            record(t0, "info", call("GET", "/user/info", token=token))
            t0 = time.monotonic() - start
            record(t0, "list", call("GET", "/book/app/list?page=1&size=20"))

    threads = [threading.Thread(target=buy, args=(w,)) for w in range(len(buyers))]
    threads += [threading.Thread(target=read, args=(t,)) for t in checkers]
    for t in threads:
        t.start()
    time.sleep(3)
    term_at = time.monotonic() - start
    os.kill(pid, signal.SIGTERM)
    exited_at = None
    readyz = []
    while time.monotonic() - start < term_at + DRAIN_DELAY_S + 30:
        if not running(pid):
            exited_at = time.monotonic() - start
            break
        if len(readyz) < 3 and time.monotonic() - start > term_at + 0.3 * (len(readyz) + 1):
            readyz.append(call("GET", "/readyz", port=victim_port, timeout=2).status)
        time.sleep(0.02)
    time.sleep(2)
    stop.set()
    for t in threads:
        t.join()
    if exited_at is None:
        check(f"server {victim} exits after SIGTERM", False, "still running")
        return
    failed = [e for e in log if e[3] != 0]
    kinds = Counter(e[2] for e in log)
    served_draining = sum(1 for e in log if term_at <= e[0] and e[1] <= exited_at and e[4] == str(victim_port))
    print(f"  SIGTERM at {term_at:.2f} s; /readyz of server {victim} then answered {readyz}; it exited "
          f"{exited_at - term_at:.2f} s later and answered {served_draining} requests meanwhile", flush=True)
    check("no request failed at the balancer", not failed and log,
          f"{len(log)} requests ({dict(kinds)}), {len(failed)} failed"
          + (f": codes {dict(Counter(str(e[3]) for e in failed))}, first {failed[0]}" if failed else ""))
    check(f"server {victim} drained: /readyz 503 while serving, stopped after the delay",
          readyz and all(s == 503 for s in readyz) and exited_at - term_at >= DRAIN_DELAY_S,
          f"/readyz {readyz}, exit {exited_at - term_at:.2f} s after the signal (drain {DRAIN_DELAY_S:g} s)")
    health = subprocess.run(["tail", "-5", f"{CLUSTER_DIR}/nginx/logs/health.log"], capture_output=True,
                            text=True).stdout
    check(f"the health check took server {victim} out", f"marked down: {victim}" in health,
          health.strip().splitlines()[-1] if health.strip() else "no health log")
    started = subprocess.run(shlex.split(os.environ["CLUSTER_START_CMD"]), capture_output=True, text=True)
    time.sleep(3)  # the health check puts it back in (every second)
    back = Counter(call("GET", "/book/app/list?page=1&size=1").upstream.rsplit(":", 1)[-1] for _ in range(30))
    check(f"server {victim} started again and served", started.returncode == 0 and str(victim_port) in back,
          f"answers by server {dict(back)}" + ("" if started.returncode == 0 else ": " + started.stderr.strip()[-300:]))


# --- 6. A node killed under load ----------------------------------------------------------------

def node_pid(node):
    with open(f"{CLUSTER_DIR}/galera/node{node}/mysqld.pid") as f:
        return int(f.read().strip())


def kill_under_load(ids, tokens):
    print("one Galera node killed under load:")
    victim = 2
    workers = 12
    readers = ids["readers"][20:20 + workers]
    worker_tokens = tokens[20:20 + workers]
    chapters = ids["chapters"][200:]
    per = len(chapters) // workers
    stop = threading.Event()
    log = []  # (time, reader, chapter, code, upstream)
    lock = threading.Lock()
    start = time.monotonic()

    def load(w):
        mine = chapters[w * per:(w + 1) * per]
        k = 0
        while not stop.is_set() and k < len(mine):
            a = call("POST", "/chapter/app/purchase", {"id": mine[k]}, worker_tokens[w], timeout=30)
            with lock:
                log.append((time.monotonic() - start, readers[w], mine[k], a.code, a.upstream))
            k += 1

    threads = [threading.Thread(target=load, args=(w,)) for w in range(workers)]
    for t in threads:
        t.start()
    time.sleep(4)
    killed_at = time.monotonic() - start
    os.kill(node_pid(victim), signal.SIGKILL)
    print(f"  node {victim} killed (SIGKILL) at {killed_at:.1f} s", flush=True)
    time.sleep(12)
    restart_at = time.monotonic() - start
    started = subprocess.run(shlex.split(os.environ["CLUSTER_START_CMD"]), capture_output=True, text=True)
    rejoined_at = time.monotonic() - start
    check(f"node {victim} rejoined", started.returncode == 0,
          f"restarted at {restart_at:.1f} s, Synced {rejoined_at - restart_at:.1f} s later"
          + ("" if started.returncode == 0 else ": " + started.stderr.strip()[-300:]))
    ist = subprocess.run(["grep", "-c", "IST received", f"{CLUSTER_DIR}/galera/node{victim}/err.log"],
                         capture_output=True, text=True).stdout.strip()
    sst = subprocess.run(["grep", "-c", "SST succeeded", f"{CLUSTER_DIR}/galera/node{victim}/err.log"],
                         capture_output=True, text=True).stdout.strip()
    print(f"  state transfer of the rejoin: IST lines {ist or 0}, SST lines {sst or 0}")
    time.sleep(6)
    stop.set()
    for t in threads:
        t.join()
    end = time.monotonic() - start

    def window(lo, hi):
        part = [e for e in log if lo <= e[0] < hi]
        ok = sum(1 for e in part if e[3] == 0)
        return ok, len(part) - ok

    print("  purchases answered per second (success/error):")
    line = []
    for s in range(int(end) + 1):
        ok, bad = window(s, s + 1)
        mark = "K" if s <= killed_at < s + 1 else ("R" if s <= rejoined_at < s + 1 else " ")
        line.append(f"{s:2d}s{mark}{ok}/{bad}")
    for i in range(0, len(line), 8):
        print("    " + "  ".join(line[i:i + 8]))
    outage_ok, outage_bad = window(killed_at, rejoined_at)
    after_ok, after_bad = window(rejoined_at, end)
    by_server = Counter((e[4].rsplit(":", 1)[-1] or "-", e[3] == 0) for e in log
                        if killed_at <= e[0] < rejoined_at)
    print("  during the outage by server (success/error): " + "  ".join(
        f"{s}: {by_server[(s, True)]}/{by_server[(s, False)]}"
        for s in sorted({k[0] for k in by_server})))
    errors = Counter(str(e[3]) for e in log if e[3] != 0)
    print(f"  error answers by code: {dict(errors) or 'none'}")
    check("the other two nodes keep serving while one is down", outage_ok > 0,
          f"{outage_ok} purchases succeeded, {outage_bad} failed between kill and rejoin")
    check("all three serve again after the rejoin", after_ok > 0 and len({e[4] for e in log
          if e[0] >= rejoined_at + 3 and e[3] == 0}) == len(SERVER_PORTS),
          f"{after_ok} succeeded, {after_bad} failed after the rejoin")

    succeeded = {(e[1], e[2]) for e in log if e[3] == 0}
    reader_list = ",".join(str(r) for r in readers)
    for node in range(1, len(SOCKETS) + 1):
        rows = {(int(u), int(c)) for u, c in sql(
            f"SELECT user_id, chapter_id FROM user_chapter_purchases WHERE user_id IN ({reader_list})", node)}
        lost = succeeded - rows
        extra = rows - succeeded
        check(f"every purchase that answered success is on node {node}", not lost,
              f"{len(succeeded)} answered success, {len(lost)} missing, {len(rows)} rows "
              f"({len(extra)} written for requests that answered an error)")
    size = value("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                 "WHERE VARIABLE_NAME = 'WSREP_CLUSTER_SIZE'", victim)
    check("cluster size 3 again", size == "3", f"wsrep_cluster_size {size} on node {victim}")


def main():
    began = time.monotonic()
    ids = seed()
    emails = [f"r{i}@cluster.test" for i in range(1, len(ids["readers"]) + 1)]
    tokens = [None] * len(emails)

    def sign_in(first):
        for i in range(first, len(emails), 6):
            tokens[i] = login(emails[i])

    threads = [threading.Thread(target=sign_in, args=(i,)) for i in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if not all(tokens):
        print(f"cluster test: {tokens.count(None)} readers could not sign in; stopping")
        return 1
    print(f"seeded: {len(emails)} readers signed in, {len(ids['chapters'])} chapters ({time.monotonic() - began:.1f} s)")

    races(ids, tokens)
    audit("after the races")
    logout_everywhere()
    reads_see_own_writes(ids, tokens)
    catalogue_exact(ids)
    redis_failover(ids, tokens)
    sigterm_under_load(ids, tokens)
    kill_under_load(ids, tokens)
    audit("after the node came back")
    print(f"cluster test: {len(failures)} failed checks ({time.monotonic() - began:.1f} s)")
    if failures:
        print("failed: " + "; ".join(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
