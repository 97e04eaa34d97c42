#!/usr/bin/env python3
"""The backup and the restore drill on the test stack's MariaDB, with writes going on.

The server of this build runs on a database of its own (brimlet_drill) of the test stack while
readers buy chapters through it, one purchase every few milliseconds from each of four
clients, throughout. Meanwhile scripts/backup takes a full copy, then an incremental one. Then
the purchases pause across a second boundary T, where the source's tables are read
(`scripts/restore-drill --state`), and go on. `scripts/restore-drill --until T` must restore
the copies, roll forward to T and find every table equal to the source at T, with a clean
ledger audit; the purchases answered before T must all be there (0 rows lost) and none after.
Then `scripts/restore-drill` to now, with the purchases still going on, must find the restore
equal to the source's snapshot it takes itself. No purchase may fail meanwhile.

Environment: that of the test stack (`scripts/stack env`, as scripts/test exports it), DRILL_BIN
(the server binary), DRILL_WORK (a scratch folder), DRILL_SERVER_PORT (the server's port,
default MYSQL_PORT + 2) and DRILL_PORT (the restored server's, default MYSQL_PORT + 1).
Standard library only; exits 1 when a check fails.
"""

import http.client
import json
import math
import os
import shutil
import subprocess
import sys
import threading
import time
from collections import Counter
from datetime import datetime, timezone

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ["DRILL_BIN"]
WORK = os.environ["DRILL_WORK"]
SOCKET = os.environ["MYSQL_ROOT_SOCKET"]
MYSQL_PORT = int(os.environ["MYSQL_PORT"])
PORT = int(os.environ.get("DRILL_SERVER_PORT", MYSQL_PORT + 2))
DB = "brimlet_drill"
PASSWORD = "Drill#1234"
WRITERS = 4
PAUSE_S = 0.003  # between one client's purchases

failures = []


def check(name, ok, detail=""):
    print(f"  {'ok  ' if ok else 'FAIL'} {name}{': ' + detail if detail else ''}", flush=True)
    if not ok:
        failures.append(name)


def sql(query, db=DB):
    out = subprocess.run(
        ["mariadb", "--no-defaults", "--host=localhost", f"--socket={SOCKET}", "-uroot", "--batch",
         "--skip-column-names"] + ([db] if db else []) + ["-e", query],
        check=True, capture_output=True, text=True, timeout=120).stdout
    return [line.split("\t") for line in out.splitlines()]


def app_env(**more):
    env = dict(os.environ)
    env.update({"APP_DATABASE_DEFAULT_NAME": DB, "APP_SERVER_ADDRESS": f"127.0.0.1:{PORT}",
                "APP_LOGGER_LEVEL": "warning", "APP_SERVER_DRAINDELAY": "0"})
    env.update(more)
    return env


def script(*args, check_status=True):
    """Runs a script of scripts/ on the test stack; its output (stderr) is printed indented."""
    env = dict(os.environ, BACKUP_DIR=f"{WORK}/backups", BRIMLET_BIN=BIN,
               DRILL_PORT=os.environ.get("DRILL_PORT", str(MYSQL_PORT + 1)))
    began = time.monotonic()
    done = subprocess.run(["bash", f"{ROOT}/scripts/{args[0]}", *args[1:]], env=env,
                          capture_output=True, text=True, timeout=600)
    for line in done.stderr.strip().splitlines():
        print("    " + line, flush=True)
    if check_status and done.returncode != 0:
        check(f"scripts/{' '.join(args)}", False, f"exit status {done.returncode}")
    return done, time.monotonic() - began


class Client:
    """A keep-alive connection to the server."""

    def __init__(self):
        self.conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=30)

    def call(self, method, path, body=None, token=None):
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        for attempt in range(2):
            try:
                self.conn.request(method, path, json.dumps(body) if body is not None else None, headers)
                res = self.conn.getresponse()
                text = res.read().decode("utf-8", "replace")
                return json.loads(text) if res.status == 200 else {"code": f"http{res.status}"}
            except (OSError, http.client.HTTPException, ValueError) as e:
                self.conn.close()
                self.conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=30)
                if attempt == 1:
                    return {"code": type(e).__name__}
        return {"code": "none"}


def seed():
    sql(f"DROP DATABASE IF EXISTS {DB}; CREATE DATABASE {DB} CHARACTER SET utf8mb4 "
        "COLLATE utf8mb4_unicode_ci", db=None)
    migrated = subprocess.run([BIN, "migrate", "--dir", f"{ROOT}/db/migrations"], env=app_env(),
                              capture_output=True, text=True)
    if migrated.returncode != 0:
        raise SystemExit(f"restore drill: migrate failed: {migrated.stdout}{migrated.stderr}")


def start_server():
    log = open(f"{WORK}/server.log", "w")
    server = subprocess.Popen([BIN], env=app_env(), stdout=log, stderr=subprocess.STDOUT, cwd=ROOT)
    for _ in range(300):
        try:
            conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=1)
            conn.request("GET", "/readyz")
            if conn.getresponse().status == 200:
                return server
        except OSError:
            pass
        time.sleep(0.1)
    server.kill()
    raise SystemExit(f"restore drill: the server did not become ready (log {WORK}/server.log)")


def readers():
    """Readers with a large balance and its ledger row, an author, a book of locked chapters
    at 1 point each; answers the readers' tokens and the chapters."""
    client = Client()
    res = client.call("POST", "/user/register",
                      {"email": "d0@drill.test", "password": PASSWORD, "password2": PASSWORD})
    if res.get("code") != 0:
        raise SystemExit(f"restore drill: registration failed: {res}")
    sql(f"""
      INSERT INTO users (username, password_hash, email, points, created_at, updated_at)
        WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < {WRITERS})
        SELECT CONCAT('d', n), (SELECT password_hash FROM users WHERE email = 'd0@drill.test'),
               CONCAT('d', n, '@drill.test'), 1000000, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
      INSERT INTO user_points_logs (user_id, change_type, points_change, description, created_at)
        SELECT id, 2, points, 'seed balance', UTC_TIMESTAMP() FROM users WHERE points > 0;
      INSERT INTO categories (name, channel, created_at, updated_at)
        VALUES ('drill', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP());
      INSERT INTO authors (user_id, pen_name, status, created_at, updated_at)
        SELECT id, 'drill author', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM users
        WHERE email = 'd0@drill.test';
      INSERT INTO books (author_id, category_id, title, status, created_at, updated_at)
        VALUES ((SELECT MAX(id) FROM authors), (SELECT MAX(id) FROM categories), 'drill book', 1,
                UTC_TIMESTAMP(), UTC_TIMESTAMP());
      SET SESSION max_recursive_iterations = 100000;
      INSERT INTO chapters (book_id, title, content, sort, is_locked, required_score, created_at,
                            updated_at)
        WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 40000)
        SELECT (SELECT MAX(id) FROM books), CONCAT('chapter ', n), 'text', n, 1, 1,
               UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
    """)
    tokens = []
    for n in range(1, WRITERS + 1):
        res = client.call("POST", "/user/login", {"email": f"d{n}@drill.test", "password": PASSWORD})
        token = (res.get("data") or {}).get("token")
        if not token:
            raise SystemExit(f"restore drill: login failed: {res}")
        tokens.append(token)
    chapters = [int(r[0]) for r in sql("SELECT id FROM chapters ORDER BY id")]
    return tokens, chapters


class Writers:
    """Purchases from WRITERS clients, each its own reader and its own slice of the chapters,
    one every PAUSE_S; pause() holds them (after the purchases in flight answered)."""

    def __init__(self, tokens, chapters):
        self.tokens = tokens
        self.per = len(chapters) // len(tokens)
        self.chapters = chapters
        self.answers = []  # (time answered, code)
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.go = threading.Event()
        self.go.set()
        self.idle = [threading.Event() for _ in tokens]
        self.threads = [threading.Thread(target=self.run, args=(w,)) for w in range(len(tokens))]
        for t in self.threads:
            t.start()

    def run(self, w):
        client = Client()
        mine = self.chapters[w * self.per:(w + 1) * self.per]
        for chapter in mine:
            if self.stop.is_set():
                break
            if not self.go.is_set():
                self.idle[w].set()
                self.go.wait()
                self.idle[w].clear()
            code = client.call("POST", "/chapter/app/purchase", {"id": chapter}, self.tokens[w]).get("code")
            with self.lock:
                self.answers.append((time.time(), code))
            time.sleep(PAUSE_S)
        self.idle[w].set()

    def pause(self):
        self.go.clear()
        for e in self.idle:
            e.wait(30)

    def resume(self):
        self.go.set()

    def end(self):
        self.stop.set()
        self.go.set()
        for t in self.threads:
            t.join()

    def count(self, lo=0.0, hi=math.inf, ok=True):
        with self.lock:
            return sum(1 for t, c in self.answers if lo <= t < hi and (c == 0) == ok)


def utc(seconds):
    return datetime.fromtimestamp(seconds, timezone.utc).strftime("%Y-%m-%d %H:%M:%S")


def main():
    began = time.monotonic()
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    seed()
    server = start_server()
    try:
        tokens, chapters = readers()
        print(f"restore drill: {len(tokens)} readers buying, {len(chapters)} chapters "
              f"({time.monotonic() - began:.1f} s)", flush=True)
        writers = Writers(tokens, chapters)
        time.sleep(1)

        print("backups with purchases going on:", flush=True)
        _, full_s = script("backup", "full")
        time.sleep(1)
        _, inc_s = script("backup", "incremental")
        time.sleep(1)
        during = writers.count()

        # The chosen time: a second boundary with no purchase in flight around it.
        writers.pause()
        paused_at = time.time()
        until = math.floor(paused_at) + 1
        if until - paused_at < 0.2:
            until += 1
        before = writers.count(hi=paused_at)
        state, _ = script("restore-drill", "--state", "--database", DB)
        with open(f"{WORK}/state-at-T", "w") as f:
            f.write(state.stdout)
        while time.time() < until + 0.2:
            time.sleep(0.05)
        writers.resume()
        time.sleep(1.5)
        bought_at_t = [l.split() for l in state.stdout.splitlines() if l.startswith(f"{DB}.user_chapter_purchases ")]
        check("every purchase answered before T is in the source at T",
              bool(bought_at_t) and int(bought_at_t[0][1]) == before,
              f"{before} answered success, {bought_at_t[0][1] if bought_at_t else '?'} rows")

        print(f"restore to T = {utc(until)} (purchases going on):", flush=True)
        drill, until_s = script("restore-drill", "--until", utc(until), "--expect", f"{WORK}/state-at-T",
                                "--database", DB, check_status=False)
        check("restored to T: every table equal to the source at T, ledger clean", drill.returncode == 0,
              f"exit status {drill.returncode}, {until_s:.1f} s; {before} purchases before T, "
              f"{writers.count(lo=until)} after it left out")

        print("restore to now (purchases going on):", flush=True)
        drill, now_s = script("restore-drill", "--database", DB, check_status=False)
        check("restored to now: every table equal to the source's snapshot, ledger clean",
              drill.returncode == 0, f"exit status {drill.returncode}, {now_s:.1f} s")

        writers.end()
        codes = Counter(str(c) for _, c in writers.answers)
        check("no purchase failed during the backups and drills", set(codes) == {"0"},
              f"answers by code {dict(codes)}; {during} by the end of the two backups "
              f"(full {full_s:.1f} s, incremental {inc_s:.1f} s)")
    finally:
        server.terminate()
        server.wait(30)
    audit = subprocess.run([BIN, "ledger-audit"], env=app_env(), capture_output=True, text=True)
    check("the source's ledger is clean", audit.returncode == 0, audit.stdout.strip().splitlines()[-1]
          if audit.stdout.strip() else audit.stderr.strip()[-200:])
    print(f"restore drill: {len(failures)} failed checks ({time.monotonic() - began:.1f} s)", flush=True)
    if not failures:
        shutil.rmtree(WORK, ignore_errors=True)
        sql(f"DROP DATABASE IF EXISTS {DB}", db=None)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
